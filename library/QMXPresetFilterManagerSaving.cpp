// Saving projects into the library: the sample-copy question, new projects,
// and the user copy a factory project gets when the controller saves it.

#include "library/QMXPresetFilterManager.h"

#include "data/preset/QMXPreset.h"
#include "engine/kernel/ParameterReaderInterface.h"
#include "library/QMXLoaderHub.h"
#include "platform/QMXDialogs.h"

#include <juce_events/juce_events.h>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
constexpr uint32_t kToggleTextArgb = 0xff1e1e1d;   // the main look's dark colour

/** The hub's parameter store, as the sample test reads it. */
struct HubParameters : ParameterReaderInterface
{
    explicit HubParameters (QMXLoaderHub& h) : hub (h) {}
    float getParameterValue (int id) override { return hub.getParameterValue (id); }
    QMXLoaderHub& hub;
};
} // namespace

void QMXPresetFilterManager::saveProject (QMXLoaderHub& hub, KorvanePreset* preset)
{
    auto* project = dynamic_cast<QMXPreset*> (preset);
    if (project == nullptr)
        return;
    const int mode = static_cast<int> (hub.getParameterValue (kSampleCopyPreference));
    HubParameters parameters (hub);
    const bool hasSamples = library() != nullptr && library()->presetHasSampleFiles (*project, parameters);
    bool copySamples = hasSamples && mode == 1;
    if (hasSamples && mode == 2 && hub.hasEditor())
    {
        QMXDialogs::Alert alert;
        alert.title = "Save a copy?";
        alert.message = "Do you want to save a copy of the audio samples with the project?";
        alert.buttons = { "Yes", "No" };
        alert.results = { 1, 0 };
        alert.toggleText = "Don't ask me again";
        alert.toggleTextArgb = kToggleTextArgb;
        bool ticked = false;
        alert.toggleTicked = &ticked;
        const int answer = QMXDialogs::get().runAlert (alert);
        copySamples = answer != 0;
        if (ticked)
            hub.storeParameter (kSampleCopyPreference, answer != 0 ? 1.0f : 0.0f);
    }
    hub.savePreset (preset, copySamples, preset != mCurrent);
}

void QMXPresetFilterManager::createNewPreset (const juce::String& name, QMXLoaderHub& hub)
{
    lock (true);
    if (auto* fresh = getDefaultPreset())
    {
        takeCurrent (fresh);
        mCurrent.load()->loadData (mChunkInterface);
        if (auto* project = dynamic_cast<QMXPreset*> (mCurrent.load()))
            project->setGenreVersionTag (QMXPreset::kEditionTag, true);
    }
    lock (false);
    // Never the name of a project the save would write over.
    const auto freeName = name.isNotEmpty() && library() != nullptr ? library()->makeFreeUserName (name) : name;
    if (auto* copy = duplicatePreset (mCurrent, false, freeName))
        saveProject (hub, copy);
}

void QMXPresetFilterManager::copyPresetToUserFolder (KorvanePreset* preset, QMXLoaderHub& hub)
{
    if (preset == nullptr)
        return;
    if (preset->getAttribute (KorvanePreset::kFactUser) == "User")
    {
        hub.savePreset (preset, true, preset != mCurrent);
        return;
    }
    // "Name", else "Name2", ...: free in the user folder and the library,
    // so a second save makes a second copy instead of writing over the first.
    const auto file = preset->getFile();
    const auto base = file.getFileNameWithoutExtension().isNotEmpty() ? file.getFileNameWithoutExtension()
                                                                       : preset->getName();
    const auto name = library() != nullptr ? library()->makeFreeUserName (base) : base;
    // The factory project stays current: the copy is saved beside it.
    if (auto* copy = duplicatePreset (preset, true, name))
        hub.savePreset (copy, true, false);
}

bool QMXPresetFilterManager::userPresetNameExists (const juce::String& name) const
{
    return library() != nullptr && library()->isUserPresetName (name);
}

} // namespace KORVANE_TAVIK_LOWBREL
