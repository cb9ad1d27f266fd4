#pragma once

#include "gui/panels/ModulePanel.h"

#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

/** The panel of a generator module type, or null for a type without one. */
std::unique_ptr<ModulePanel> createModulePanel (int moduleType, KWGuiInterface* gui, Node& node, PresetGraph& graph);
/** The room a type's panel takes; 10 x 10 for a type without one. */
juce::Point<int> modulePanelSize (int moduleType) noexcept;

/** Draws the magnitude response of a filter type code (0-7) at the cutoff
    and resonance, with its grid and axes; any other code, or a cutoff or
    resonance that is not a finite positive number, draws the grid only. */
void drawFilterResponse (juce::Graphics& g, float cutoffHz, float resonance, int typeCode, int width, int height);

class OscillatorPanel : public ModulePanel
{
public:
    OscillatorPanel (KWGuiInterface* gui, Node& node, PresetGraph& graph);
    float rawToControlValue (int parameter, int16_t raw) const override;
    void resized() override;
    void updateBaseFrequencyLabel();
    /** The base frequency in Hz of the module's current values. */
    float getBaseFrequency() const;
    juce::Label& getFrequencyLabel() noexcept { return *mFreq; }

protected:
    int sliderValueToRaw (int parameter, double value) const override;
    int comboSelectionToRaw (int parameter, const juce::ComboBox& box) const override;
    void valueWritten() override { updateBaseFrequencyLabel(); }

private:
    juce::Slider *mCoarse, *mFine, *mWidth;
    juce::ComboBox *mRange, *mWaveform;
    juce::Label* mFreq;
};

class FilterPanel : public ModulePanel
{
public:
    class FilterCurveView : public juce::Component
    {
    public:
        explicit FilterCurveView (const ModuleEngineState* state) : mState (state) {}
        void paint (juce::Graphics& g) override;

    private:
        const ModuleEngineState* mState;
    };

    FilterPanel (KWGuiInterface* gui, Node& node, PresetGraph& graph);
    float rawToControlValue (int parameter, int16_t raw) const override;
    void resized() override;
    juce::Component& getCurveView() noexcept { return *mView; }

protected:
    void valueWritten() override { mView->repaint(); }

private:
    juce::Slider *mCutoff, *mResonance;
    juce::ComboBox* mType;
    FilterCurveView* mView;
};

class StereoFilterPanel : public ModulePanel
{
public:
    class StereoFilterCurveView : public juce::Component
    {
    public:
        explicit StereoFilterCurveView (const ModuleEngineState* state) : mState (state) {}
        void paint (juce::Graphics& g) override;

    private:
        const ModuleEngineState* mState;
    };

    StereoFilterPanel (KWGuiInterface* gui, Node& node, PresetGraph& graph);
    float rawToControlValue (int parameter, int16_t raw) const override;
    void resized() override;
    juce::Component& getCurveView() noexcept { return *mView; }

protected:
    void valueWritten() override { mView->repaint(); }

private:
    juce::Slider *mCutoff, *mResonance;
    juce::ComboBox* mType;
    StereoFilterCurveView* mView;
};

class EnvelopePanel : public ModulePanel
{
public:
    class EnveleoppeCurveView : public juce::Component
    {
    public:
        explicit EnveleoppeCurveView (const ModuleEngineState* state) : mState (state) {}
        void paint (juce::Graphics& g) override;

        /** The milliseconds the plot width shows for a total time, and its
            tick labels and unit. */
        struct Scale
        {
            double unit;
            juce::StringArray labels;
            juce::String unitText;
        };
        static Scale scaleFor (double totalMs);

    private:
        const ModuleEngineState* mState;
    };

    EnvelopePanel (KWGuiInterface* gui, Node& node, PresetGraph& graph);
    float rawToControlValue (int parameter, int16_t raw) const override;
    void resized() override;
    juce::Component& getCurveView() noexcept { return *mView; }

protected:
    void valueWritten() override { mView->repaint(); }

private:
    juce::Slider *mDelay, *mAttack, *mAttackSlope, *mDecayTime, *mDecaySlope, *mDecayLevel, *mRelease, *mReleaseSlope,
        *mPredecayTime, *mPredecayLevel;
    EnveleoppeCurveView* mView;
};

class VcaPanel : public ModulePanel
{
public:
    VcaPanel (KWGuiInterface* gui, Node& node, PresetGraph& graph);
    float rawToControlValue (int parameter, int16_t raw) const override;
    void resized() override;

private:
    juce::Slider* mGain;
};

