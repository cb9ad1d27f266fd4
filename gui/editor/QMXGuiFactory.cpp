/*
 * Makes the objects that the views share, takes them down again and builds editors, all behind the
 * QMXEditorFactory interface. registerQMXGui hands over the one factory. Teardown first withdraws
 * the pointers given out during setup and then deletes what they point to, so the order of its
 * lines matters.
 */
#include "gui/editor/QMXGuiFactory.h"

#include "gui/editor/QMXEditorComponent.h"
#include "gui/panels/QMXFxPresetStore.h"
#include "gui/toolkit/QMXLookAndFeel.h"
#include "gui/toolkit/QMXResourceStore.h"
#include "library/QMXFolders.h"
#include "platform/QMXDialogs.h"
#include "plugin/QMXEditorFactory.h"

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
class QMXGuiFactory final : public QMXEditorFactory
{
public:
    void createSharedObjects (QMXFolders& folders) override
    {
        QMXLookAndFeel::createInstance();
        QMXMixerLookAndFeel::createInstance();
        folders.setDialogLookAndFeel (QMXDialogLookAndFeel::createInstance());
        QMXFxPresetStore::get().setFolders (&folders);
        QMXGuiHelper::createInstance();
        // With the views there is a screen: alerts and folder choosers show.
        QMXDialogs::install (&mDialogs);
    }

    void deleteSharedObjects (QMXFolders& folders) override
    {
        QMXFxPresetStore::get().setFolders (nullptr);
        QMXDialogs::install (nullptr);
        // This check has to precede deleteInstance, since it needs the live instance to compare
        // with. Passing nullptr returns JUCE to its own default look.
        QMXGuiHelper::deleteInstance();
        // The framework must not keep drawing with a deleted default.
        if (&juce::LookAndFeel::getDefaultLookAndFeel() == QMXLookAndFeel::getInstance())
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        QMXLookAndFeel::deleteInstance();
        QMXMixerLookAndFeel::deleteInstance();
        // The folders object was given this look in createSharedObjects, so it must let go before
        // the look is deleted.
        folders.setDialogLookAndFeel (nullptr);
        QMXDialogLookAndFeel::deleteInstance();
        QMXResourceStore::deleteInstance();
    }

    QMXEditorInterface* createEditor (const QMXEditorLinks& links) override
    {
        // The factory keeps no pointer to the new editor; its lifetime is up to the caller.
        return new QMXEditorComponent (links.owner, links.midiManager, links.proxy, links.hub, links.commandSender,
                                       links.chunkManager, links.services, links.dispatcher, links.model, links.timer,
                                       links.undoManager, links.globals);
    }

private:
    FrameworkDialogs mDialogs;
};
} // namespace

void registerQMXGui()
{
    // Alive until the process ends, past every processor.
    static QMXGuiFactory factory;
    // The local static is built on the first call only, so a repeated call passes the same address
    // again.
    setEditorFactory (&factory);
}

} // namespace KORVANE_TAVIK_LOWBREL
