/*
 * Shows sixteen steps of one track as a row of buttons and turns mouse edits and dropped files
 * into changes of the current pattern. Parameter and track messages lead to refresh(), which reads
 * the pattern memory and repaints the buttons whose state differs. Edits run the other way:
 * editAt() picks the step, setStep() sends either a step key press or a pattern action, and the
 * button's own on flag carries the painted state from one drag call to the next. Page, accent mode
 * and pattern header are cached in members, so code that relies on them needs refresh() to have
 * run after a change.
 */
#include "gui/sequencer/QMXSequencerStepsComponent.h"

#include "gui/toolkit/KWGuiInterface.h"
#include "gui/toolkit/KWGuiMessage.h"
#include "gui/toolkit/KWGuiMidiFileHost.h"
#include "gui/toolkit/QMXLookAndFeel.h"

#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "engine/sequencer/QMXSequencerActions.h"
#include "library/QMXMidiFiles.h"
#include "plugin/QMXProjectServices.h"

#include <algorithm>
#include <cmath>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
namespace seqSteps
{
constexpr int trackChanged = 0;
constexpr int allTracks = 16;
constexpr int transportState = 2569;
constexpr int bank = 2555;
constexpr int pattern = 2556;
constexpr int stepPage = 2561;
constexpr int stepKey = 3186;
constexpr int playingStep = 2559;
constexpr int accentMode = 2560;
constexpr int selectedDrum = 2538;
constexpr int padMode = 2546;
constexpr int songMode = 2566;
constexpr int tuneMode = 3258;
constexpr int fixedVelocityOn = 2449;
constexpr int fixedVelocity = 2450;
constexpr int selectPadMode = 1;
constexpr int buttonHeight = 34;
constexpr int defaultVelocity = 64;

/** Steps per whole note by the pattern's resolution index 0..10. */
constexpr uint8_t stepsPerWholeNote[] = { 2, 4, 6, 8, 12, 16, 24, 32, 48, 64, 128 };

// Listed by key index from left to right; the empty strings hold their places so that "F.Velo"
// lands on key 15.
const char* const captions[QMXSequencerStepsComponent::kSteps] = {
    "Main", "Pattern", "Song", "Prefs", "Studio", "Mixer", "Library", "", "Save", "Redo", "Undo", "", "Tune", "", "",
    "F.Velo",
};

int clampedIndex (float value, int count) { return std::clamp ((int) value, 0, count - 1); }
} // namespace seqSteps
} // namespace

QMXSequencerStepsComponent::QMXSequencerStepsComponent (KWGuiInterface* guiInterface, int trackIndex, void* senderA,
                                                        void* senderB, QMXPatternRecallInfoReader* patterns,
                                                        bool hardware, QMXUIEventManager* hub)
    : QMXSeqMouseEditableComponent (guiInterface, trackIndex, senderA, senderB, patterns, hub),
      hardwareStyle (hardware)
{
    using namespace seqSteps;
    mDropHighlight.setShadowProperties (juce::DropShadow (juce::Colours::black.withAlpha (0.6f), 4, { 0, 0 }));
    for (int i = 0; i < kSteps; ++i)
    {
        if (hardwareStyle)
        {
            auto key = std::make_unique<QMXHWSeqStepButton> (i, gui);
            addAndMakeVisible (*key);
            key->attachShortcutLabel (captions[i], this);
            // The label made for the key is owned by mCaptions from here on.
            if (auto* caption = key->getShortcutLabel())
                mCaptions.emplace_back (caption);
            mButtons[(size_t) i] = std::move (key);
        }
        else
        {
            mButtons[(size_t) i] = std::make_unique<QMXPatternViewSeqStepButton> (i, gui);
            addAndMakeVisible (*mButtons[(size_t) i]);
        }
    }
    // A virtual call in a constructor runs this class's version; a subclass override first takes
    // effect on a later call, such as the one in resized().
    layoutButtons();
    readHeader();
    refresh();
    if (gui == nullptr)
        return;
    // Registered last, because the callbacks index mButtons and need all sixteen buttons to exist.
    gui->addGuiMessageListener (trackChanged, this);
    for (const int id : { transportState, pattern, stepPage, stepKey, playingStep })
        gui->addParameterListener (id, this);
}

QMXSequencerStepsComponent::~QMXSequencerStepsComponent()
{
    using namespace seqSteps;
    // The effect points at mDropHighlight, a member destroyed before the Component base, so it is
    // detached first.
    setComponentEffect (nullptr);
    if (gui == nullptr)
        return;
    for (const int id : { playingStep, stepKey, transportState, pattern, stepPage })
        gui->removeParameterListener (id, this);
    gui->removeGuiMessageListener (trackChanged, this);
}

void QMXSequencerStepsComponent::layoutButtons()
{
    for (int i = 0; i < kSteps; ++i)
        mButtons[(size_t) i]->setBounds (xOrigin + i * stepWidth, 0, stepWidth, seqSteps::buttonHeight);
}