/** Besides its controls, the LFO panel shows the LFO's running output as
    the engine reports it: while the panel is open the hub has the engine
    follow the LFO (nothing stored changes), and every value event of this
    LFO's address moves the meter. Without values for a while (no voice
    runs the LFO) the meter goes back to its rest. */
class LFOPanel : public ModulePanel, public KWKernelListener, private juce::Timer
{
public:
    /** A bar from the centre line, up for a positive value and down for a
        negative one, reaching the edge at +-0.5 (the LFO's full swing). */
    class ValueMeter : public juce::Component
    {
    public:
        static const juce::Colour kBackground, kCentre, kBar;

        /** A value that is not finite shows the rest (0). */
        void setValue (float value);
        float getValue() const noexcept { return mValue; }
        void paint (juce::Graphics& g) override;

    private:
        float mValue = 0.0f;
    };

    /** The meter rests once no value came for this long. */
    static constexpr int kRestAfterMs = 500;

    LFOPanel (KWGuiInterface* gui, Node& node, PresetGraph& graph);
    ~LFOPanel() override;
    float rawToControlValue (int parameter, int16_t raw) const override;
    void resized() override;
    void handleKernelEvent (int eventCode, const int32_t* words) override;

    ValueMeter& getValueMeter() noexcept { return *mMeter; }
    /** The address this panel's LFO writes in its value events. */
    uint32_t getModuleAddress() const noexcept { return mAddress; }
    /** Whether the engine was asked to follow the LFO for this panel. */
    bool isWatchingEngine() const noexcept { return mWatching; }

private:
    void timerCallback() override;

    juce::Slider *mRate, *mWidth, *mDelay, *mFadeIn;
    juce::ComboBox* mShape;
    juce::ToggleButton* mSync;
    ValueMeter* mMeter;
    uint32_t mAddress;
    uint32_t mLastValueMs = 0;
    bool mWatching = false;
};

class MiniMixerPanel : public ModulePanel
{
public:
    MiniMixerPanel (KWGuiInterface* gui, Node& node, PresetGraph& graph);
    float rawToControlValue (int parameter, int16_t raw) const override;
    void resized() override;

private:
    juce::Slider* mGains[5];
};

class RingModPanel : public ModulePanel
{
public:
    RingModPanel (KWGuiInterface* gui, Node& node, PresetGraph& graph);
    float rawToControlValue (int parameter, int16_t raw) const override;
    void resized() override;

private:
    juce::Slider *mDepth, *mRate;
};

class BodShiftPanel : public ModulePanel
{
public:
    BodShiftPanel (KWGuiInterface* gui, Node& node, PresetGraph& graph);
    float rawToControlValue (int parameter, int16_t raw) const override;
    void resized() override;

private:
    juce::Slider *mShift, *mMixture;
    juce::ComboBox* mScale;
};

class CVModulatorPanel : public ModulePanel
{
public:
    CVModulatorPanel (KWGuiInterface* gui, Node& node, PresetGraph& graph);
    float rawToControlValue (int parameter, int16_t raw) const override;
    void resized() override;

protected:
    int sliderValueToRaw (int parameter, double value) const override;

private:
    juce::Slider *mAmOffset, *mGain, *mDcOffset;
};

class KarplusStrongPanel : public ModulePanel
{
public:
    KarplusStrongPanel (KWGuiInterface* gui, Node& node, PresetGraph& graph);
    float rawToControlValue (int parameter, int16_t raw) const override;
    void resized() override;

protected:
    int comboSelectionToRaw (int parameter, const juce::ComboBox& box) const override;

private:
    juce::Slider *mFrequency, *mDamping, *mNoise;
    juce::ComboBox* mDampingType;
};

class SpringMassPanel : public ModulePanel
{
public:
    class SpringMassView : public juce::Component
    {
    public:
        explicit SpringMassView (const ModuleEngineState* state) : mState (state) {}
        void paint (juce::Graphics& g) override;

    private:
        const ModuleEngineState* mState;
    };

    SpringMassPanel (KWGuiInterface* gui, Node& node, PresetGraph& graph);
    float rawToControlValue (int parameter, int16_t raw) const override;
    void resized() override;
    juce::Component& getStructureView() noexcept { return *mView; }

protected:
    void valueWritten() override { mView->repaint(); }

private:
    juce::Slider *mGlobalStiff, *mGlobalDamp, *mGlobalMass, *mInGain, *mOutGain, *mNonLinear;
    juce::ComboBox *mInput, *mOutput;
    juce::Slider* mMasses[5];
    juce::Slider* mStiff[6];
    juce::ComboBox* mTypes[6];
    SpringMassView* mView;
};

} // namespace KORVANE_TAVIK_LOWBREL
