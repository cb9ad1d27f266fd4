/*
 * Shows one lane of a track's pattern for the visible step page and turns mouse strokes into
 * pattern edits. setLane picks the lane and derives its shape and resolution, readValues copies
 * the stored values into mValues, and paint draws from that copy alone. A stroke runs from
 * mouseDown through editAt to fill or line, and both end in writePoint, which updates the copy and
 * performs the edit; mouseDown opens the gesture around these edits and mouseUp closes it.
 * Parameter changes and track messages lead back to readValues. Hovering and editing share one
 * delayed value bubble, driven by the timer.
 */
#include "gui/sequencer/QMXSequencerGraphComponent.h"

#include "gui/toolkit/KWGuiInterface.h"
#include "gui/toolkit/KWGuiMessage.h"

#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "data/preset/QMXPreset.h"
#include "data/preset/QMXPresetNaming.h"
#include "engine/sequencer/QMXSequencerActions.h"
#include "modules/generators/UtilityModules.h"
#include "plugin/QMXParameterHandler.h"

#include <algorithm>
#include <cmath>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
namespace seqGraph
{
constexpr int trackChanged = 0;
constexpr int automationEdited = 22;
constexpr int allTracks = 16;
constexpr int bank = 2555;
constexpr int pattern = 2556;
constexpr int stepPage = 2561;
constexpr int drawTool = 2576;
// The first of one id per track: track index 3 uses 2596.
constexpr int firstPitchMode = 2593;
// Lanes from 36 up hold one byte per step; the lanes below hold a float for each quarter of a
// step.
constexpr int repeatLane = 36, shiftLane = 37, velocityLane = 38;
constexpr int pitchLane = 6, panLane = 3;
// Height in pixels of the pitch range and its offset from the top; pointAt and paint must use the
// same pair, or marks would not appear where they are drawn.
constexpr int pitchBand = 96, pitchTop = 7;
/** The fine position on the grid. */
constexpr int onGridPosition = 128;
const juce::Colour barColour (154, 198, 227);

/** The byte lanes' scale: stored byte = value x scale. */
float byteScale (int lane) { return lane == repeatLane ? 10.0f : lane == shiftLane ? 255.0f : 127.0f; }
} // namespace seqGraph
} // namespace

QMXSequencerGraphComponent::QMXSequencerGraphComponent (KWGuiInterface* guiInterface, int trackIndex, void* senderA,
                                                        void* senderB, QMXPatternRecallInfoReader* patterns,
                                                        void* kitHolder, QMXUIEventManager* hub)
    : QMXSeqMouseEditableComponent (guiInterface, trackIndex, senderA, senderB, patterns, hub), mKitHolder (kitHolder)
{
    using namespace seqGraph;
    mValues.fill (kNoValue);
    if (gui != nullptr)
    {
        gui->addGuiMessageListener (trackChanged, this);
        // The ids registered here must match those the destructor removes. The member drawTool
        // hides the constant of that name, hence the qualified name.
        for (const int id : { seqGraph::drawTool, firstPitchMode + track, stepPage, pattern })
            gui->addParameterListener (id, this);
        // The listener reports later changes only, so the current tool is fetched once.
        drawTool = (int) parameter (seqGraph::drawTool);
    }
    readValues();
    setRepaintsOnMouseActivity (true);
}

QMXSequencerGraphComponent::~QMXSequencerGraphComponent()
{
    using namespace seqGraph;
    stopTimer();
    if (gui == nullptr)
        return;
    gui->removeGuiMessageListener (trackChanged, this);
    for (const int id : { pattern, seqGraph::drawTool, firstPitchMode + track, stepPage })
        gui->removeParameterListener (id, this);
    // The lane's own listener is registered by setLane and is present only while the id is not
    // negative.
    if (mLaneParameter >= 0)
        gui->removeParameterListener (mLaneParameter, this);
}

