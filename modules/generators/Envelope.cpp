#include "modules/generators/Envelope.h"

#include "data/chunks/ModuleChunkWords.h"
#include "modules/parameters/ModuleParameters.h"
#include "modules/registry/ModuleType.h"

#include <algorithm>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
    constexpr float kStandardScaleMs = 13800.0f;
    constexpr float kDelayScaleMs = 1500.0f;

    // The stored chunk grew: version 1 ends before the release slope,
    // versions 2 and 3 before the decay slope.
    constexpr int kFirstVersionWithReleaseSlope = 2;
    constexpr int kFirstVersionWithDecaySlope = 4;

    float slopeOf (float x) noexcept { return std::clamp (10.0f * x, 0.1f, 10.0f); }
    float bipolarOf (float x) noexcept { return 2.0f * x - 1.0f; }

    float predecayLevelOf (float x, int mode) noexcept { return mode == kEnvelopeBipolarMode ? bipolarOf (x) : x; }

    float predecayTimeOf (float x, int mode) noexcept
    {
        return mode == kEnvelopeBipolarMode ? bipolarOf (x) : envelopeHoldScale (mode) * curve15 (x);
    }

    void applyModeScales (ModuleEngineState& state, float attack, float decay, float release, float predecay) noexcept
    {
        using namespace EnvelopeState;
        const int mode = engineStateInt (state, Mode);
        setEngineStateFloat (state, Attack, envelopeAttackScale (mode) * curve15 (attack));
        setEngineStateFloat (state, Decay, envelopeDecayScale (mode) * curve15 (decay));
        setEngineStateFloat (state, Release, envelopeReleaseScale (mode) * curve15 (release));
        setEngineStateFloat (state, PredecayTime, predecayTimeOf (predecay, mode));
    }
}

float envelopeAttackScale (int mode) noexcept { return mode == kEnvelopeLongMode ? 20000.0f : kStandardScaleMs; }
float envelopeDecayScale (int mode) noexcept { return mode == kEnvelopeLongMode ? 41000.0f : kStandardScaleMs; }
float envelopeReleaseScale (int mode) noexcept { return mode == kEnvelopeLongMode ? 20500.0f : kStandardScaleMs; }
float envelopeHoldScale (int) noexcept { return kStandardScaleMs; }

void loadEnvelope (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals*) noexcept
{
    using namespace EnvelopeState;
    const ChunkParameters p (typeCode (ModuleType::Envelope), chunk, lengthWords);
    if (! p.hasHeader())
        return;

    const int version = p.version();
    const int mode = p.raw (EnvelopeWord::Mode);
    setEngineStateInt (state, Mode, mode);
    setEngineStateFloat (state, DecayLevel, p.unit (EnvelopeWord::DecayLevel));
    setEngineStateFloat (state, AttackSlope, slopeOf (p.unit (EnvelopeWord::AttackSlope)));
    setEngineStateFloat (state, PredecayLevel, predecayLevelOf (p.unit (EnvelopeWord::PredecayLevel), mode));
    setEngineStateInt (state, Invert, p.raw (EnvelopeWord::Invert));

    if (version < kFirstVersionWithReleaseSlope)
    {
        setEngineStateFloat (state, ReleaseSlope, engineStateFloat (state, AttackSlope));
        setEngineStateFloat (state, Delay, 0.0f);
        setEngineStateInt (state, OneShot, 0);
    }
    else
    {
        setEngineStateFloat (state, ReleaseSlope, slopeOf (p.unit (EnvelopeWord::ReleaseSlope)));
        setEngineStateFloat (state, Delay, kDelayScaleMs * curve15 (p.unit (EnvelopeWord::DelayTime)));
        setEngineStateInt (state, OneShot, p.raw (EnvelopeWord::NoSustain));
    }

    if (version < kFirstVersionWithDecaySlope)
        setEngineStateFloat (state, DecaySlope, engineStateFloat (state, ReleaseSlope));
    else
        setEngineStateFloat (state, DecaySlope, slopeOf (p.unit (EnvelopeWord::DecaySlope)));

    // The times depend on the mode, so they come last.
    applyModeScales (state, p.unit (EnvelopeWord::Attack), p.unit (EnvelopeWord::Decay), p.unit (EnvelopeWord::Release),
                     p.unit (EnvelopeWord::PredecayTime));
}

void setEnvelopeParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                           KernelGlobals*) noexcept
{
    using namespace EnvelopeState;
    const float x = unitOfRaw (raw);
    const int mode = engineStateInt (state, Mode);

    auto store = [&] (int word, float value, DisplayFormat format) {
        storeAndReport (state, out, word, value);
        out.setDisplay (value, format);
    };
    auto storeInteger = [&] (int word, DisplayFormat format) {
        storeAndReport (state, out, word, static_cast<int32_t> (raw));
        out.setDisplay (static_cast<float> (raw), format);
    };

    switch (parameterId)
    {
        case EnvelopeWord::Mode:          storeInteger (Mode, DisplayFormat::Setting); break;
        case EnvelopeWord::Attack:        store (Attack, envelopeAttackScale (mode) * curve15 (x), DisplayFormat::Milliseconds); break;
        case EnvelopeWord::Decay:         store (Decay, envelopeDecayScale (mode) * curve15 (x), DisplayFormat::Milliseconds); break;
        case EnvelopeWord::Release:       store (Release, envelopeReleaseScale (mode) * curve15 (x), DisplayFormat::Milliseconds); break;
        case EnvelopeWord::DecayLevel:    store (DecayLevel, x, DisplayFormat::Number); break;
        case EnvelopeWord::AttackSlope:   store (AttackSlope, slopeOf (x), DisplayFormat::Milliseconds); break;
        case EnvelopeWord::PredecayLevel: store (PredecayLevel, predecayLevelOf (x, mode), DisplayFormat::Number); break;
        case EnvelopeWord::PredecayTime:
            store (PredecayTime, predecayTimeOf (x, mode),
                   mode == kEnvelopeBipolarMode ? DisplayFormat::Number : DisplayFormat::Milliseconds);
            break;
        case EnvelopeWord::Invert:        storeInteger (Invert, DisplayFormat::Switch); break;
        case EnvelopeWord::ReleaseSlope:  store (ReleaseSlope, slopeOf (x), DisplayFormat::Milliseconds); break;
        case EnvelopeWord::DelayTime:     store (Delay, kDelayScaleMs * curve15 (x), DisplayFormat::Milliseconds); break;
        case EnvelopeWord::NoSustain:     storeInteger (OneShot, DisplayFormat::Number14); break;
        case EnvelopeWord::DecaySlope:    store (DecaySlope, slopeOf (x), DisplayFormat::Milliseconds); break;
        default: break;
    }
}

} // namespace KORVANE_TAVIK_LOWBREL
