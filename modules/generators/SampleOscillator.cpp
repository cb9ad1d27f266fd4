#include "modules/generators/SampleOscillator.h"

#include "data/chunks/ModuleChunkWords.h"
#include "modules/parameters/ModuleParameters.h"
#include "vocabulary/ModuleType.h"

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
    constexpr int kTransposeRange = 24;

    /** The integer settings: chunk word, state word, what the display adds. */
    struct IntegerSetting
    {
        int id;
        int word;
        int displayOffset;
    };

    constexpr IntegerSetting kIntegerSettings[] = {
        { SampleOscillatorWord::PlayMode, SampleOscillatorState::LayerMode, 0 },
        { SampleOscillatorWord::NbSampleParam1, SampleOscillatorState::Setting1, 1 },
        { SampleOscillatorWord::NbSampleParam2, SampleOscillatorState::Setting2, 1 },
        { SampleOscillatorWord::SampleIdParam1, SampleOscillatorState::Zone, 1 },
        { SampleOscillatorWord::SampleIdParam2, SampleOscillatorState::Index, 1 },
    };
}

float sampleOscillatorTranspose (float x) noexcept
{
    return static_cast<float> (static_cast<int> (2.0f * kTransposeRange * x + 0.5f) - kTransposeRange);
}

void loadSampleOscillator (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals*) noexcept
{
    const ChunkParameters p (typeCode (ModuleType::SampleOscillator), chunk, lengthWords);
    if (! p.hasHeader())
        return;

    setEngineStateFloat (state, SampleOscillatorState::Transpose,
                         sampleOscillatorTranspose (p.unit (SampleOscillatorWord::PitchFactor)));
    for (const auto& setting : kIntegerSettings)
        setEngineStateInt (state, setting.word, p.raw (setting.id));
    setEngineStateChunkByte (state, p.version());
}

void setSampleOscillatorParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                                   KernelGlobals*) noexcept
{
    if (parameterId == SampleOscillatorWord::PitchFactor)
    {
        const float transpose = sampleOscillatorTranspose (unitOfRaw (raw));
        storeAndReport (state, out, SampleOscillatorState::Transpose, transpose);
        out.setDisplay (transpose, DisplayFormat::Semitones);
        return;
    }

    for (const auto& setting : kIntegerSettings)
    {
        if (setting.id == parameterId)
        {
            storeAndReport (state, out, setting.word, static_cast<int32_t> (raw));
            out.setDisplay (static_cast<float> (raw + setting.displayOffset), DisplayFormat::Setting);
            return;
        }
    }
}

} // namespace KORVANE_TAVIK_LOWBREL