// Gives -1 for the byte lanes and for a lane out of range. Lanes 0 to 11 have a block of ids by
// track: lane 0 on track 2 is 191 + 2 = 193. From lane 12 on, each track has twelve ids in a row:
// lane 12 on track 1 is 12 + 323 + 12 = 347, and lane 24 on track 0 is 527.
int QMXSequencerGraphComponent::laneParameterFor (int lane, int t) noexcept
{
    static constexpr int firstIds[12] = { 191, 207, 39, 57, 73, 89, 143, 159, 175, 287, 303, 319 };
    if (lane < 0 || lane >= seqGraph::repeatLane)
        return -1;
    if (lane < 12)
        return firstIds[lane] + t;
    return lane < 24 ? lane + 323 + 12 * t : lane + 503 + 12 * t;
}

int QMXSequencerGraphComponent::actionKindFor (int lane) noexcept
{
    switch (lane)
    {
        case 0: return QMXPatternAction::kCutoff;
        case 1: return QMXPatternAction::kResonance;
        case 2: return QMXPatternAction::kVolume;
        case 3: return QMXPatternAction::kPan;
        case 4: return QMXPatternAction::kAux1Send;
        case 5: return QMXPatternAction::kAux2Send;
        case seqGraph::repeatLane: return QMXPatternAction::kRepeat;
        case seqGraph::shiftLane: return QMXPatternAction::kStepPosition;
        case seqGraph::velocityLane: return QMXPatternAction::kTrig;
        default: break;
    }
    // Lanes 6 to 11 become kinds 5 to 10, and lanes 12 to 35 become kinds 19 to 42; these offsets
    // rely on the numbering in QMXPatternAction. Any other lane gives -1.
    if (lane >= 6 && lane < 12)
        return lane - 1;
    return lane >= 12 && lane < seqGraph::repeatLane ? lane + 7 : -1;
}

void QMXSequencerGraphComponent::setLane (int lane)
{
    using namespace seqGraph;
    if (lane < 0 || lane >= kLanes)
        return;
    mLane = lane;
    const int pitchMode = (int) parameter (firstPitchMode + track);
    // The pitch lane has its own scale in pitch modes 1 and 2 only; in other modes it is drawn as
    // plain bars.
    mPitch = lane == pitchLane && (pitchMode == 1 || pitchMode == 2);
    mCentred = mPitch || lane == shiftLane || lane == panLane;
    mPointsPerStep = lane >= repeatLane ? 1 : 4;
    const int id = laneParameterFor (lane, track);
    // Swapped only when the id differs, so setting the same lane again does not register twice.
    // Going to a byte lane removes the old listener and adds none.
    if (gui != nullptr && id != mLaneParameter)
    {
        if (mLaneParameter >= 0)
            gui->removeParameterListener (mLaneParameter, this);
        if (id >= 0)
            gui->addParameterListener (id, this);
    }
    mLaneParameter = id;
    readValues();
    // readValues repaints only when a value differs, but a new lane can have the same values in
    // another shape.
    repaint();
}

// A preset of another type becomes null, and the bubble then names the drum by its track number.
void QMXSequencerGraphComponent::setKitPreset (KorvanePreset* preset) { mKitPreset = dynamic_cast<QMXPreset*> (preset); }

int QMXSequencerGraphComponent::getGraphKind() const noexcept
{
    using namespace seqGraph;
    // Tested first because a pitch lane is also marked centred; the shift lane likewise has to be
    // caught before the last line.
    if (mPitch)
        return kPitch;
    if (mLane == shiftLane)
        return kShift;
    if (mLane == repeatLane || mLane == velocityLane)
        return kStepBars;
    return mCentred ? kCentred : kBars;
}

