#pragma once

#include "modules/engine/ModuleInstance.h"
#include "modules/engine/SignalBuffer.h"
#include "modules/registry/ModuleOps.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace KORVANE_TAVIK_LOWBREL
{

/** The parametric EQ: a low shelf, two peaking bands and a high shelf in
    series, each a cookbook second-order section that can be switched off.
    Settings glide per block; coefficients are recomputed only while they
    move. A band applies the gain its display shows: the dB value sets the
    shelf level and the peak's centre gain. */
namespace ParamEQId
{
    constexpr int Band1Frequency = 9;
    constexpr int Band1Gain = 10;
    constexpr int Band2Frequency = 11;
    constexpr int Band2Gain = 12;
    constexpr int Band2Width = 13;
    constexpr int Band3Frequency = 14;
    constexpr int Band3Gain = 15;
    constexpr int Band3Width = 16;
    constexpr int Band4Frequency = 17;
    constexpr int Band4Gain = 18;
    constexpr int FirstOn = 19;         // 19-22: bands 1-4 on
}

namespace ParamEQState
{
    constexpr int Band1Frequency = 4;   // Hz
    constexpr int Band1Gain = 5;        // linear amplitude of the dB value
    constexpr int Band2Frequency = 6;
    constexpr int Band2Gain = 7;
    constexpr int Band2Width = 8;       // octaves
    constexpr int Band3Frequency = 9;
    constexpr int Band3Gain = 10;
    constexpr int Band3Width = 11;
    constexpr int Band4Frequency = 12;
    constexpr int Band4Gain = 13;
    constexpr int FirstOn = 16;         // 16-19: integers 0 or 1
}

namespace EqKind
{
    constexpr int LowPass = 0;
    constexpr int HighPass = 1;
    constexpr int BandPass = 2;
    constexpr int Peaking = 4;
    constexpr int LowShelf = 5;
    constexpr int HighShelf = 6;
}

constexpr int kEqBands = 4;

/** One second-order section. The design and the recursion run in double:
    a shelf at 10 Hz puts its poles closer to 1 than float resolves. */
struct EqBand
{
    int32_t kind;
    double targetGain, gain;            // A: 10^(dB / 40), so the applied gain is the dB value
    double targetWidth, width;          // octaves
    double samplePeriod;
    double targetFrequency, frequency;  // Hz
    double w, sinW, cosW, alpha;
    double b0, b1, b2, a1, a2;
    double history[2][4];               // per side x1, x2, y1, y2
    uint32_t seed;
    int32_t primed;                     // 0 until the band first runs
};

struct ParamEQRun
{
    EqBand bands[kEqBands];
};

struct ParamEQRecord
{
    ModuleInstance header;
    SignalBuffer* outputs[2];
    ParamEQRun run;
};

static_assert (std::is_trivially_copyable_v<ParamEQRecord>, "instance records are plain data");
static_assert (offsetof (ParamEQRecord, outputs) == kModuleInstanceHeaderBytes, "the output pointers follow the header");

ParamEQRun& paramEQRun (ModuleInstance& instance) noexcept;

/** The gain curve of x: 20 (x - 0.5) dB from x = 0.5 up, else 40x - 20
    (-20..+10 dB, 0 dB at 0.5). */
float paramEQGainDecibels (float x) noexcept;

/** The coefficients of the band's current settings (w, sin w and cos w
    only when the frequency moved; alpha when it or the width moved). */
void computeEqBand (EqBand& band, bool frequencyMoved, bool widthMoved) noexcept;

void loadParamEQ (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals* globals) noexcept;
void setParamEQParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                          KernelGlobals* globals) noexcept;
void initParamEQ (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                  KernelGlobals* globals) noexcept;
void processParamEQ (ModuleInstance& instance, const float* const (&input)[2]) noexcept;

inline constexpr ModuleOps kParamEQOps { &loadParamEQ, &setParamEQParameter, &initParamEQ, nullptr, nullptr };

} // namespace KORVANE_TAVIK_LOWBREL
