#pragma once

#include "vocabulary/ModuleType.h"

namespace KORVANE_TAVIK_LOWBREL
{

/** The module type registry: one constant row per ModuleType code. Its
    operations column says which of the dispatch operations (ModuleOps.h) a
    type has; the operation table is indexed the same way. */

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

/** Which dispatch operations a type has. The operation tables hold an entry
    for exactly these; every other entry is the shared empty one. */
enum ModuleOperation : uint16_t
{
    kOpLoad = 1 << 0,           // stored words to engine values
    kOpSetParameter = 1 << 1,   // one raw value to its engine value and display
    kOpInit = 1 << 2,           // the type's own init (which binds first)
    kOpInitPlain = 1 << 3,      // the shared init that only binds
    kOpProcess = 1 << 4,        // a generator-graph block
    kOpProcessNone = 1 << 5,    // a process entry that does nothing
    kOpProcessHeld = 1 << 6,    // runs the process of the unit it holds (Effect)
    kOpReleaseStep = 1 << 7,    // a release step of its own before the generic one
    kOpEffectKernel = 1 << 8    // an effect kernel the effect slot runs
};

struct ModuleOperations
{
    uint16_t mask = 0;
    bool wellFormed = true;     // false for an unknown word
};

namespace detail
{
    constexpr bool wordIs (const char* text, int length, const char* word)
    {
        int i = 0;
        for (; i < length; ++i)
            if (word[i] == 0 || word[i] != text[i])
                return false;
        return word[i] == 0;
    }
}

/** Builds the operation mask from a list such as "load, set, init,
    process(none), effect"; "" for a type without operations. */
constexpr ModuleOperations operations (const char* list)
{
    constexpr struct { const char* word; uint16_t bit; } kWords[] = {
        { "load", kOpLoad }, { "set", kOpSetParameter }, { "init", kOpInit }, { "init(plain)", kOpInitPlain },
        { "process", kOpProcess }, { "process(none)", kOpProcessNone }, { "process(held)", kOpProcessHeld },
        { "release+", kOpReleaseStep }, { "effect", kOpEffectKernel }
    };

    ModuleOperations ops;
    int start = 0;
    while (list[start] != 0)
    {
        int end = start;
        while (list[end] != 0 && list[end] != ',')
            ++end;

        bool known = false;
        for (const auto& entry : kWords)
        {
            if (detail::wordIs (list + start, end - start, entry.word))
            {
                ops.mask = static_cast<uint16_t> (ops.mask | entry.bit);
                known = true;
            }
        }
        ops.wellFormed = ops.wellFormed && known;

        start = end;
        if (list[start] == ',')
            ++start;
        while (list[start] == ' ')
            ++start;
    }
    return ops;
}

/** One row of the registry. */
struct ModuleTypeInfo
{
    const char* name;       // "" for the reserved codes
    uint8_t chunkVersion;   // current version of the stored chunk, kNoChunkVersion when the type has none
    int8_t pool;            // ModulePool that supplies instances, kNoPool when never instantiated
    ModuleOutputPorts outputPorts;
    uint8_t graphInputs;    // inputs that cables into a slot of this type are counted for
    ModuleOperations operations;
};

inline constexpr ModuleTypeInfo kModuleTypeInfo[] = {
    /*  0 */ { "AudioIN", kNoChunkVersion, 2, outputs (""), 0, operations ("") },
    /*  1 */ { "KeyTrigg", 1, 1, outputs ("G"), 0, operations ("init, process(none), release+") },
    /*  2 */ { "Keyboard", 5, 3, outputs ("GCCCCCGGGG"), 0, operations ("load, set, init, process, release+") },
    /*  3 */ { "Oscillator", 3, 0, outputs ("AS"), 4, operations ("load, set, init, process") },
    /*  4 */ { "Filter", 2, 3, outputs ("A"), 4, operations ("load, set, init, process") },
    /*  5 */ { "DualStereoFilter", 1, 3, outputs ("AAAA"), 4, operations ("load, set, init") },
    /*  6 */ { "Envelope", 4, 2, outputs ("VG"), 6, operations ("load, set, init, process") },
    /*  7 */ { "Vca", 4, 3, outputs ("AA"), 4, operations ("load, set, init, process") },
    /*  8 */ { "Lfo", 1, 3, outputs ("C"), 4, operations ("load, set, init, process") },
    /*  9 */ { "MiniMixer", 2, 2, outputs ("A"), 6, operations ("load, set, init, process") },
    /* 10 */ { "Reverb2", 1, 4, outputs ("AA"), 0, operations ("load, set, init, release+, effect") },
    /* 11 */ { "RingModFx", kNoChunkVersion, 0, outputs (""), 0, operations ("") },
    /* 12 */ { "Formant", kNoChunkVersion, 4, outputs (""), 0, operations ("") },
    /* 13 */ { "RingMod", 1, 2, outputs ("A"), 6, operations ("load, set, init, process") },
    /* 14 */ { "BodShift", 1, 3, outputs ("AAA"), 3, operations ("load, set, init, process") },
    /* 15 */ { "Sample", kNoChunkVersion, 3, outputs (""), 0, operations ("") },
    /* 16 */ { "JoyMixer", kNoChunkVersion, 3, outputs (""), 0, operations ("") },
    /* 17 */ { "TrigDelays", kNoChunkVersion, 3, outputs (""), 0, operations ("") },
    /* 18 */ { "EnvFollower", kNoChunkVersion, 3, outputs (""), 0, operations ("") },
    /* 19 */ { "ElecSwitch", kNoChunkVersion, 1, outputs (""), 0, operations ("") },
    /* 20 */ { "Trigger", kNoChunkVersion, 1, outputs (""), 0, operations ("") },
    /* 21 */ { "VoltProc", kNoChunkVersion, 1, outputs (""), 0, operations ("") },
    /* 22 */ { "Bypass", 1, 4, outputs ("AA"), 0, operations ("init(plain), process, effect") },
    /* 23 */ { "BitCrusher", 1, 4, outputs ("AA"), 0, operations ("load, set, init, process(none), effect") },
    /* 24 */ { "Chorus", 1, 4, outputs ("AA"), 0, operations ("load, set, init, process, release+, effect") },
    /* 25 */ { "Flanger", kNoChunkVersion, 0, outputs (""), 0, operations ("") },
    /* 26 */ { "Phaser", kNoChunkVersion, 0, outputs (""), 0, operations ("") },
    /* 27 */ { "DualFx", kNoChunkVersion, 2, outputs (""), 0, operations ("") },
    /* 28 */ { "Delay", 1, 4, outputs ("AA"), 0, operations ("load, set, init, process, release+, effect") },
    /* 29 */ { "Reverb", 1, 4, outputs ("AA"), 0, operations ("load, set, init, process, release+, effect") },
    /* 30 */ { "PlateReverb", 1, 5, outputs ("AA"), 0, operations ("load, set, init, process(none), effect") },
    /* 31 */ { "AutoPan", kNoChunkVersion, 1, outputs (""), 0, operations ("") },
    /* 32 */ { "Distortion", 1, 4, outputs ("AA"), 0, operations ("load, set, init, process, effect") },
    /* 33 */ { "Mixer20", 3, 2, outputs ("AA"), 40, operations ("load, set, init, process") },
    /* 34 */ { "ParamEQ", 1, 4, outputs ("AA"), 0, operations ("load, set, init, process(none), effect") },
    /* 35 */ { "PingPongDelay", kNoChunkVersion, 0, outputs (""), 0, operations ("") },
    /* 36 */ { "AnalogChorus", kNoChunkVersion, 0, outputs (""), 0, operations ("") },
    /* 37 */ { "AnalogFlanger", kNoChunkVersion, 0, outputs (""), 0, operations ("") },
    /* 38 */ { "AnalogPhaser", kNoChunkVersion, 0, outputs (""), 0, operations ("") },
    /* 39 */ { "AnalogDelay", kNoChunkVersion, 0, outputs (""), 0, operations ("") },
    /* 40 */ { "AnalogDualPhaser", 1, 4, outputs ("AA"), 0, operations ("load, set, init, process, effect") },
    /* 41 */ { "Sequencer", kNoChunkVersion, 4, outputs (""), 0, operations ("") },
    /* 42 */ { "Galaxy", kNoChunkVersion, 4, outputs (""), 0, operations ("") },
    /* 43 */ { "Noise", kNoChunkVersion, 3, outputs (""), 0, operations ("") },
    /* 44 */ { "AmbientNoise", kNoChunkVersion, 2, outputs (""), 0, operations ("") },
    /* 45 */ { "ProgramHeader", 1, kNoPool, outputs (""), 0, operations ("load") },
    /* 46 */ { "Multi", kNoChunkVersion, 1, outputs (""), 0, operations ("") },
    /* 47 */ { "ProgInputs", 1, 2, outputs ("CCCC"), 0, operations ("init") },
    /* 48 */ { "FXMixer", kNoChunkVersion, 3, outputs (""), 0, operations ("") },
    /* 49 */ { "Effect", 1, 1, outputs ("AA"), 10, operations ("load, set, init, release+, process(held)") },
    /* 50 */ { "Connections", 1, kNoPool, outputs (""), 0, operations ("") },
    /* 51 */ { "MultiModeFilter", 1, 3, outputs ("AA"), 5, operations ("load, set, init, process") },
    /* 52 */ { "ProgramMacro", kNoChunkVersion, kNoPool, outputs (""), 0, operations ("") },
    /* 53 */ { "AdvJoystick", kNoChunkVersion, 2, outputs (""), 0, operations ("") },
    /* 54 */ { "FixedFilterBank", kNoChunkVersion, 0, outputs (""), 0, operations ("") },
    /* 55 */ { "GlobalKernelLevels", 1, kNoPool, outputs (""), 0, operations ("load, set") },
    /* 56 */ { "Coords", kNoChunkVersion, kNoPool, outputs (""), 0, operations ("") },
    /* 57 */ { "AdvancedPan", kNoChunkVersion, 1, outputs (""), 0, operations ("") },
    /* 58 */ { "FakeSource", 1, 1, outputs ("AAAAAAAA"), 0, operations ("init(plain)") },
    /* 59 */ { "SampleServerSettings", 3, kNoPool, outputs (""), 0, operations ("load, set") },
    /* 60 */ { "Switcher", kNoChunkVersion, 1, outputs (""), 0, operations ("") },
    /* 61 */ { "Arpeggio", kNoChunkVersion, kNoPool, outputs (""), 0, operations ("") },
    /* 62 */ { "FakeDestination", 1, 1, outputs (""), 1, operations ("init(plain), process(none)") },
    /* 63 */ { "Compressor", 1, 4, outputs ("AA"), 0, operations ("load, set, init, process(none), effect") },
    /* 64 */ { "GlobalKernelSettings", 4, kNoPool, outputs (""), 0, operations ("load, set") },
    /* 65 */ { "AdvDualLfo", kNoChunkVersion, 3, outputs (""), 0, operations ("") },
    /* 66 */ { "Env2D", kNoChunkVersion, 3, outputs (""), 0, operations ("") },
    /* 67 */ { "WaveTableOsc", kNoChunkVersion, 0, outputs (""), 0, operations ("") },
    /* 68 */ { "Sequence", kNoChunkVersion, kNoPool, outputs (""), 0, operations ("") },
    /* 69 */ { "FloatingCoords", 1, kNoPool, outputs (""), 0, operations ("") },
    /* 70 reserved */ { "", kNoChunkVersion, kNoPool, outputs (""), 0, operations ("") },
    /* 71 reserved */ { "", kNoChunkVersion, kNoPool, outputs (""), 0, operations ("") },
    /* 72 */ { "ToneWheels", kNoChunkVersion, 0, outputs (""), 0, operations ("") },
    /* 73 */ { "CVModulator", 2, 1, outputs ("C"), 2, operations ("load, set, init(plain), process") },
    /* 74 */ { "StereoFilter", 1, 3, outputs ("AA"), 5, operations ("load, set, init, process") },
    /* 75 */ { "SampleOscillator", 2, 0, outputs ("AA"), 4, operations ("load, set, init, process, release+") },
    /* 76 */ { "Leslie", kNoChunkVersion, 0, outputs (""), 0, operations ("") },
    /* 77 reserved */ { "", kNoChunkVersion, kNoPool, outputs (""), 0, operations ("") },
    /* 78 reserved */ { "", kNoChunkVersion, kNoPool, outputs (""), 0, operations ("") },
    /* 79 reserved */ { "", kNoChunkVersion, kNoPool, outputs (""), 0, operations ("") },
    /* 80 reserved */ { "", kNoChunkVersion, kNoPool, outputs (""), 0, operations ("") },
    /* 81 reserved */ { "", kNoChunkVersion, kNoPool, outputs (""), 0, operations ("") },
    /* 82 */ { "KarplusStrong", 1, 0, outputs ("A"), 3, operations ("load, set, init, process, release+") },
    /* 83 */ { "SpringMass", 1, 0, outputs ("A"), 5, operations ("load, set, init, process") },
    /* 84 */ { "QMXProgSpec", 4, kNoPool, outputs (""), 0, operations ("") },
    /* 85 */ { "QMXTopSpec", 2, kNoPool, outputs (""), 0, operations ("load, set") },
    /* 86 */ { "MultiOscOutputs", kNoChunkVersion, kNoPool, outputs (""), 0, operations ("") },
    /* 87 */ { "BeatRepeater", 2, 6, outputs ("AA"), 0, operations ("load, set, init, effect") },
    /* 88 */ { "MDADegrade", 1, 4, outputs ("AA"), 0, operations ("load, set, init, effect") },
    /* 89 */ { "MDAFlanger", 1, 4, outputs ("AA"), 0, operations ("load, set, init, effect") },
    /* 90 */ { "MDARoundPanner", 1, 4, outputs ("AA"), 0, operations ("load, set, init, effect") },
    /* 91 */ { "MDASubBass", 1, 4, outputs ("AA"), 0, operations ("load, set, init, effect") },
    /* 92 */ { "MDALimiter", 1, 4, outputs ("AA"), 0, operations ("load, set, init, effect") },
    /* 93 */ { "Scratcher", kNoChunkVersion, 6, outputs (""), 0, operations ("") },
};

static_assert (sizeof (kModuleTypeInfo) / sizeof (kModuleTypeInfo[0]) == kModuleTypeCount,
               "one registry row per module type code");

constexpr bool registryRowsWellFormed()
{
    for (const auto& row : kModuleTypeInfo)
        if (! row.outputPorts.wellFormed || ! row.operations.wellFormed || row.name == nullptr)
            return false;
    return true;
}

static_assert (registryRowsWellFormed(), "every registry row names its ports and operations with known words");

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

/** The type's operation mask (ModuleOperation bits); 0 out of range. */
constexpr uint16_t moduleOperations (int type) noexcept
{
    return isModuleTypeCode (type) ? kModuleTypeInfo[type].operations.mask : 0;
}

constexpr bool moduleHasOperation (int type, ModuleOperation operation) noexcept
{
    return (moduleOperations (type) & operation) != 0;
}

/** Number of inputs of the type that the graph counts cables for. */
constexpr int moduleInputCount (int type) noexcept
{
    return isModuleTypeCode (type) ? kModuleTypeInfo[type].graphInputs : 0;
}

} // namespace KORVANE_TAVIK_LOWBREL