void QMXSequencerGraphComponent::readValues()
{
    using namespace seqGraph;
    const int b = (int) parameter (seqGraph::bank), p = (int) parameter (seqGraph::pattern);
    page = (uint8_t) std::clamp ((int) parameter (stepPage), 0, 3);
    // With no memory or an invalid bank or pattern, the values shown before are kept.
    if (memory == nullptr || b < 0 || b >= 4 || p < 0 || p >= 16)
        return;
    bool changed = false;
    auto show = [&] (int i, float v) {
        changed = changed || mValues[(size_t) i] != v;
        mValues[(size_t) i] = v;
    };
    if (mPointsPerStep == 4)
    {
        // Four points make a step: index 6 on page 0 is step 1, quarter 2.
        for (int i = 0; i < kPoints; ++i)
            show (i, memory->getLaneValue (b, p, track, page * kSteps + i / 4, mLane, i % 4));
    }
    else
    {
        // Only the first kSteps entries are filled. The rest keep older values, which is harmless
        // because pointAt and paint stay within one point per step for these lanes.
        for (int i = 0; i < kSteps; ++i)
        {
            const int s = page * kSteps + i;
            const int byte = mLane == repeatLane  ? memory->getStepRepeat (b, p, s, track)
                           : mLane == shiftLane   ? memory->getStepPosition (b, p, s, track)
                                                  : memory->getStepTrig (b, p, s, track);
            show (i, (float) byte / byteScale (mLane));
        }
    }
    if (changed)
        repaint();
}

// Converts a position inside the component to a point index and a value from 0 to 1. Positions
// outside are clamped, so a drag past the edge keeps editing the outermost point.
void QMXSequencerGraphComponent::pointAt (int x, int y, int& index, float& value) const noexcept
{
    const int points = kSteps * mPointsPerStep;
    x = std::clamp (x, 0, std::max (0, getWidth() - 1));
    y = std::clamp (y, 0, getHeight());
    const int span = std::max (1, getWidth() - 1);
    index = std::clamp ((int) ((float) (x - 1) / (float) span * (float) points), 0, points - 1);
    // The inverse of the pitch drawing in paint: y = 55 gives (96 - 48) / 96 = 0.5, and 0.5 is
    // drawn at 48 + 7 = 55. Above the band the value is capped at 1 below.
    if (mPitch)
        value = std::max (0.0f, (float) (seqGraph::pitchBand - (y - seqGraph::pitchTop)) / (float) seqGraph::pitchBand);
    else
        value = getHeight() > 0 ? (float) (getHeight() - y) / (float) getHeight() : 0.0f;
    value = std::min (value, 1.0f);
}

bool QMXSequencerGraphComponent::editAt (int x, int y)
{
    pointAt (x, y, lastIndex, lastValue);
    // The bubble's point doubles as the last edited point, so a mouse event that changes neither
    // index nor value writes nothing.
    if (lastIndex == mBubbleIndex && lastValue == mBubbleValue)
        return false;
    scheduleBubble (lastIndex, lastValue);
    // Puts the two ends in left-to-right order, each with its own value: pressed at 9 and now at
    // 4, the span is 4 to 9 and starts with the current value. On a tie the current value is the
    // second one, which line uses for a single point.
    const bool downFirst = downIndex <= lastIndex;
    const int from = downFirst ? downIndex : lastIndex, to = downFirst ? lastIndex : downIndex;
    const float fromValue = downFirst ? downValue : lastValue, toValue = downFirst ? lastValue : downValue;
    switch (drawTool)
    {
        case kPen: fill (lastIndex, lastIndex, lastValue, false); break;
        case kLine: line (from, to, fromValue, toValue); break;
        case kEraser: fill (from, to, kNoValue, true); break;
        default: break;
    }
    repaint();
    return true;
}

// Writes one value to a span, widened to whole steps unless mFine is set. With four points per
// step, 6 to 9 becomes 4 to 11, which is steps 1 and 2; in fine mode exactly 6 to 9 are written.
void QMXSequencerGraphComponent::fill (int from, int to, float value, bool erase)
{
    const int p = mPointsPerStep;
    int end = to + 1;
    if (! mFine)
    {
        from -= from % p;
        end = to + p - to % p;
    }
    for (int i = std::max (0, from); i < std::min (end, kSteps * p); ++i)
        writePoint (i, value, erase);
}

