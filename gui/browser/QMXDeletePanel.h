#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace KORVANE_TAVIK_LOWBREL
{

class QMXProjectServices;

/** The view that lists the projects a delete panel deletes from. */
class QMXDeletePanelOwner
{
public:
    virtual ~QMXDeletePanelOwner() = default;
    /** A project has just been deleted (the view selects its first project). */
    virtual void presetDeleted() = 0;
};

/** Asks before a user project is deleted, and offers to delete its packed
    samples too, with a warning that other projects may use them. "OK"
    deletes through the project services. Message thread. */
class QMXDeletePanel : public juce::Component, public juce::Button::Listener
{
public:
    static constexpr const char* kWarningText =
        "Be careful! You are about to delete samples that may be used by other projects.\n";
    static constexpr const char* kSamplesToggleText = "Delete audio samples";

    /** Without services "OK" deletes nothing. */
    QMXDeletePanel (QMXProjectServices* services, QMXDeletePanelOwner* owner);
    ~QMXDeletePanel() override;

    /** The project the next "OK" deletes, by id; the samples toggle shows
        only when offered, and starts off at every use, so samples go only on
        a fresh choice. The caller shows the panel. */
    void setProjectToDelete (const juce::String& id, const juce::String& name, bool offerSampleDeletion);
    const juce::String& getProjectToDelete() const noexcept { return mProjectId; }
    /** Whether the delete takes the packed samples too: offered and ticked
        at this use; false for a fresh panel. */
    bool deletesAudioSamples() const noexcept;
    /** "OK" was pressed at some use. */
    bool isConfirmed() const noexcept { return mConfirmed; }

    juce::Label& getTitleLabel() noexcept { return mTitle; }
    juce::Label& getWarningLabel() noexcept { return mWarning; }
    juce::ToggleButton& getSamplesToggle() noexcept { return mDeleteSamples; }
    juce::TextButton& getCancelButton() noexcept { return mCancel; }
    juce::TextButton& getOkButton() noexcept { return mOk; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;

private:
    void deleteHeldProject();

    QMXProjectServices* mServices;
    QMXDeletePanelOwner* mOwner;
    juce::Label mTitle;
    juce::Label mWarning { "Be Careful", kWarningText };
    juce::ToggleButton mDeleteSamples { kSamplesToggleText };
    juce::TextButton mCancel { "Cancel" };
    juce::TextButton mOk { "OK" };
    bool mConfirmed = false;
    juce::String mProjectId, mProjectName;

    JUCE_DECLARE_NON_COPYABLE (QMXDeletePanel)
};

} // namespace KORVANE_TAVIK_LOWBREL
