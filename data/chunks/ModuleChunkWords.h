#pragma once

// Word positions inside the module chunks that code reads or rewrites by
// name. A word's position is also the parameter id of that value.

namespace KORVANE_TAVIK_LOWBREL
{

namespace KeyTriggWord
{
    constexpr int ProcessOrder = 4;
    constexpr int TrigState = 5;
}

namespace KeyboardWord
{
    constexpr int LastSetting = 7;      // words 3-7: synth type .. slide time
    constexpr int FirstZone = 8;
    constexpr int ZoneWords = 8;
    constexpr int ZoneCount = 4;
    // within a zone
    constexpr int MinNote = 0;
    constexpr int MaxNote = 1;
    constexpr int Pivot = 2;
    constexpr int SlopeHi = 3;
    constexpr int EnableBend = 4;
    constexpr int BendRange = 5;
    constexpr int LoSlope = 6;
    constexpr int Mode = 7;
    // records before version 5: five words per zone, up to "enable bend"
    constexpr int OldZoneWords = 5;
}

namespace OscillatorWord
{
    constexpr int WaveOut2 = 13;
    constexpr int WaveOut4 = 15;
    constexpr int InternalPwmOn = 20;
    constexpr int InternalPwmRate = 21;
    constexpr int InternalPwmAmount = 22;
}

namespace EnvelopeWord
{
    constexpr int Mode = 3;
    constexpr int Attack = 8;
    constexpr int Decay = 9;
    constexpr int Release = 10;
    constexpr int DecayLevel = 11;
    constexpr int AttackSlope = 12;
    constexpr int PredecayLevel = 13;
    constexpr int PredecayTime = 14;
    constexpr int Invert = 15;
    constexpr int ReleaseSlope = 16;
    constexpr int DelayTime = 17;
    constexpr int NoSustain = 18;
    constexpr int DecaySlope = 19;
}

namespace VcaWord
{
    constexpr int Level = 8;
    constexpr int OutGain = 9;
}

namespace Mixer20Word
{
    constexpr int Valid = 3;
    constexpr int FirstChannel = 4;
    constexpr int ChannelWords = 4;     // level, mute, solo, output number
    constexpr int ChannelCount = 20;
    constexpr int OutNum = 3;           // within a channel
    constexpr int ComputePeakVal = 84;
    // version 2: three words per channel (no output number), peak flag at 64
    constexpr int V2ChannelWords = 3;
    constexpr int V2ComputePeakVal = 64;
}

namespace SampleServerSettingsWord
{
    constexpr int Gain = 9;
}

namespace GlobalKernelLevelsWord
{
    constexpr int AudioIn = 4;
    constexpr int Master = 5;
    constexpr int Headphone = 6;
}

namespace ProgramHeaderWord
{
    constexpr int PlayMode = 4;
    constexpr int Retrig = 5;
    constexpr int EnableBend = 6;
    constexpr int BendRange = 7;
    constexpr int EnableVelocity = 8;
    constexpr int EnableLegato = 9;
    constexpr int EnableAftertouch = 10;
    constexpr int EnablePortamento = 11;
    constexpr int PortamentoValue = 12;
    constexpr int EnableDecay = 13;
    constexpr int EnableExpression = 14;
    constexpr int VoiceDetuneValue = 15;
    constexpr int Unison = 16;
    constexpr int UnisonDetune = 17;
    constexpr int Polyphony = 18;
    constexpr int LoNote = 25;
    constexpr int HiNote = 26;
}

namespace CompressorWord
{
    constexpr int InGain = 8;
    constexpr int Threshold = 9;
    constexpr int Ratio = 10;
    constexpr int OutGain = 11;
    constexpr int Attack = 12;
    constexpr int Release = 13;
}

namespace GlobalKernelSettingsWord
{
    constexpr int Tempo = 4;
    constexpr int Transpose = 5;
    constexpr int Tune = 6;
    constexpr int Rate = 7;
    constexpr int Sync = 8;
    constexpr int PatternChangeMode = 9;
    constexpr int LastSetting = 9;      // words 3-9: valid .. seq pattern change mode
    constexpr int FirstChokeMask = 10;
    constexpr int ChokeMaskCount = 16;
}

namespace CVModulatorWord
{
    constexpr int AmOffset = 9;
}

namespace SampleOscillatorWord
{
    constexpr int PitchFactor = 7;
    constexpr int PlayMode = 10;
    constexpr int NbSampleParam1 = 11;
    constexpr int NbSampleParam2 = 12;
    constexpr int SampleIdParam1 = 13;
    constexpr int SampleIdParam2 = 14;
}

namespace EffectWord
{
    constexpr int Valid = 3;
    constexpr int Bypass = 7;
    constexpr int Spare = 8;            // -1 in every default record; nothing reads it
    constexpr int Mix = 9;
    constexpr int HeldUnit = 10;        // the held effect unit's whole chunk starts here
}

namespace QMXProgSpecWord
{
    constexpr int Valid = 3;
    constexpr int FirstTarget = 4;
    constexpr int MacroCount = 6;
    constexpr int TargetsPerMacro = 4;
    constexpr int TargetWords = 15;
    // version 3: targets of 14 words, without "Mode"
    constexpr int V3TargetWords = 14;
}

namespace QMXTopSpecWord
{
    constexpr int Valid = 3;
    constexpr int ShuffleAmount = 4;
    constexpr int LivePadFXNum = 5;
    constexpr int FirstLivePadFX = 6;
    constexpr int LivePadFXWords = 6;   // IsAssigned, FXType, XParam, YParam, XValue, YValue
    constexpr int LivePadFXCount = 3;
    constexpr int SoftClip = 24;
}

} // namespace KORVANE_TAVIK_LOWBREL