void QMXSequencerGraphComponent::line (int start, int end, float a, float b)
{
    // Also keeps the fine branch from dividing by zero.
    if (start == end)
    {
        fill (start, start, b, false);
        return;
    }
    const int p = mPointsPerStep;
    if (mFine)
    {
        // Each quarter gets its own value: from 0 at point 4 to 1 at point 8 the points are 0,
        // 0.25, 0.5, 0.75 and 1.
        for (int i = start; i <= end; ++i)
            writePoint (i, a + (b - a) * (float) (i - start) / (float) (end - start), false);
        return;
    }
    // Widened to whole steps as in fill, with end becoming exclusive; all quarters of a step then
    // share one value.
    start -= start % p;
    end = end + p - end % p;
    const int n = (end - start) / p;
    for (int k = 0; k < n; ++k)
        for (int q = 0; q < p; ++q)
            writePoint (start + k * p + q, a + (b - a) / (float) n * (float) k, false);
}

// The single place where a stroke reaches the pattern. It does nothing without memory, without a
// current pattern or with an index out of range, so callers need not check these.
void QMXSequencerGraphComponent::writePoint (int index, float value, bool erase)
{
    using namespace seqGraph;
    int b = 0, p = 0;
    if (memory == nullptr || index < 0 || index >= kPoints || ! currentPattern (b, p))
        return;
    // Fetched afresh so the step number is that of the page selected now.
    page = (uint8_t) std::clamp ((int) parameter (stepPage), 0, 3);
    const bool quarters = mPointsPerStep == 4;
    const int step = page * kSteps + (quarters ? index / 4 : index);
    const int quarter = quarters ? index % 4 : 0;
    uint32_t newValue = 0, oldValue = 0;
    float shown = value;
    if (mLane < repeatLane)
    {
        // Float lanes have a real empty state, so erasing stores kNoValue; the byte lanes below
        // have none and get a neutral byte.
        shown = erase ? kNoValue : value;
        newValue = QMXPatternAction::floatValue (shown);
        oldValue = QMXPatternAction::floatValue (memory->getLaneValue (b, p, track, step, mLane, quarter));
    }
    else
    {
        // Erasing gives the empty byte itself: 128/255 x 255 would not come back as 128.
        const int byte = erase ? (mLane == shiftLane ? onGridPosition : 0)
                               : std::clamp ((int) (value * byteScale (mLane)), 0, 255);
        // Shows what the byte can hold, not what the mouse asked for: 0.57 in the repeat lane is
        // stored as 5 and shown as 0.5.
        shown = (float) byte / byteScale (mLane);
        newValue = QMXPatternAction::byteValue (byte);
        // Read before performPatternEdit runs, since the edit is given both the new and the
        // previous value.
        oldValue = mLane == repeatLane ? memory->getStepRepeat (b, p, step, track)
                 : mLane == shiftLane  ? memory->getStepPosition (b, p, step, track)
                                       : memory->getStepTrig (b, p, step, track);
    }
    mValues[(size_t) index] = shown;
    performPatternEdit (actionKindFor (mLane), step, newValue, oldValue, quarter);
    // The velocity lane edits the step's trig itself, so listeners to the track's message are told
    // at every point, not just when the stroke ends.
    if (mLane == velocityLane)
        sendTrackMessage (trackChanged);
}

void QMXSequencerGraphComponent::sendTrackMessage (int messageId)
{
    if (gui == nullptr)
        return;
    auto* message = new KWGuiMessage (1, 0);
    message->mInts[0] = track;
    gui->sendGuiMessage (messageId, message, false);
}

