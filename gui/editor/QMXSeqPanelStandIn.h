#pragma once

#include "gui/editor/QMXEditorPlaceholder.h"
#include "gui/editor/QMXPreferencesPanel.h"

#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

class KorvanePreset;
class KWGuiInterface;
class QMXUIEventManager;

/** Holds the sequencer drawer's place until the sequencer panel is built:
    the sequencer and song pages as labelled placeholders and the
    preferences page (a placeholder too without a GUI interface), one
    shown, with the page calls the content makes of the panel. Message
    thread. */
class QMXSeqPanelStandIn : public juce::Component
{
public:
    enum Page
    {
        sequencerPage = 1,
        songPage = 2,
        preferencesPage = 3
    };

    explicit QMXSeqPanelStandIn (KWGuiInterface* gui = nullptr, QMXUIEventManager* hub = nullptr)
        : juce::Component ("Sequencer panel")
    {
        for (int page = sequencerPage; page <= preferencesPage; ++page)
        {
            mPages[page - 1] = makePage (page, gui, hub);
            addChildComponent (*mPages[page - 1]);
        }
        showPage (sequencerPage);
    }

    void showSequencerPage() { showPage (sequencerPage); }
    void showSongPage() { showPage (songPage); }
    void showPreferencesPage() { showPage (preferencesPage); }
    int getPage() const noexcept { return mPage; }
    juce::Component& getPageComponent (int page) const { return *mPages[page - 1]; }

    void setKitPreset (KorvanePreset* preset) { mKitPreset = preset; }
    KorvanePreset* getKitPreset() const noexcept { return mKitPreset; }

    void resized() override
    {
        for (auto& page : mPages)
            page->setBounds (getLocalBounds());
    }

private:
    /** Each page where its view will stand. */
    static std::unique_ptr<juce::Component> makePage (int page, KWGuiInterface* gui, QMXUIEventManager* hub)
    {
        if (page == songPage)
            return std::make_unique<QMXEditorPlaceholder> ("Song view");
        if (page == preferencesPage && gui != nullptr)
            return std::make_unique<QMXPreferencesPanel> (gui, hub);
        if (page == preferencesPage)
            return std::make_unique<QMXEditorPlaceholder> ("Preferences");
        return std::make_unique<QMXEditorPlaceholder> ("Sequencer page");
    }

    void showPage (int page)
    {
        mPage = page;
        for (int p = sequencerPage; p <= preferencesPage; ++p)
            mPages[p - 1]->setVisible (p == page);
    }

    std::unique_ptr<juce::Component> mPages[3];
    int mPage = sequencerPage;
    KorvanePreset* mKitPreset = nullptr;
};

} // namespace KORVANE_TAVIK_LOWBREL
