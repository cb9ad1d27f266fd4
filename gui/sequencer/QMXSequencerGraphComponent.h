#pragma once

#include "gui/sequencer/QMXSeqMouseEditableComponent.h"
#include "gui/toolkit/KWGuiListeners.h"

#include <array>

namespace KORVANE_TAVIK_LOWBREL
{

class KorvanePreset;
class QMXPreset;

/** The motion-lane editor of a sequencer track row: one lane of one track
    over the 16 steps of the step page, drawn as bars, edited with the draw
    tool of all rows (2576: pen, line, eraser). Lanes 0..35 hold four values
    a step (its quarters), lanes 36 "Repeat", 37 "Shift" and 38 "Velocity"
    one, in the step's repeat, fine-position and trig bytes. A gesture is one
    "Automation Edit" transaction of pattern actions; the release tells the
    tracks view (message 22). Hovering shows the drum, lane, step and value
    in a bubble. Message thread. */
class QMXSequencerGraphComponent : public QMXSeqMouseEditableComponent,
                                   public KWGuiMessageListener,
                                   public KWParameterListener,
                                   private juce::Timer
{
public:
    static constexpr int kLanes = 39;
    static constexpr int kSteps = 16;
    static constexpr int kPoints = 64;
    static constexpr float kNoValue = -2.0f;
    enum DrawTool { kPen = 0, kLine = 1, kEraser = 2 };
    enum GraphKind { kPitch = 0, kCentred = 1, kShift = 2, kStepBars = 3, kBars = 4 };

    /** kitHolder: the track row's, kept and not read. */
    QMXSequencerGraphComponent (KWGuiInterface* gui, int track, void* senderA, void* senderB,
                                QMXPatternRecallInfoReader* memory, void* kitHolder, QMXUIEventManager* hub = nullptr);
    ~QMXSequencerGraphComponent() override;

    void setLane (int lane);
    void setKitPreset (KorvanePreset* preset);
    int getGraphKind() const noexcept;
    bool editAt (int x, int y) override;

    int getLane() const noexcept { return mLane; }
    int getPointsPerStep() const noexcept { return mPointsPerStep; }
    int getLaneParameter() const noexcept { return mLaneParameter; }
    int getDrawTool() const noexcept { return drawTool; }
    bool isCentred() const noexcept { return mCentred; }
    bool isPitch() const noexcept { return mPitch; }
    float getValue (int point) const noexcept { return mValues[(size_t) (point & (kPoints - 1))]; }
    /** The point under (x, y) and the value there. */
    void pointAt (int x, int y, int& index, float& value) const noexcept;

    /** The engine parameter a lane draws on track t (-1 for lanes 36..38). */
    static int laneParameterFor (int lane, int track) noexcept;
    /** The pattern action kind that writes the lane. */
    static int actionKindFor (int lane) noexcept;
    /** The bubble's text for point `index` holding `value`. */
    juce::String bubbleText (int index, float value) const;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseMove (const juce::MouseEvent& event) override;
    void mouseEnter (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;

    void parameterChanged (int parameterId, float value) override;
    void handleGuiMessage (int messageId, KWGuiMessage* message) override;

    /** The bubble's point, -1 for none. */
    int getBubbleIndex() const noexcept { return mBubbleIndex; }

private:
    void timerCallback() override;
    void readValues();
    void scheduleBubble (int index, float value);
    void hideBubble();
    void fill (int from, int to, float value, bool erase);
    void line (int start, int end, float startValue, float endValue);
    void writePoint (int index, float value, bool erase);
    void sendTrackMessage (int messageId);

    int mPointsPerStep = 1;
    std::array<float, kPoints> mValues;
    int mLane = 38;
    int mLaneParameter = -1;
    bool mCentred = false;
    bool mPitch = false;
    int mBubbleIndex = -1;
    juce::int64 mBubbleStart = 0;
    int mBubbleDelay = 10;
    float mBubbleValue = kNoValue;
    bool mFine = false;
    QMXPreset* mKitPreset = nullptr;
    void* mKitHolder;
};

} // namespace KORVANE_TAVIK_LOWBREL