void QMXSequencerGraphComponent::paint (juce::Graphics& g)
{
    const int h = getHeight(), kind = getGraphKind();
    g.setColour (seqGraph::barColour);
    // Values outside 0 to 1 count as empty and are not drawn: a repeat byte of 20 would read as
    // 2.0.
    auto shownValue = [this] (int i) {
        const float v = mValues[(size_t) i];
        return v > 1.0f || (v < 0.0f && v != kNoValue) ? kNoValue : v;
    };
    if (kind == kShift || kind == kStepBars)
    {
        for (int k = 0; k < kSteps; ++k)
        {
            const float v = shownValue (k);
            if (v == kNoValue)
                continue;
            const int x = 40 * k;
            if (kind == kStepBars)
            {
                const int y = std::max (0, (int) ((1.0f - v) * (float) h));
                g.fillRect (x, y, 35, h - y);
                continue;
            }
            // Bars grow from the middle. At height 80 the on-grid byte 128 gives 128/255, so y is
            // 39 and the bar is one pixel high.
            int y = h / 2, height = 0;
            if (v >= 0.5f)
            {
                y = (int) ((1.0f - v) * (float) h);
                height = h / 2 - y;
            }
            else
                height = (int) ((0.5f - v) * (float) h);
            if (height > 0)
                g.fillRect (x, y, 35, height);
        }
        return;
    }
    for (int k = 0; k < kSteps; ++k)
        for (int l = 0; l < 4; ++l)
        {
            const float v = shownValue (4 * k + l);
            if (v == kNoValue)
                continue;
            const int x = 40 * k + 9 * l;
            if (kind == kPitch)
            {
                g.fillRect (x, (int) ((1.0f - v) * (float) seqGraph::pitchBand) + seqGraph::pitchTop, 8, 3);
                continue;
            }
            if (kind == kBars)
            {
                int y = std::max (0, (int) ((1.0f - v) * (float) h));
                // A stored zero keeps a one-pixel line, which tells it from an empty point.
                if (y == h)
                    --y;
                g.fillRect (x, y, 8, h - y);
                continue;
            }
            if (v >= 0.5f)
            {
                // At height 80 a value of 0.75 starts at 21 and is 20 high; 0.5 has no height and
                // draws nothing.
                const int y = (int) ((1.0f - v) * (float) h) + 1;
                g.fillRect (x, y, 8, h / 2 - y + 1);
            }
            else
                g.fillRect (x, h / 2, 8, (int) ((0.5f - v) * (float) h));
        }
}

void QMXSequencerGraphComponent::mouseDown (const juce::MouseEvent& event)
{
    const auto at = event.getEventRelativeTo (this).getPosition();
    mFine = event.mods.isCtrlDown();
    pointAt (at.x, at.y, downIndex, downValue);
    lastIndex = -1;
    // A press always edits: the point a bubble shows from before (another
    // lane, an earlier gesture) is not this gesture's last point.
    mBubbleIndex = -1;
    mBubbleValue = kNoValue;
    beginGesture (kAutomationEditTransaction);
    editAt (at.x, at.y);
}

void QMXSequencerGraphComponent::mouseDrag (const juce::MouseEvent& event)
{
    // Read again on each drag, so Ctrl can switch between whole steps and quarters in mid-stroke.
    mFine = event.mods.isCtrlDown();
    QMXSeqMouseEditableComponent::mouseDrag (event);
}

void QMXSequencerGraphComponent::mouseUp (const juce::MouseEvent&)
{
    sendTrackMessage (seqGraph::automationEdited);
    endGesture();
}

void QMXSequencerGraphComponent::mouseMove (const juce::MouseEvent& event)
{
    if (gui != nullptr && gui->getPreferenceString ("KorEditShowPopupOnOver", "yes") == "yes")
    {
        const auto at = event.getEventRelativeTo (this).getPosition();
        float unused = 0.0f;
        pointAt (at.x, at.y, downIndex, unused);
        // Hovering shows the stored value, not the one the mouse height stands for.
        downValue = mValues[(size_t) downIndex];
        // Rescheduling on every move would restart the delay and hold the bubble back.
        if (downIndex != mBubbleIndex || downValue != mBubbleValue)
            scheduleBubble (downIndex, downValue);
    }
    repaint();
}

void QMXSequencerGraphComponent::mouseEnter (const juce::MouseEvent& event) { mouseMove (event); }

void QMXSequencerGraphComponent::mouseExit (const juce::MouseEvent&) { hideBubble(); }