int QMXSequencerStepsComponent::indexAt (int x) const noexcept
{
    // The clamp still admits the right edge itself, where the division gives 16; the min below
    // brings that back to 15.
    x = std::clamp (x, xOrigin, xOrigin + kSteps * stepWidth);
    return std::min ((x - xOrigin) / stepWidth, kSteps - 1);
}

void QMXSequencerStepsComponent::readHeader()
{
    using namespace seqSteps;
    // Without a pattern memory the cached values stay as they are, initially 16 steps, 16 per
    // whole note and 4/4.
    if (memory == nullptr)
        return;
    const int b = clampedIndex (parameter (bank), 4), p = clampedIndex (parameter (pattern), 16);
    patternLength = memory->getPatternLength (b, p);
    // The limits match the eleven entries of the table indexed next.
    const int resolution = std::clamp ((int) memory->getPatternResolution (b, p), 0, 10);
    stepsPerWhole = stepsPerWholeNote[resolution];
    int num = 4, den = 4;
    memory->getTimeSignature (b, p, num, den);
    numerator = (uint8_t) num;
    denominator = (uint8_t) den;
}

void QMXSequencerStepsComponent::refresh()
{
    using namespace seqSteps;
    const auto oldPage = page;
    page = (uint8_t) clampedIndex (parameter (stepPage), 4);
    // Qualified because the member of the same name hides the constant inside this class.
    accentMode = parameter (seqSteps::accentMode) > 0.0f;
    readHeader();
    const int b = clampedIndex (parameter (bank), 4), p = clampedIndex (parameter (pattern), 16);
    // A beat spans steps-per-whole / denominator steps; none when that is nothing.
    const float beat = denominator > 0 ? (float) stepsPerWhole / (float) denominator : 0.0f;
    for (int i = 0; i < kSteps; ++i)
    {
        auto& button = *mButtons[(size_t) i];
        // Step number within the whole pattern: button 5 on page 2 is step 37.
        const int s = page * kSteps + i;
        const bool on = memory != nullptr
                        && (accentMode ? memory->getStepAccent (b, p, s, track) : memory->getStepTrig (b, p, s, track)) > 0;
        // With a length of 20, page 1 keeps buttons 0 to 3 enabled and disables the rest.
        const bool enabled = s < patternLength;
        // At 16 steps per whole note and a denominator of 4, beat is 4 and steps 0, 4, 8 and 12
        // give whole numbers. Without a beat length the 0.5 is not whole, so no button is marked.
        const float beats = beat > 0.0f ? (float) s / beat : 0.5f;
        const bool beatStart = beats == std::floor (beats);
        // Called ahead of the condition, where short-circuiting could skip it and leave the button
        // in the old mode.
        const bool accentChanged = button.setAccentMode (accentMode);
        if (button.on != on || button.isEnabled() != enabled || button.beatStart != beatStart || accentChanged)
        {
            button.on = on;
            button.beatStart = beatStart;
            button.setEnabled (enabled);
            button.repaint();
        }
    }
    // The step numbers are drawn by this row and not by the buttons, so a page change has to
    // repaint the row too.
    if (page != oldPage)
        repaint();
}

void QMXSequencerStepsComponent::setCurrentStep (int step)
{
    // The cached page can lag behind the parameter, and the range test below depends on it.
    if (parameter (seqSteps::stepPage) != (float) page)
        refresh();
    // The old highlight is found by its position in the row, whatever page it was set on. After a
    // stop the stored 255 selects button 15, which is merely cleared again.
    auto& old = *mButtons[(size_t) (currentStep % kSteps)];
    old.current = false;
    old.repaint();
    // Kept in 8 bits: -1 (stopped) is on no page.
    currentStep = (uint8_t) step;
    if (currentStep >= page * kSteps && currentStep < page * kSteps + kSteps)
    {
        auto& now = *mButtons[(size_t) (currentStep % kSteps)];
        now.current = true;
        now.repaint();
    }
}

void QMXSequencerStepsComponent::timerTick (int group, bool phase)
{
    // Blinks only while the playing step is on the shown page; otherwise the button at that
    // position stands for another step.
    if (group != kBlinkGroup || currentStep < page * kSteps || currentStep >= page * kSteps + kSteps)
        return;
    auto& button = *mButtons[(size_t) (currentStep % kSteps)];
    button.current = phase;
    button.repaint();
}

bool QMXSequencerStepsComponent::editAt (int x, int)
{
    const int index = indexAt (x);
    // On the press this is the state before the edit, so its opposite is set. Once setStep() has
    // updated that button, later calls read the new state and paint it: pressing step 3 while off
    // turns it on, and dragging to 4 turns 4 on as well.
    const bool downState = mButtons[(size_t) std::clamp (downIndex, 0, kSteps - 1)]->on;
    if (lastIndex == -1)
    {
        setStep (index, ! downState);
        lastIndex = index;
        return true;
    }
    // Staying on a step, or coming back to the pressed one, must not edit it again.
    if (index == lastIndex || index == downIndex)
        return false;
    lastIndex = index;
    if (mButtons[(size_t) index]->on == downState)
        return false;
    setStep (index, downState);
    return true;
}

