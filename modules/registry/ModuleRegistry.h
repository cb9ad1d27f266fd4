#pragma once

#include "modules/registry/ModuleType.h"

namespace KORVANE_TAVIK_LOWBREL
{

/** The module type registry: one constant row per ModuleType code. The
    per-type operation tables join it as the modules arrive; each is indexed
    the same way and checked against kModuleTypeCount. */

constexpr int kMaxModuleOutputs = 10;
constexpr uint8_t kNoChunkVersion = 255;
constexpr int8_t kNoPool = -1;

/** Output ports of a type: how many, and 3 bits of kind per port. */
struct ModuleOutputPorts
{
    uint8_t count = 0;
    uint32_t kinds = 0;
    bool wellFormed = true;     // false for an unknown letter or more than 10 ports
};

/** Builds the output description from one letter per port:
    A audio, S audio (sync), C control, G gate, V single value. */
constexpr ModuleOutputPorts outputs (const char* letters)
{
    ModuleOutputPorts ports;
    for (int port = 0; letters[port] != 0; ++port)
    {
        uint32_t kind = 0;
        switch (letters[port])
        {
            case 'A': kind = static_cast<uint32_t> (PortKind::Audio); break;
            case 'S': kind = static_cast<uint32_t> (PortKind::AudioSync); break;
            case 'C': kind = static_cast<uint32_t> (PortKind::Control); break;
            case 'G': kind = static_cast<uint32_t> (PortKind::Gate); break;
            case 'V': kind = static_cast<uint32_t> (PortKind::Value); break;
            default: ports.wellFormed = false; break;
        }
        if (port >= kMaxModuleOutputs)
        {
            ports.wellFormed = false;
            break;
        }
        ports.kinds |= kind << (3 * port);
        ports.count = static_cast<uint8_t> (port + 1);
    }
    return ports;
}

/** One row of the registry. */
struct ModuleTypeInfo
{
    const char* name;       // "" for the reserved codes
    uint8_t chunkVersion;   // current version of the stored chunk, kNoChunkVersion when the type has none
    int8_t pool;            // ModulePool that supplies instances, kNoPool when never instantiated
    ModuleOutputPorts outputPorts;
    uint8_t graphInputs;    // inputs that cables into a slot of this type are counted for
};

inline constexpr ModuleTypeInfo kModuleTypeInfo[] = {
    /*  0 */ { "AudioIN", kNoChunkVersion, 2, outputs (""), 0 },
    /*  1 */ { "KeyTrigg", 1, 1, outputs ("G"), 0 },
    /*  2 */ { "Keyboard", 5, 3, outputs ("GCCCCCGGGG"), 0 },
    /*  3 */ { "Oscillator", 3, 0, outputs ("AS"), 4 },
    /*  4 */ { "Filter", 2, 3, outputs ("A"), 4 },
    /*  5 */ { "DualStereoFilter", 1, 3, outputs ("AAAA"), 4 },
    /*  6 */ { "Envelope", 4, 2, outputs ("VG"), 6 },
    /*  7 */ { "Vca", 4, 3, outputs ("AA"), 4 },
    /*  8 */ { "Lfo", 1, 3, outputs ("C"), 4 },
    /*  9 */ { "MiniMixer", 2, 2, outputs ("A"), 6 },
    /* 10 */ { "Reverb2", 1, 4, outputs ("AA"), 0 },
    /* 11 */ { "RingModFx", kNoChunkVersion, 0, outputs (""), 0 },
    /* 12 */ { "Formant", kNoChunkVersion, 4, outputs (""), 0 },
    /* 13 */ { "RingMod", 1, 2, outputs ("A"), 6 },
    /* 14 */ { "BodShift", 1, 3, outputs ("AAA"), 3 },
    /* 15 */ { "Sample", kNoChunkVersion, 3, outputs (""), 0 },
    /* 16 */ { "JoyMixer", kNoChunkVersion, 3, outputs (""), 0 },
    /* 17 */ { "TrigDelays", kNoChunkVersion, 3, outputs (""), 0 },
    /* 18 */ { "EnvFollower", kNoChunkVersion, 3, outputs (""), 0 },
    /* 19 */ { "ElecSwitch", kNoChunkVersion, 1, outputs (""), 0 },
    /* 20 */ { "Trigger", kNoChunkVersion, 1, outputs (""), 0 },
    /* 21 */ { "VoltProc", kNoChunkVersion, 1, outputs (""), 0 },
    /* 22 */ { "Bypass", 1, 4, outputs ("AA"), 0 },
    /* 23 */ { "BitCrusher", 1, 4, outputs ("AA"), 0 },
    /* 24 */ { "Chorus", 1, 4, outputs ("AA"), 0 },
    /* 25 */ { "Flanger", kNoChunkVersion, 0, outputs (""), 0 },
    /* 26 */ { "Phaser", kNoChunkVersion, 0, outputs (""), 0 },
    /* 27 */ { "DualFx", kNoChunkVersion, 2, outputs (""), 0 },
    /* 28 */ { "Delay", 1, 4, outputs ("AA"), 0 },
    /* 29 */ { "Reverb", 1, 4, outputs ("AA"), 0 },
    /* 30 */ { "PlateReverb", 1, 5, outputs ("A"), 0 },
    /* 31 */ { "AutoPan", kNoChunkVersion, 1, outputs (""), 0 },
    /* 32 */ { "Distortion", 1, 4, outputs ("AA"), 0 },
    /* 33 */ { "Mixer20", 3, 2, outputs ("AA"), 40 },
    /* 34 */ { "ParamEQ", 1, 4, outputs ("AA"), 0 },
    /* 35 */ { "PingPongDelay", kNoChunkVersion, 0, outputs (""), 0 },
    /* 36 */ { "AnalogChorus", kNoChunkVersion, 0, outputs (""), 0 },
    /* 37 */ { "AnalogFlanger", kNoChunkVersion, 0, outputs (""), 0 },
    /* 38 */ { "AnalogPhaser", kNoChunkVersion, 0, outputs (""), 0 },
    /* 39 */ { "AnalogDelay", kNoChunkVersion, 0, outputs (""), 0 },
    /* 40 */ { "AnalogDualPhaser", 1, 4, outputs ("AA"), 0 },
    /* 41 */ { "Sequencer", kNoChunkVersion, 4, outputs (""), 0 },
    /* 42 */ { "Galaxy", kNoChunkVersion, 4, outputs (""), 0 },
    /* 43 */ { "Noise", kNoChunkVersion, 3, outputs (""), 0 },
    /* 44 */ { "AmbientNoise", kNoChunkVersion, 2, outputs (""), 0 },
    /* 45 */ { "ProgramHeader", 1, kNoPool, outputs (""), 0 },
    /* 46 */ { "Multi", kNoChunkVersion, 1, outputs (""), 0 },
    /* 47 */ { "ProgInputs", 1, 2, outputs ("CCCC"), 0 },
    /* 48 */ { "FXMixer", kNoChunkVersion, 3, outputs (""), 0 },
    /* 49 */ { "Effect", 1, 1, outputs ("AA"), 10 },
    /* 50 */ { "Connections", 1, kNoPool, outputs (""), 0 },
    /* 51 */ { "MultiModeFilter", 1, 3, outputs ("AA"), 5 },
    /* 52 */ { "ProgramMacro", kNoChunkVersion, kNoPool, outputs (""), 0 },
    /* 53 */ { "AdvJoystick", kNoChunkVersion, 2, outputs (""), 0 },
    /* 54 */ { "FixedFilterBank", kNoChunkVersion, 0, outputs (""), 0 },
    /* 55 */ { "GlobalKernelLevels", 1, kNoPool, outputs (""), 0 },
    /* 56 */ { "Coords", kNoChunkVersion, kNoPool, outputs (""), 0 },
    /* 57 */ { "AdvancedPan", kNoChunkVersion, 1, outputs (""), 0 },
    /* 58 */ { "FakeSource", 1, 1, outputs ("AAAAAAAA"), 0 },
    /* 59 */ { "SampleServerSettings", 3, kNoPool, outputs (""), 0 },
    /* 60 */ { "Switcher", kNoChunkVersion, 1, outputs (""), 0 },
    /* 61 */ { "Arpeggio", kNoChunkVersion, kNoPool, outputs (""), 0 },
    /* 62 */ { "FakeDestination", 1, 1, outputs (""), 1 },
    /* 63 */ { "Compressor", 1, 4, outputs ("AA"), 0 },
    /* 64 */ { "GlobalKernelSettings", 4, kNoPool, outputs (""), 0 },
    /* 65 */ { "AdvDualLfo", kNoChunkVersion, 3, outputs (""), 0 },
    /* 66 */ { "Env2D", kNoChunkVersion, 3, outputs (""), 0 },
    /* 67 */ { "WaveTableOsc", kNoChunkVersion, 0, outputs (""), 0 },
    /* 68 */ { "Sequence", kNoChunkVersion, kNoPool, outputs (""), 0 },
    /* 69 */ { "FloatingCoords", 1, kNoPool, outputs (""), 0 },
    /* 70 reserved */ { "", kNoChunkVersion, kNoPool, outputs (""), 0 },
    /* 71 reserved */ { "", kNoChunkVersion, kNoPool, outputs (""), 0 },
    /* 72 */ { "ToneWheels", kNoChunkVersion, 0, outputs (""), 0 },
    /* 73 */ { "CVModulator", 2, 1, outputs ("C"), 2 },
    /* 74 */ { "StereoFilter", 1, 3, outputs ("AA"), 5 },
    /* 75 */ { "SampleOscillator", 2, 0, outputs ("AA"), 4 },
    /* 76 */ { "Leslie", kNoChunkVersion, 0, outputs (""), 0 },
    /* 77 reserved */ { "", kNoChunkVersion, kNoPool, outputs (""), 0 },
    /* 78 reserved */ { "", kNoChunkVersion, kNoPool, outputs (""), 0 },
    /* 79 reserved */ { "", kNoChunkVersion, kNoPool, outputs (""), 0 },
    /* 80 reserved */ { "", kNoChunkVersion, kNoPool, outputs (""), 0 },
    /* 81 reserved */ { "", kNoChunkVersion, kNoPool, outputs (""), 0 },
    /* 82 */ { "KarplusStrong", 1, 0, outputs ("A"), 3 },
    /* 83 */ { "SpringMass", 1, 0, outputs ("A"), 5 },
    /* 84 */ { "QMXProgSpec", 4, kNoPool, outputs (""), 0 },
    /* 85 */ { "QMXTopSpec", 2, kNoPool, outputs (""), 0 },
    /* 86 */ { "MultiOscOutputs", kNoChunkVersion, kNoPool, outputs (""), 0 },
    /* 87 */ { "BeatRepeater", 2, 6, outputs ("AA"), 0 },
    /* 88 */ { "MDADegrade", 1, 4, outputs ("AA"), 0 },
    /* 89 */ { "MDAFlanger", 1, 4, outputs ("AA"), 0 },
    /* 90 */ { "MDARoundPanner", 1, 4, outputs ("AA"), 0 },
    /* 91 */ { "MDASubBass", 1, 4, outputs ("AA"), 0 },
    /* 92 */ { "MDALimiter", 1, 4, outputs ("AA"), 0 },
    /* 93 */ { "Scratcher", kNoChunkVersion, 6, outputs (""), 0 },
};

static_assert (sizeof (kModuleTypeInfo) / sizeof (kModuleTypeInfo[0]) == kModuleTypeCount,
               "one registry row per module type code");

constexpr bool registryRowsWellFormed()
{
    for (const auto& row : kModuleTypeInfo)
        if (! row.outputPorts.wellFormed || row.name == nullptr)
            return false;
    return true;
}

static_assert (registryRowsWellFormed(), "every registry row names its ports with known letters");

//==============================================================================
/** The type's name; "" for reserved or out-of-range codes. */
constexpr const char* moduleTypeName (int type) noexcept
{
    return isModuleTypeCode (type) ? kModuleTypeInfo[type].name : "";
}

/** Current version of the type's stored chunk; kNoChunkVersion (255) when it
    has none or the code is out of range. */
constexpr int moduleChunkVersion (int type) noexcept
{
    return isModuleTypeCode (type) ? kModuleTypeInfo[type].chunkVersion : kNoChunkVersion;
}

/** Index of the pool that supplies the type's instances, or -1. */
constexpr int modulePool (int type) noexcept
{
    return isModuleTypeCode (type) ? kModuleTypeInfo[type].pool : kNoPool;
}

/** Number of output ports, 0..10. */
constexpr int moduleOutputCount (int type) noexcept
{
    return isModuleTypeCode (type) ? kModuleTypeInfo[type].outputPorts.count : 0;
}

/** Kind of output port `port` (0..9); 0 outside the type's ports. */
constexpr int modulePortKind (int type, int port) noexcept
{
    if (port < 0 || port >= moduleOutputCount (type))
        return 0;
    return static_cast<int> ((kModuleTypeInfo[type].outputPorts.kinds >> (3 * port)) & 7u);
}

/** Number of inputs of the type that the graph counts cables for. */
constexpr int moduleInputCount (int type) noexcept
{
    return isModuleTypeCode (type) ? kModuleTypeInfo[type].graphInputs : 0;
}

} // namespace KORVANE_TAVIK_LOWBREL
