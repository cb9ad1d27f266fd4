/*
 * Arms, confirms and carries out the deletion of one project. setProjectToDelete() stores an id
 * and resets the samples choice; "OK" then hands that id to the project services, and both closing
 * buttons clear it and hide the panel. A press without a fresh id therefore deletes nothing. The
 * caller has to arm the panel before showing it.
 */
#include "gui/browser/QMXDeletePanel.h"

#include "gui/browser/AlertRenderingAudio.h"
#include "gui/toolkit/QMXDialogLookAndFeel.h"
#include "platform/QMXDialogs.h"
#include "plugin/QMXProjectServices.h"

#include <utility>

namespace KORVANE_TAVIK_LOWBREL
{

QMXDeletePanel::QMXDeletePanel (QMXProjectServices* services, QMXDeletePanelOwner* owner)
    : mServices (services), mOwner (owner)
{
    setLookAndFeel (getQMXDialogLookAndFeel());
    mTitle.setFont (juce::Font (12.0f));
    mWarning.setFont (juce::Font (10.0f));
    addAndMakeVisible (mTitle);
    addChildComponent (mWarning);
    addChildComponent (mDeleteSamples);
    addAndMakeVisible (mCancel);
    addAndMakeVisible (mOk);
    mOk.setLookAndFeel (getQMXDialogLookAndFeel());
    for (auto* button : { static_cast<juce::Button*> (&mDeleteSamples), static_cast<juce::Button*> (&mCancel),
                          static_cast<juce::Button*> (&mOk) })
        button->addListener (this);
}

QMXDeletePanel::~QMXDeletePanel()
{
    // The look-and-feel objects are not owned here, so the button and the panel let go of them
    // before they are destroyed.
    mOk.setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

void QMXDeletePanel::setProjectToDelete (const juce::String& id, const juce::String& name, bool offerSampleDeletion)
{
    mTitle.setText ("Delete\n \"" + name + "\" project?", juce::sendNotification);
    // Off at every use: the last project's choice never deletes this one's samples.
    mDeleteSamples.setToggleState (false, juce::dontSendNotification);
    // Visibility doubles as the "offered" flag that deletesAudioSamples() tests. It is the
    // toggle's own flag, so hiding the whole panel does not change the answer.
    mDeleteSamples.setVisible (offerSampleDeletion);
    mWarning.setVisible (false);
    mProjectId = id;
    mProjectName = name;
}

bool QMXDeletePanel::deletesAudioSamples() const noexcept
{
    return mDeleteSamples.isVisible() && mDeleteSamples.getToggleState();
}

void QMXDeletePanel::paint (juce::Graphics& g)
{
    paintBrowserPanelPlate (g, getWidth(), getHeight());
    g.setColour (juce::Colours::black);
}

void QMXDeletePanel::resized()
{
    // 14 * 1.4 is 19.6, cut to 19, so the toggle starts at y 39.
    const int line = (int) (14 * 1.4);
    const int w = getWidth(), h = getHeight();
    mTitle.setBounds (5, 10, w - 10, 25);
    mDeleteSamples.setBounds (10, 10 + 10 + line, w - 10, line);
    mWarning.setBounds (5, 10 + 10 + line - 20 + line, w - 10, 4 * line);
    mCancel.setBounds (w - 70, h - 35, 60, 20);
    mOk.setBounds (w - 130, h - 35, 60, 20);
}

void QMXDeletePanel::buttonClicked (juce::Button* button)
{
    // The toggle only shows or hides the warning and keeps the panel open; the other two buttons
    // go on to the clearing and hiding below.
    if (button == &mDeleteSamples)
    {
        mWarning.setVisible (mDeleteSamples.getToggleState());
        return;
    }
    if (button == &mOk)
    {
        mConfirmed = true;
        deleteHeldProject();
    }
    // Nothing is kept for a later "OK".
    mProjectId.clear();
    setVisible (false);
}

void QMXDeletePanel::deleteHeldProject()
{
    // Takes the id out before the services are called, so a second entry during the delete or its
    // message box finds an empty id and returns.
    const auto id = std::exchange (mProjectId, juce::String());
    if (id.isEmpty() || mServices == nullptr)
        return;
    if (const auto deleted = mServices->deleteProject (id, deletesAudioSamples()); deleted.failed())
        showMessageBox (0, "Error",
                        "The project \"" + mProjectName + "\" could not be deleted: " + deleted.getErrorMessage(), {});
    if (mOwner != nullptr)
        mOwner->presetDeleted();
}

} // namespace KORVANE_TAVIK_LOWBREL