void QMXSequencerStepsComponent::setStep (int index, bool on)
{
    using namespace seqSteps;
    if (gui == nullptr || index < 0 || index >= kSteps)
        return;
    // Maps 0..1 to drums 0..15 with rounding: 0.2 gives 3.5, truncated to 3.
    const int drum = (int) (parameter (selectedDrum) * 15.0f + 0.5f);
    // The selected drum's row presses the controller's step key; the
    // processor toggles the step, and the grid shows it when told.
    if (drum == track && (int) parameter (padMode) != selectPadMode && parameter (tuneMode) == 0.0f
        && parameter (songMode) == 0.0f)
    {
        // Sends the position in the row, 0..15, not the step number within the pattern.
        gui->setParameter (2, stepKey, (float) index, false, false, false);
        return;
    }
    int b = 0, p = 0;
    if (memory == nullptr || ! currentPattern (b, p))
        return;
    const int step = page * kSteps + index;
    bool done;
    // The value now in memory is read before the edit and passed along with the new one.
    if (accentMode)
        done = performPatternEdit (QMXPatternAction::kAccent, step, on ? 1u : 0u, memory->getStepAccent (b, p, step, track), 0);
    else
    {
        int velocity = defaultVelocity;
        // A set step always sounds: a fixed level of 0 still writes the quietest trig.
        if (parameter (fixedVelocityOn) != 0.0f)
            velocity = std::clamp ((int) (parameter (fixedVelocity) * 127.0f), 1, 127);
        done = performPatternEdit (QMXPatternAction::kTrig, step, on ? (uint32_t) velocity : 0u,
                                   memory->getStepTrig (b, p, step, track), 0);
    }
    // A refused edit leaves the button showing what it showed before.
    if (! done)
        return;
    auto& button = *mButtons[(size_t) index];
    button.on = on;
    button.repaint();
}

void QMXSequencerStepsComponent::paintOverChildren (juce::Graphics& g)
{
    g.setColour (juce::Colours::black);
    if (auto* look = QMXLookAndFeel::getInstance())
        g.setFont (look->getDefaultFont().withHeight (12.0f));
    else
        g.setFont (12.0f);
    // The numbers start at y = 34, directly below the buttons, and count from 1 across pages: page
    // 1 begins at 17.
    for (int i = 0; i < kSteps; ++i)
        g.drawFittedText (juce::String (page * kSteps + i + 1), 16 + 39 * i, 34, 22, 20, juce::Justification::centred, 1,
                          1.0f);
}

void QMXSequencerStepsComponent::parameterChanged (int parameterId, float value)
{
    using namespace seqSteps;
    switch (parameterId)
    {
        case pattern:
        case stepPage:
        // The key is also how setStep() edits the selected drum's row, so this refresh brings that
        // change into view.
        case stepKey: refresh(); break;
        case playingStep:
            // Moves the highlight first; the refresh then picks up edits made since the last step.
            setCurrentStep ((int) value);
            refresh();
            break;
        default: break;
    }
}

void QMXSequencerStepsComponent::handleGuiMessage (int messageId, KWGuiMessage* message)
{
    if (messageId != seqSteps::trackChanged || message == nullptr || message->mNumInts < 1)
        return;
    const int which = (int) (int16_t) message->mInts[0];
    // The message names one track, or 16 for all of them; other tracks' changes are ignored.
    if (which == track || which == seqSteps::allTracks)
        refresh();
}

bool QMXSequencerStepsComponent::isInterestedInFileDrag (const juce::StringArray&) { return true; }

void QMXSequencerStepsComponent::fileDragEnter (const juce::StringArray&, int, int)
{
    setComponentEffect (&mDropHighlight);
}

void QMXSequencerStepsComponent::fileDragExit (const juce::StringArray&) { setComponentEffect (nullptr); }

void QMXSequencerStepsComponent::filesDropped (const juce::StringArray& files, int, int)
{
    if (files.isEmpty())
        return;
    // Only the first file of a drop is imported; whatever isRexFile() does not accept is handled
    // as MIDI.
    const juce::File file (files[0]);
    if (isRexFile (file))
        rexFileDropped (file);
    else
        midiFileDropped (file);
}

void QMXSequencerStepsComponent::midiFileDropped (const juce::File& file)
{
    if (auto* services = gui != nullptr ? gui->getProjectServices() : nullptr)
    {
        KWGuiMidiFileHost host (*gui);
        services->getMidiFiles().importMidiFile (host, memory, file.getFullPathName());
    }
    // Reached with or without project services, so the highlight goes away either way.
    setComponentEffect (nullptr);
}

void QMXSequencerStepsComponent::rexFileDropped (const juce::File& file)
{
    if (auto* services = gui != nullptr ? gui->getProjectServices() : nullptr)
    {
        KWGuiMidiFileHost host (*gui);
        services->getMidiFiles().importRexFile (host, memory, file.getFullPathName());
        // Tells the listeners of this track to reread their steps, including this grid.
        auto* message = new KWGuiMessage (1, 0);
        message->mInts[0] = track;
        gui->sendGuiMessage (seqSteps::trackChanged, message, false);
    }
    setComponentEffect (nullptr);
}

} // namespace KORVANE_TAVIK_LOWBREL