void QMXSequencerGraphComponent::hideBubble()
{
    if (gui != nullptr)
        gui->hideStringBubble();
    mBubbleIndex = -1;
    mBubbleValue = kNoValue;
    mBubbleStart = 0;
    stopTimer();
}

// Starts or restarts the wait for the bubble. The timer polls every 10 ms, and mBubbleStart holds
// the time the wait began.
void QMXSequencerGraphComponent::scheduleBubble (int index, float value)
{
    mBubbleIndex = index;
    mBubbleValue = value;
    mBubbleStart = juce::Time::currentTimeMillis();
    mBubbleDelay = gui != nullptr ? gui->getPreferenceInt ("KorPopupDelayTime", 10) : 10;
    startTimer (10);
}

void QMXSequencerGraphComponent::timerCallback()
{
    // Zero means no wait is pending: the bubble has had its second on screen, so this tick takes
    // it down.
    if (mBubbleStart == 0)
    {
        if (gui != nullptr)
            gui->hideStringBubble();
        stopTimer();
        return;
    }
    if (juce::Time::currentTimeMillis() - mBubbleStart <= mBubbleDelay)
        return;
    if (gui != nullptr)
        gui->showStringBubble (bubbleText (mBubbleIndex, mBubbleValue), this);
    // Switches the timer from waiting to showing; the next tick, a second later, hides the bubble.
    mBubbleStart = 0;
    startTimer (1000);
}

juce::String QMXSequencerGraphComponent::bubbleText (int index, float value) const
{
    using namespace seqGraph;
    juce::String drum;
    if (mKitPreset != nullptr)
        drum = drumShortName (mKitPreset->getInstrumentAttribute (track, "Drum").getIntValue());
    if (drum.isEmpty())
        drum = "Drum " + juce::String (track + 1);
    const auto lane = QMXPresetNaming::getTrackParameterName (mKitPreset, mLane, track, [this] (int id) {
        return gui != nullptr ? gui->getParameterName (id) : juce::String();
    });
    juce::String text = drum + " " + lane + "\nStep ";
    if (mPointsPerStep == 1)
        text << (index + 1) << "\n";
    else
        text << (index / 4 + 1) << "  Quarter " << (index % 4 + 1) << "\n";
    // Has to come before the lane formats, which would turn an empty point into a number.
    if (value < 0.0f)
        return text + "None";
    switch (mLane)
    {
        case 2:
        case 4:
        case 5: return text + juce::String ((int) levelDbCurve (value)) + " db";
        case panLane:
            // Distance from the centre, from 0 to 1: 0.25 reads as 0.5 left and 0.75 as 0.5 right.
            if (value < 0.5f)
                return text + juce::String (1.0f - 2.0f * value) + " left";
            if (value > 0.5f)
                return text + juce::String (2.0f * value - 1.0f) + " right";
            return text + "centred";
        case velocityLane: return text + juce::String ((int) (127.0f * value));
        default: break;
    }
    // The other lanes use the parameter's own text; lanes without a parameter add nothing after
    // the step.
    return text + (gui != nullptr && mLaneParameter >= 0 ? gui->getParameterValueText (mLaneParameter, value) : juce::String());
}

void QMXSequencerGraphComponent::parameterChanged (int parameterId, float value)
{
    using namespace seqGraph;
    // Done for every id listened to, since page, pattern and lane parameter can all change what is
    // shown.
    readValues();
    if (parameterId == seqGraph::drawTool)
        drawTool = (int) value;
    else if (parameterId == firstPitchMode + track && mLane == pitchLane)
        setLane (pitchLane);
}

void QMXSequencerGraphComponent::handleGuiMessage (int messageId, KWGuiMessage* message)
{
    if (messageId != seqGraph::trackChanged || message == nullptr || message->mNumInts < 1)
        return;
    // The low 16 bits are read as a signed number; 16 addresses all tracks at once.
    const int which = (int) (int16_t) message->mInts[0];
    if (which == track || which == seqGraph::allTracks)
        readValues();
}

} // namespace KORVANE_TAVIK_LOWBREL
