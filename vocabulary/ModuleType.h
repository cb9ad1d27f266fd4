#pragma once

#include <cstddef>
#include <cstdint>

namespace KORVANE_TAVIK_LOWBREL
{

/** The 7-bit code of a module kind. It is byte 3 of every stored module chunk
    and the index of every per-type table, so the values never change. Codes
    70, 71 and 77 to 81 are reserved and have no name. */
enum class ModuleType : uint8_t
{
    AudioIN = 0,
    KeyTrigg = 1,
    Keyboard = 2,
    Oscillator = 3,
    Filter = 4,
    DualStereoFilter = 5,
    Envelope = 6,
    Vca = 7,
    Lfo = 8,
    MiniMixer = 9,
    Reverb2 = 10,
    RingModFx = 11,
    Formant = 12,
    RingMod = 13,
    BodShift = 14,
    Sample = 15,
    JoyMixer = 16,
    TrigDelays = 17,
    EnvFollower = 18,
    ElecSwitch = 19,
    Trigger = 20,
    VoltProc = 21,
    Bypass = 22,
    BitCrusher = 23,
    Chorus = 24,
    Flanger = 25,
    Phaser = 26,
    DualFx = 27,
    Delay = 28,
    Reverb = 29,
    PlateReverb = 30,
    AutoPan = 31,
    Distortion = 32,
    Mixer20 = 33,
    ParamEQ = 34,
    PingPongDelay = 35,
    AnalogChorus = 36,
    AnalogFlanger = 37,
    AnalogPhaser = 38,
    AnalogDelay = 39,
    AnalogDualPhaser = 40,
    Sequencer = 41,
    Galaxy = 42,
    Noise = 43,
    AmbientNoise = 44,
    ProgramHeader = 45,
    Multi = 46,
    ProgInputs = 47,
    FXMixer = 48,
    Effect = 49,
    Connections = 50,
    MultiModeFilter = 51,
    ProgramMacro = 52,
    AdvJoystick = 53,
    FixedFilterBank = 54,
    GlobalKernelLevels = 55,
    Coords = 56,
    AdvancedPan = 57,
    FakeSource = 58,
    SampleServerSettings = 59,
    Switcher = 60,
    Arpeggio = 61,
    FakeDestination = 62,
    Compressor = 63,
    GlobalKernelSettings = 64,
    AdvDualLfo = 65,
    Env2D = 66,
    WaveTableOsc = 67,
    Sequence = 68,
    FloatingCoords = 69,
    ToneWheels = 72,
    CVModulator = 73,
    StereoFilter = 74,
    SampleOscillator = 75,
    Leslie = 76,
    KarplusStrong = 82,
    SpringMass = 83,
    QMXProgSpec = 84,
    QMXTopSpec = 85,
    MultiOscOutputs = 86,
    BeatRepeater = 87,
    MDADegrade = 88,
    MDAFlanger = 89,
    MDARoundPanner = 90,
    MDASubBass = 91,
    MDALimiter = 92,
    Scratcher = 93,
};

constexpr int kModuleTypeCount = 94;

constexpr int typeCode (ModuleType type) noexcept { return static_cast<int> (type); }

/** True for every code the per-type tables cover (reserved codes included). */
constexpr bool isModuleTypeCode (int code) noexcept { return code >= 0 && code < kModuleTypeCount; }

//==============================================================================
/** Kinds of an output port. 1 and 5 are audio (block buffers), the others
    control values; the engine tells only those two classes apart. */
enum class PortKind : uint8_t
{
    Value = 0,
    Audio = 1,
    Control = 3,
    Gate = 4,
    AudioSync = 5
};

constexpr bool isAudioPortKind (int kind) noexcept
{
    return kind == static_cast<int> (PortKind::Audio) || kind == static_cast<int> (PortKind::AudioSync);
}

} // namespace KORVANE_TAVIK_LOWBREL
