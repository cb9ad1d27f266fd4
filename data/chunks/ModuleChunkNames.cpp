/*
 * Maps module slot numbers, parameter ids and port numbers to fixed text. Per-type lists are
 * paired with their module type in three row tables, one each for parameters, inputs and outputs,
 * and byType spreads those rows at compile time into arrays indexed by type code. The slot lookup
 * reads its own flat list, while the parameter, input and output lookups go through nameAt, which
 * does the range checks. A number without a name gives an empty string, not null. The tables are
 * constants built by the compiler, so the lookups need no set-up and no order of calls.
 */
#include "data/chunks/ModuleChunkNames.h"

#include "vocabulary/ModuleRegistry.h"
#include "vocabulary/ModuleSlot.h"

#include <array>
#include <cstddef>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{

// The position in this list is the slot number: slot 0 is "Keyboard", slot 10 is "Filter 1" and
// slot 76, the last, is "BeatRepeater". An entry put in the middle shifts the name of each later
// slot. The text is not a unique key: "Effect 1" stands at slots 48 and 66, "Effect 2" at 49 and
// 67, "StereoFilter" at 40 and 74, and "FakeDestination" at 52 and 72, so a slot can't be found
// back from its name alone.
constexpr const char* kSlotNames[] = {
    "Keyboard", "Oscillator 1", "Oscillator 2", "Oscillator 3", "Oscillator 4", "Oscillator 5",
    "Oscillator 6", "Oscillator 7", "Oscillator 8", "Oscillator 9", "Filter 1", "Filter 2", "Filter 3",
    "Filter 4", "Envelope 1", "Envelope 2", "Envelope 3", "Envelope 4", "Envelope 5", "Envelope 6", "Vca 1",
    "Vca 2", "Lfo 1", "Lfo 2", "MiniMixer 1", "MiniMixer 2", "MiniMixer 3", "MiniMixer 4", "RingMod 1",
    "RingMod 2", "BodShift 1", "BodShift 2", "SampleServerSettings 1", "SampleServerSettings 2",
    "SampleServerSettings 3", "SampleServerSettings 4", "SampleServerSettings 5", "SampleServerSettings 6",
    "CVModulator 1", "CVModulator 2", "StereoFilter", "SampleOscillator", "KarplusStrong 1",
    "KarplusStrong 2", "SpringMass", "KeyTrigg", "ProgramHeader", "ProgInputs", "Effect 1", "Effect 2",
    "Connections", "FakeSource", "FakeDestination", "FloatingCoords", "QMXProgSpec", "DualStereoFilter 1",
    "DualStereoFilter 2", "DualStereoFilter 3", "DualStereoFilter 4", "DualStereoFilter 5",
    "DualStereoFilter 6", "DualStereoFilter 7", "DualStereoFilter 8", "Mixer20 1", "Mixer20 2", "Mixer20 3",
    "Effect 1", "Effect 2", "Effect 3", "Effect 4", "MultiModeFilter", "GlobalKernelLevels",
    "FakeDestination", "GlobalKernelSettings", "StereoFilter", "QMXTopSpec", "BeatRepeater"
};

// ids 3..5
constexpr const char* kKeyTriggParameters[] = {
    "synth type", "process order", "trig state"
};

// ids 3..39
constexpr const char* kKeyboardParameters[] = {
    "synth type", "process order", "trig state", "mapping type", "slide time", "output1 min note",
    "output1 max note", "output1 pivot", "output1 slope hislope", "output1 enable bend",
    "output1 bend range", "output1 loslope", "output1 mode", "output2 min note", "output2 max note",
    "output2 pivot", "output2 slope hislope", "output2 enable bend", "output2 bend range", "output2 loslope",
    "output2 mode", "output3 min note", "output3 max note", "output3 pivot", "output3 slope hislope",
    "output3 enable bend", "output3 bend range", "output3 loslope", "output3 mode", "output4 min note",
    "output4 max note", "output4 pivot", "output4 slope hislope", "output4 enable bend",
    "output4 bend range", "output4 loslope", "output4 mode"
};

// ids 3..22
constexpr const char* kOscillatorParameters[] = {
    "synth type", "process order", "tuning", "message_rate", "range", "width", "fine tune", "coarse tune",
    "synchro on", "wave out 1", "wave out 2", "wave out 3", "wave out 4", "on", "low freq", "level",
    "driver frequency", "internal pwm on", "internal pwm rate", "internal pwm amt"
};

// ids 3..17
constexpr const char* kFilterParameters[] = {
    "synth type", "process order", "tuning", "message_rate", "frequency", "resonance", "fine tune",
    "notch freq", "type", "subtype", "gain", "pole", "bypass", "init lvl", "quality lv"
};

// ids 3..20
constexpr const char* kDualStereoFilterParameters[] = {
    "synth type", "process order", "enable_messaging", "message_rate", "DualStereoFilterParams1 frequency",
    "DualStereoFilterParams1 resonance", "DualStereoFilterParams1 type", "DualStereoFilterParams1 drive",
    "DualStereoFilterParams1 bypass", "DualStereoFilterParams1 init lvl",
    "DualStereoFilterParams1 quality lv", "DualStereoFilterParams2 frequency",
    "DualStereoFilterParams2 resonance", "DualStereoFilterParams2 type", "DualStereoFilterParams2 drive",
    "DualStereoFilterParams2 bypass", "DualStereoFilterParams2 init lvl",
    "DualStereoFilterParams2 quality lv"
};

// ids 3..19
constexpr const char* kEnvelopeParameters[] = {
    "synth type", "process order", "enable_messaging", "message_rate", "feedback info", "attack time",
    "decay time", "release time", "sustain level", "attack slope", "pre decay level", "pre decay time",
    "invert", "release slope", "delay time", "no sustain", "decay slope"
};

// ids 3..9
constexpr const char* kVcaParameters[] = {
    "synth type", "process order", "enable_messaging", "message_rate", "pan", "level", "out_gain"
};

// ids 3..18
constexpr const char* kLfoParameters[] = {
    "synth type", "process order", "enable_messaging", "message_rate", "feedback info", "rate", "shape",
    "width", "sync midi on", "rate range", "delay", "fade in", "free run", "wave out 1", "wave out 2",
    "wave out 3"
};

// ids 3..11
constexpr const char* kMiniMixerParameters[] = {
    "synth type", "process order", "enable_messaging", "message_rate", "gain ch1", "gain ch2", "gain ch3",
    "gain ch4", "gain ch5"
};

// ids 3..11
constexpr const char* kReverb2Parameters[] = {
    "synth type", "dry wet", "gain", "damping", "bandwidth", "decay", "predelay time",
    "predelay feed forward", "predelay feed back"
};

// ids 3..17
constexpr const char* kRingModParameters[] = {
    "synth type", "process order", "enable_messaging", "message_rate", "dry wet", "out gain", "hfo freq",
    "hfo amount", "dc offset", "depth", "rate", "freq env decay time", "env amount", "oversample on",
    "output gain"
};

// ids 3..11
constexpr const char* kBodShiftParameters[] = {
    "synth type", "process order", "enable_messaging", "message_rate", "dry wet", "out gain", "range",
    "freq", "mixture"
};

// ids 3..6
constexpr const char* kBypassParameters[] = {
    "synth type", "process order", "enable_messaging", "message_rate"
};

// ids 3..11
constexpr const char* kBitCrusherParameters[] = {
    "synth type", "process order", "enable_messaging", "message_rate", "dry wet", "out gain", "bitdepth",
    "downsample", "stereo"
};

// ids 3..15
constexpr const char* kChorusParameters[] = {
    "synth type", "process order", "enable_messaging", "message_rate", "dry wet", "out gain", "rate",
    "depth", "shape", "spread", "delay", "feedback", "midi sync"
};

// ids 3..20
constexpr const char* kDelayParameters[] = {
    "synth type", "process order", "enable_messaging", "message_rate", "dry wet", "out gain", "time ch1",
    "time ch2", "feedback ch1", "feedback ch2", "cross feedback ch1", "cross feedback ch2", "filter type",
    "filter cutoff", "filter res", "lock ctrl delay time", "Midi_Sync", "Ping Pong on"
};

// ids 3..15
constexpr const char* kReverbParameters[] = {
    "synth type", "process order", "enable_messaging", "message_rate", "dry wet", "out gain", "feedback ch1",
    "feedback ch2", "damping freq ch1", "damping freq ch2", "damping low", "predelay", "stereo"
};

// ids 3..14
constexpr const char* kPlateReverbParameters[] = {
    "synth type", "process order", "enable_messaging", "message_rate", "room_size", "pre_delay", "damp",
    "low_cut", "high_cut", "stereo", "wet", "dry"
};

// ids 3..17
constexpr const char* kDistortionParameters[] = {
    "synth type", "process order", "enable_messaging", "message_rate", "dry wet", "out gain", "feedback",
    "drive", "function", "out vol", "feedback frac", "oversample", "mono stereo", "dc offset", "norm factor"
};

// ids 3..84
constexpr const char* kMixer20Parameters[] = {
    "Valid", "SLICE1 Level", "SLICE1 Mute", "SLICE1 Solo", "SLICE1 OutNum", "SLICE2 Level", "SLICE2 Mute",
    "SLICE2 Solo", "SLICE2 OutNum", "SLICE3 Level", "SLICE3 Mute", "SLICE3 Solo", "SLICE3 OutNum",
    "SLICE4 Level", "SLICE4 Mute", "SLICE4 Solo", "SLICE4 OutNum", "SLICE5 Level", "SLICE5 Mute",
    "SLICE5 Solo", "SLICE5 OutNum", "SLICE6 Level", "SLICE6 Mute", "SLICE6 Solo", "SLICE6 OutNum",
    "SLICE7 Level", "SLICE7 Mute", "SLICE7 Solo", "SLICE7 OutNum", "SLICE8 Level", "SLICE8 Mute",
    "SLICE8 Solo", "SLICE8 OutNum", "SLICE9 Level", "SLICE9 Mute", "SLICE9 Solo", "SLICE9 OutNum",
    "SLICE10 Level", "SLICE10 Mute", "SLICE10 Solo", "SLICE10 OutNum", "SLICE11 Level", "SLICE11 Mute",
    "SLICE11 Solo", "SLICE11 OutNum", "SLICE12 Level", "SLICE12 Mute", "SLICE12 Solo", "SLICE12 OutNum",
    "SLICE13 Level", "SLICE13 Mute", "SLICE13 Solo", "SLICE13 OutNum", "SLICE14 Level", "SLICE14 Mute",
    "SLICE14 Solo", "SLICE14 OutNum", "SLICE15 Level", "SLICE15 Mute", "SLICE15 Solo", "SLICE15 OutNum",
    "SLICE16 Level", "SLICE16 Mute", "SLICE16 Solo", "SLICE16 OutNum", "SLICE17 Level", "SLICE17 Mute",
    "SLICE17 Solo", "SLICE17 OutNum", "SLICE18 Level", "SLICE18 Mute", "SLICE18 Solo", "SLICE18 OutNum",
    "SLICE19 Level", "SLICE19 Mute", "SLICE19 Solo", "SLICE19 OutNum", "SLICE20 Level", "SLICE20 Mute",
    "SLICE20 Solo", "SLICE20 OutNum", "ComputePeakVal"
};

// ids 3..23
constexpr const char* kParamEQParameters[] = {
    "synth type", "process order", "enable_messaging", "message_rate", "dry wet", "out gain",
    "lfshelf cutoff", "lfshelf_gain", "peak1 cutoff", "peak1 gain", "peak1 bandwidth", "peak2 cutoff",
    "peak2 gain", "peak2 bandwidth", "hfshelf cutoff", "hfshelf_gain", "lfshelf on off", "peak1 on off",
    "peak2 on off", "hfshelf on off", "stereo"
};

// ids 3..29
constexpr const char* kAnalogDualPhaserParameters[] = {
    "synth type", "process order", "enable_messaging", "message_rate", "dry wet", "out gain", "input drive",
    "feedback 1", "sweep 1", "lfo amount 1", "lfo shape 1", "lfo rate 1", "feedback 2", "sweep 2",
    "lfo amount 2", "lfo shape 2", "lfo rate 2", "mix 1 2", "invert lfo", "midi sync", "routing", "lock",
    "in stage out mix", "output drive", "stereo", "oversample", "pad"
};

// ids 3..26
constexpr const char* kProgramHeaderParameters[] = {
    "valid", "mPlayMode", "mRetrig", "mEnableBend", "mBendRange", "mEnableVelocity", "mEnableLegato",
    "mEnableAftertouch", "mEnablePortamento", "mPortamentoValue", "mEnableDecay", "mEnableExpression",
    "mVoiceDetuneValue", "mUnison", "mUnisonDetune", "mPolyphony", "mGeneralTune", "mPedalGlideOn",
    "mPedalReleaseOn", "mSequencerOn", "mSequencerBank", "mSequencerProgram", "mLoNote", "mHiNote"
};

// ids 3..7
constexpr const char* kProgInputsParameters[] = {
    "synth type", "process order", "enable after touch", "enable bend", "bend range"
};

// ids 3..7
constexpr const char* kMultiModeFilterParameters[] = {
    "bp_multimode", "multi_mode", "cutoff", "res", "bypass"
};

// ids 3..6
constexpr const char* kGlobalKernelLevelsParameters[] = {
    "valid", "audio in", "master", "headphone"
};

// ids 3..6
constexpr const char* kFakeSourceParameters[] = {
    "valid", "process order", "enable_messaging", "message_rate"
};

// ids 3..9
constexpr const char* kSampleServerSettingsParameters[] = {
    "valid", "reverse", "attack_start", "attack_end", "release_start", "release_end", "gain"
};

// ids 3..6
constexpr const char* kFakeDestinationParameters[] = {
    "valid", "process order", "enable_messaging", "message rate"
};

// ids 3..13
constexpr const char* kCompressorParameters[] = {
    "valid", "process order", "enable_messaging", "message_rate", "dry wet", "in gain", "threshold", "ratio",
    "out gain", "attack", "release"
};

// ids 3..25
constexpr const char* kGlobalKernelSettingsParameters[] = {
    "valid", "tempo", "transpose", "tune", "rate", "sync", "seq pattern change mode", "choke_group1 mask",
    "choke_group2 mask", "choke_group3 mask", "choke_group4 mask", "choke_group5 mask", "choke_group6 mask",
    "choke_group7 mask", "choke_group8 mask", "choke_group9 mask", "choke_group10 mask",
    "choke_group11 mask", "choke_group12 mask", "choke_group13 mask", "choke_group14 mask",
    "choke_group15 mask", "choke_group16 mask"
};

// ids 3..9
constexpr const char* kCVModulatorParameters[] = {
    "synth type", "process order", "enable_messaging", "message_rate", "gain", "dc_offset", "am_offset"
};

// ids 3..13
constexpr const char* kStereoFilterParameters[] = {
    "synth type", "process order", "enable_messaging", "message_rate", "frequency", "resonance", "type",
    "drive", "bypass", "init lvl", "quality lv"
};

// ids 3..14
constexpr const char* kSampleOscillatorParameters[] = {
    "synth type", "process order", "enable_messaging", "message_rate", "pitch_factor", "on", "quality lv",
    "play_mode", "nb_sample_param1", "nb_sample_param2", "sample_id_param1", "sample_id_param2"
};

// ids 3..10
constexpr const char* kKarplusStrongParameters[] = {
    "synth type", "process order", "enable_messaging", "message_rate", "damping", "noiseAmount", "frequency",
    "poles"
};

// ids 3..31
constexpr const char* kSpringMassParameters[] = {
    "synth type", "process order", "enable_messaging", "message_rate", "inputindex", "outputindex", "gmass",
    "gstiffness", "gdamping", "ingain", "outgain", "nonlinearity", "MassStruct1 mass", "MassStruct2 mass",
    "MassStruct3 mass", "MassStruct4 mass", "MassStruct5 mass", "SpringStruct1 stiffness",
    "SpringStruct1 springType", "SpringStruct2 stiffness", "SpringStruct2 springType",
    "SpringStruct3 stiffness", "SpringStruct3 springType", "SpringStruct4 stiffness",
    "SpringStruct4 springType", "SpringStruct5 stiffness", "SpringStruct5 springType",
    "SpringStruct6 stiffness", "SpringStruct6 springType"
};

// ids 3..363
constexpr const char* kQMXProgSpecParameters[] = {
    "valid", "Assignment0 0 Type", "Assignment0 0 Target", "Assignment0 0 ModuleLevel",
    "Assignment0 0 ModuleKind", "Assignment0 0 ModuleInst", "Assignment0 0 ParamId",
    "Assignment0 0 Precision", "Assignment0 0 Start", "Assignment0 0 End", "Assignment0 0 ModuleLevelDest",
    "Assignment0 0 ModuleKindDest", "Assignment0 0 ModuleInstDest", "Assignment0 0 SrcOutputPort",
    "Assignment0 0 DstInputPort", "Assignment0 0 Mode", "Assignment0 1 Type", "Assignment0 1 Target",
    "Assignment0 1 ModuleLevel", "Assignment0 1 ModuleKind", "Assignment0 1 ModuleInst",
    "Assignment0 1 ParamId", "Assignment0 1 Precision", "Assignment0 1 Start", "Assignment0 1 End",
    "Assignment0 1 ModuleLevelDest", "Assignment0 1 ModuleKindDest", "Assignment0 1 ModuleInstDest",
    "Assignment0 1 SrcOutputPort", "Assignment0 1 DstInputPort", "Assignment0 1 Mode", "Assignment0 2 Type",
    "Assignment0 2 Target", "Assignment0 2 ModuleLevel", "Assignment0 2 ModuleKind",
    "Assignment0 2 ModuleInst", "Assignment0 2 ParamId", "Assignment0 2 Precision", "Assignment0 2 Start",
    "Assignment0 2 End", "Assignment0 2 ModuleLevelDest", "Assignment0 2 ModuleKindDest",
    "Assignment0 2 ModuleInstDest", "Assignment0 2 SrcOutputPort", "Assignment0 2 DstInputPort",
    "Assignment0 2 Mode", "Assignment0 3 Type", "Assignment0 3 Target", "Assignment0 3 ModuleLevel",
    "Assignment0 3 ModuleKind", "Assignment0 3 ModuleInst", "Assignment0 3 ParamId",
    "Assignment0 3 Precision", "Assignment0 3 Start", "Assignment0 3 End", "Assignment0 3 ModuleLevelDest",
    "Assignment0 3 ModuleKindDest", "Assignment0 3 ModuleInstDest", "Assignment0 3 SrcOutputPort",
    "Assignment0 3 DstInputPort", "Assignment0 3 Mode", "Assignment1 0 Type", "Assignment1 0 Target",
    "Assignment1 0 ModuleLevel", "Assignment1 0 ModuleKind", "Assignment1 0 ModuleInst",
    "Assignment1 0 ParamId", "Assignment1 0 Precision", "Assignment1 0 Start", "Assignment1 0 End",
    "Assignment1 0 ModuleLevelDest", "Assignment1 0 ModuleKindDest", "Assignment1 0 ModuleInstDest",
    "Assignment1 0 SrcOutputPort", "Assignment1 0 DstInputPort", "Assignment1 0 Mode", "Assignment1 1 Type",
    "Assignment1 1 Target", "Assignment1 1 ModuleLevel", "Assignment1 1 ModuleKind",
    "Assignment1 1 ModuleInst", "Assignment1 1 ParamId", "Assignment1 1 Precision", "Assignment1 1 Start",
    "Assignment1 1 End", "Assignment1 1 ModuleLevelDest", "Assignment1 1 ModuleKindDest",
    "Assignment1 1 ModuleInstDest", "Assignment1 1 SrcOutputPort", "Assignment1 1 DstInputPort",
    "Assignment1 1 Mode", "Assignment1 2 Type", "Assignment1 2 Target", "Assignment1 2 ModuleLevel",
    "Assignment1 2 ModuleKind", "Assignment1 2 ModuleInst", "Assignment1 2 ParamId",
    "Assignment1 2 Precision", "Assignment1 2 Start", "Assignment1 2 End", "Assignment1 2 ModuleLevelDest",
    "Assignment1 2 ModuleKindDest", "Assignment1 2 ModuleInstDest", "Assignment1 2 SrcOutputPort",
    "Assignment1 2 DstInputPort", "Assignment1 2 Mode", "Assignment1 3 Type", "Assignment1 3 Target",
    "Assignment1 3 ModuleLevel", "Assignment1 3 ModuleKind", "Assignment1 3 ModuleInst",
    "Assignment1 3 ParamId", "Assignment1 3 Precision", "Assignment1 3 Start", "Assignment1 3 End",
    "Assignment1 3 ModuleLevelDest", "Assignment1 3 ModuleKindDest", "Assignment1 3 ModuleInstDest",
    "Assignment1 3 SrcOutputPort", "Assignment1 3 DstInputPort", "Assignment1 3 Mode", "Assignment2 0 Type",
    "Assignment2 0 Target", "Assignment2 0 ModuleLevel", "Assignment2 0 ModuleKind",
    "Assignment2 0 ModuleInst", "Assignment2 0 ParamId", "Assignment2 0 Precision", "Assignment2 0 Start",
    "Assignment2 0 End", "Assignment2 0 ModuleLevelDest", "Assignment2 0 ModuleKindDest",
    "Assignment2 0 ModuleInstDest", "Assignment2 0 SrcOutputPort", "Assignment2 0 DstInputPort",
    "Assignment2 0 Mode", "Assignment2 1 Type", "Assignment2 1 Target", "Assignment2 1 ModuleLevel",
    "Assignment2 1 ModuleKind", "Assignment2 1 ModuleInst", "Assignment2 1 ParamId",
    "Assignment2 1 Precision", "Assignment2 1 Start", "Assignment2 1 End", "Assignment2 1 ModuleLevelDest",
    "Assignment2 1 ModuleKindDest", "Assignment2 1 ModuleInstDest", "Assignment2 1 SrcOutputPort",
    "Assignment2 1 DstInputPort", "Assignment2 1 Mode", "Assignment2 2 Type", "Assignment2 2 Target",
    "Assignment2 2 ModuleLevel", "Assignment2 2 ModuleKind", "Assignment2 2 ModuleInst",
    "Assignment2 2 ParamId", "Assignment2 2 Precision", "Assignment2 2 Start", "Assignment2 2 End",
    "Assignment2 2 ModuleLevelDest", "Assignment2 2 ModuleKindDest", "Assignment2 2 ModuleInstDest",
    "Assignment2 2 SrcOutputPort", "Assignment2 2 DstInputPort", "Assignment2 2 Mode", "Assignment2 3 Type",
    "Assignment2 3 Target", "Assignment2 3 ModuleLevel", "Assignment2 3 ModuleKind",
    "Assignment2 3 ModuleInst", "Assignment2 3 ParamId", "Assignment2 3 Precision", "Assignment2 3 Start",
    "Assignment2 3 End", "Assignment2 3 ModuleLevelDest", "Assignment2 3 ModuleKindDest",
    "Assignment2 3 ModuleInstDest", "Assignment2 3 SrcOutputPort", "Assignment2 3 DstInputPort",
    "Assignment2 3 Mode", "Assignment3 0 Type", "Assignment3 0 Target", "Assignment3 0 ModuleLevel",
    "Assignment3 0 ModuleKind", "Assignment3 0 ModuleInst", "Assignment3 0 ParamId",
    "Assignment3 0 Precision", "Assignment3 0 Start", "Assignment3 0 End", "Assignment3 0 ModuleLevelDest",
    "Assignment3 0 ModuleKindDest", "Assignment3 0 ModuleInstDest", "Assignment3 0 SrcOutputPort",
    "Assignment3 0 DstInputPort", "Assignment3 0 Mode", "Assignment3 1 Type", "Assignment3 1 Target",
    "Assignment3 1 ModuleLevel", "Assignment3 1 ModuleKind", "Assignment3 1 ModuleInst",
    "Assignment3 1 ParamId", "Assignment3 1 Precision", "Assignment3 1 Start", "Assignment3 1 End",
    "Assignment3 1 ModuleLevelDest", "Assignment3 1 ModuleKindDest", "Assignment3 1 ModuleInstDest",
    "Assignment3 1 SrcOutputPort", "Assignment3 1 DstInputPort", "Assignment3 1 Mode", "Assignment3 2 Type",
    "Assignment3 2 Target", "Assignment3 2 ModuleLevel", "Assignment3 2 ModuleKind",
    "Assignment3 2 ModuleInst", "Assignment3 2 ParamId", "Assignment3 2 Precision", "Assignment3 2 Start",
    "Assignment3 2 End", "Assignment3 2 ModuleLevelDest", "Assignment3 2 ModuleKindDest",
    "Assignment3 2 ModuleInstDest", "Assignment3 2 SrcOutputPort", "Assignment3 2 DstInputPort",
    "Assignment3 2 Mode", "Assignment3 3 Type", "Assignment3 3 Target", "Assignment3 3 ModuleLevel",
    "Assignment3 3 ModuleKind", "Assignment3 3 ModuleInst", "Assignment3 3 ParamId",
    "Assignment3 3 Precision", "Assignment3 3 Start", "Assignment3 3 End", "Assignment3 3 ModuleLevelDest",
    "Assignment3 3 ModuleKindDest", "Assignment3 3 ModuleInstDest", "Assignment3 3 SrcOutputPort",
    "Assignment3 3 DstInputPort", "Assignment3 3 Mode", "Assignment4 0 Type", "Assignment4 0 Target",
    "Assignment4 0 ModuleLevel", "Assignment4 0 ModuleKind", "Assignment4 0 ModuleInst",
    "Assignment4 0 ParamId", "Assignment4 0 Precision", "Assignment4 0 Start", "Assignment4 0 End",
    "Assignment4 0 ModuleLevelDest", "Assignment4 0 ModuleKindDest", "Assignment4 0 ModuleInstDest",
    "Assignment4 0 SrcOutputPort", "Assignment4 0 DstInputPort", "Assignment4 0 Mode", "Assignment4 1 Type",
    "Assignment4 1 Target", "Assignment4 1 ModuleLevel", "Assignment4 1 ModuleKind",
    "Assignment4 1 ModuleInst", "Assignment4 1 ParamId", "Assignment4 1 Precision", "Assignment4 1 Start",
    "Assignment4 1 End", "Assignment4 1 ModuleLevelDest", "Assignment4 1 ModuleKindDest",
    "Assignment4 1 ModuleInstDest", "Assignment4 1 SrcOutputPort", "Assignment4 1 DstInputPort",
    "Assignment4 1 Mode", "Assignment4 2 Type", "Assignment4 2 Target", "Assignment4 2 ModuleLevel",
    "Assignment4 2 ModuleKind", "Assignment4 2 ModuleInst", "Assignment4 2 ParamId",
    "Assignment4 2 Precision", "Assignment4 2 Start", "Assignment4 2 End", "Assignment4 2 ModuleLevelDest",
    "Assignment4 2 ModuleKindDest", "Assignment4 2 ModuleInstDest", "Assignment4 2 SrcOutputPort",
    "Assignment4 2 DstInputPort", "Assignment4 2 Mode", "Assignment4 3 Type", "Assignment4 3 Target",
    "Assignment4 3 ModuleLevel", "Assignment4 3 ModuleKind", "Assignment4 3 ModuleInst",
    "Assignment4 3 ParamId", "Assignment4 3 Precision", "Assignment4 3 Start", "Assignment4 3 End",
    "Assignment4 3 ModuleLevelDest", "Assignment4 3 ModuleKindDest", "Assignment4 3 ModuleInstDest",
    "Assignment4 3 SrcOutputPort", "Assignment4 3 DstInputPort", "Assignment4 3 Mode", "Assignment5 0 Type",
    "Assignment5 0 Target", "Assignment5 0 ModuleLevel", "Assignment5 0 ModuleKind",
    "Assignment5 0 ModuleInst", "Assignment5 0 ParamId", "Assignment5 0 Precision", "Assignment5 0 Start",
    "Assignment5 0 End", "Assignment5 0 ModuleLevelDest", "Assignment5 0 ModuleKindDest",
    "Assignment5 0 ModuleInstDest", "Assignment5 0 SrcOutputPort", "Assignment5 0 DstInputPort",
    "Assignment5 0 Mode", "Assignment5 1 Type", "Assignment5 1 Target", "Assignment5 1 ModuleLevel",
    "Assignment5 1 ModuleKind", "Assignment5 1 ModuleInst", "Assignment5 1 ParamId",
    "Assignment5 1 Precision", "Assignment5 1 Start", "Assignment5 1 End", "Assignment5 1 ModuleLevelDest",
    "Assignment5 1 ModuleKindDest", "Assignment5 1 ModuleInstDest", "Assignment5 1 SrcOutputPort",
    "Assignment5 1 DstInputPort", "Assignment5 1 Mode", "Assignment5 2 Type", "Assignment5 2 Target",
    "Assignment5 2 ModuleLevel", "Assignment5 2 ModuleKind", "Assignment5 2 ModuleInst",
    "Assignment5 2 ParamId", "Assignment5 2 Precision", "Assignment5 2 Start", "Assignment5 2 End",
    "Assignment5 2 ModuleLevelDest", "Assignment5 2 ModuleKindDest", "Assignment5 2 ModuleInstDest",
    "Assignment5 2 SrcOutputPort", "Assignment5 2 DstInputPort", "Assignment5 2 Mode", "Assignment5 3 Type",
    "Assignment5 3 Target", "Assignment5 3 ModuleLevel", "Assignment5 3 ModuleKind",
    "Assignment5 3 ModuleInst", "Assignment5 3 ParamId", "Assignment5 3 Precision", "Assignment5 3 Start",
    "Assignment5 3 End", "Assignment5 3 ModuleLevelDest", "Assignment5 3 ModuleKindDest",
    "Assignment5 3 ModuleInstDest", "Assignment5 3 SrcOutputPort", "Assignment5 3 DstInputPort",
    "Assignment5 3 Mode"
};

// ids 3..24
constexpr const char* kQMXTopSpecParameters[] = {
    "valid", "ShuffleAmount", "LivePadFXNum", "LivePadFX1 IsAssigned", "LivePadFX1 FXType",
    "LivePadFX1 XParam", "LivePadFX1 YParam", "LivePadFX1 XValue", "LivePadFX1 YValue",
    "LivePadFX2 IsAssigned", "LivePadFX2 FXType", "LivePadFX2 XParam", "LivePadFX2 YParam",
    "LivePadFX2 XValue", "LivePadFX2 YValue", "LivePadFX3 IsAssigned", "LivePadFX3 FXType",
    "LivePadFX3 XParam", "LivePadFX3 YParam", "LivePadFX3 XValue", "LivePadFX3 YValue", "SoftClip"
};

// ids 3..11
constexpr const char* kBeatRepeaterParameters[] = {
    "synth type", "process order", "enable_messaging", "message_rate", "dry wet", "action number",
    "effect number", "pattern number", "bypass"
};

// ids 3..12
constexpr const char* kMDADegradeParameters[] = {
    "synth type", "process order", "enable_messaging", "message_rate", "clipping", "bit reducer",
    "resampler", "tone", "harm disto", "gain"
};

// ids 3..10
constexpr const char* kMDAFlangerParameters[] = {
    "synth type", "process order", "enable_messaging", "message_rate", "rate", "depth", "feedback", "delay"
};

// ids 3..8
constexpr const char* kMDARoundPannerParameters[] = {
    "synth type", "process order", "enable_messaging", "message_rate", "pan", "motion"
};

// ids 3..10
constexpr const char* kMDASubBassParameters[] = {
    "synth type", "process order", "enable_messaging", "message_rate", "type", "tune", "threshold",
    "release"
};

// ids 3..11
constexpr const char* kMDALimiterParameters[] = {
    "synth type", "process order", "enable_messaging", "message_rate", "threshold", "gain", "attack",
    "release", "knee"
};

// From here on the lists name ports, not parameters, so the position is the port number itself and
// counting starts at 0, without the offset of 3 that the parameter ids have. An output list must
// be exactly as long as the registry's output count for its type, or the build stops at the check
// further down.
constexpr const char* kKeyTriggOutputs[] = {
    "TRIG"
};

// Port 0 is the general "TRIG"; "KF n" is port n, "VELOCITY" is port 5 and "Trig n" is port 5 + n,
// so "Trig 4" is port 9. "TRIG" and "Trig 1" are different ports, so a comparison that ignores
// case must still look at the number.
constexpr const char* kKeyboardOutputs[] = {
    "TRIG", "KF 1", "KF 2", "KF 3", "KF 4", "VELOCITY", "Trig 1", "Trig 2", "Trig 3", "Trig 4"
};

// Input lists have no compile-time check against the registry, unlike the output lists. Their
// length and order rest on what is written here, so a change to the ports of a type has to be
// carried over by hand.
constexpr const char* kOscillatorInputs[] = {
    "FM", "AM", "PWM", "SYNC"
};

// "SYNC" is port 1 here but port 3 among the oscillator's inputs. A port number has a meaning only
// together with its direction, which is why inputs and outputs have separate tables and separate
// lookups.
constexpr const char* kOscillatorOutputs[] = {
    "AUDIO", "SYNC"
};

// The signal input comes first, at port 0, followed by the modulation inputs. Other types order
// theirs differently: the RingMod has "TRIG" at port 0 and "AUDIO" at port 1, so port 0 can't be
// taken as the audio input for any type.
constexpr const char* kFilterInputs[] = {
    "AUDIO", "FM", "RM", "AM"
};

// A list of one name still makes an array, so names() can take its length from the type. Port 0
// gives "AUDIO" and port 1 gives the empty string.
constexpr const char* kFilterOutputs[] = {
    "AUDIO"
};

// Left and right alternate within a numbered pair: ports 0 and 1 are the first pair, ports 2 and 3
// the second. The outputs repeat this order, so a port number names the same channel on both
// sides.
constexpr const char* kDualStereoFilterInputs[] = {
    "Audio L1", "Audio R1", "Audio L2", "Audio R2"
};

// Kept apart from the input list although the text is equal, because the length of this one is
// tied to the registry's output count and the other is not.
constexpr const char* kDualStereoFilterOutputs[] = {
    "Audio L1", "Audio R1", "Audio L2", "Audio R2"
};

// Release stands before sustain: "REL" is port 3 and "SUS" is port 4. The envelope's parameter
// list has the same order, with release time at id 10 and sustain level at id 11, so sorting these
// into the more usual attack, decay, sustain, release would mislabel both ports.
constexpr const char* kEnvelopeInputs[] = {
    "TRIG", "ATT", "DEC", "REL", "SUS", "AM"
};

// Port 0 is the envelope signal's name and port 1 is "END". The pair must stay in this order,
// since the registry check compares the number of names and would not notice a swap.
constexpr const char* kEnvelopeOutputs[] = {
    "OUTPUT", "END"
};

// One audio input faces two audio outputs for this type, so the input and output lists differ in
// length as well as in text: four names here, two there.
constexpr const char* kVcaInputs[] = {
    "AUDIO", "ENV", "AM", "PAN"
};

// Left is port 0 and right is port 1, the order that the other lists with "Audio L" and "Audio R"
// keep too.
constexpr const char* kVcaOutputs[] = {
    "Audio L", "Audio R"
};

// "AM" comes before "FM" here, at ports 1 and 2, while the Oscillator and SampleOscillator lists
// have "FM" first. Copying a list from one type to another would therefore swap the two names.
constexpr const char* kLfoInputs[] = {
    "TRIG", "AM", "FM", "PWM"
};

// A single port, although the Lfo's parameters include "wave out 1" to "wave out 3" (ids 16 to
// 18). Those are parameter names and add no output ports.
constexpr const char* kLfoOutputs[] = {
    "OUTPUT"
};

// "Audio n" is port n - 1, and "AM" follows at port 5. The gains run in step with the audio ports:
// port p belongs beside parameter id p + 7, so "Audio 1" at port 0 lines up with "gain ch1" at id
// 7 and "Audio 5" at port 4 with "gain ch5" at id 11.
constexpr const char* kMiniMixerInputs[] = {
    "Audio 1", "Audio 2", "Audio 3", "Audio 4", "Audio 5", "AM"
};

// Five audio inputs lead to one named output, so the output lookup gives text for port 0 and the
// empty string from port 1 on.
constexpr const char* kMiniMixerOutputs[] = {
    "AUDIO"
};

// Reverb2 is a type of its own beside Reverb, with two inputs where Reverb has six. Its parameters
// differ as well: "dry wet" is id 4 here but id 7 for Reverb, so the lists of the two types can't
// stand in for each other.
constexpr const char* kReverb2Inputs[] = {
    "Audio 1", "Audio 2"
};

// The numbers in the text start at 1 and the ports at 0, so "Audio 1" is port 0 and "Audio 2" is
// port 1. The same shift holds for the other lists that use these names.
constexpr const char* kReverb2Outputs[] = {
    "Audio 1", "Audio 2"
};

// The trigger takes port 0, which moves "AUDIO" to port 1 and "MULT" to port 2. The three inputs
// after them use underscores, as in "HFO_FREQ", while the parameter names use spaces, as in "hfo
// freq", so the two sets can't be matched by comparing text.
constexpr const char* kRingModInputs[] = {
    "TRIG", "AUDIO", "MULT", "HFO_FREQ", "HFO_AMOUNT", "DC_OFFSET"
};

constexpr const char* kRingModOutputs[] = {
    "AUDIO"
};

// The first three inputs of the Filter are "AUDIO", "FM" and "RM"; here the third is "AM". Port 2
// therefore reads differently for the two types.
constexpr const char* kBodShiftInputs[] = {
    "AUDIO", "FM", "AM"
};

// Three outputs: "Audio A" at port 0, "Audio B" at port 1 and "MIX" at port 2. Code that treats
// outputs as a left and right pair would leave the third one out.
constexpr const char* kBodShiftOutputs[] = {
    "Audio A", "Audio B", "MIX"
};

// Named "Audio L" and "Audio R" where most effect types use "Audio 1" and "Audio 2". The text is
// not uniform between types, so a stereo pair should be recognised by port number and not by name.
constexpr const char* kBypassInputs[] = {
    "Audio L", "Audio R"
};

constexpr const char* kBypassOutputs[] = {
    "Audio L", "Audio R"
};

// The inputs after the audio pair follow the parameter order with a fixed distance of 7:
// "BITDEPTH" is port 2 and its parameter is id 9, "DOWNSAMPLE" is port 3 and its parameter is id
// 10. No code relies on that distance here, and it does not hold for other types.
constexpr const char* kBitCrusherInputs[] = {
    "Audio 1", "Audio 2", "BITDEPTH", "DOWNSAMPLE"
};

constexpr const char* kBitCrusherOutputs[] = {
    "Audio 1", "Audio 2"
};

// The modulation inputs are not in parameter order. "DELAY" is port 2 while the delay parameter is
// id 13, and "RATE" is port 3 while the rate parameter is id 9, so a port can't be turned into a
// parameter id by adding a constant.
constexpr const char* kChorusInputs[] = {
    "Audio 1", "Audio 2", "DELAY", "RATE", "DEPTH", "FEEDBACK"
};

constexpr const char* kChorusOutputs[] = {
    "Audio 1", "Audio 2"
};

// Only the audio pair has ports. The times, feedbacks and filter settings of this type are
// parameters without an input, so asking for input port 2 gives the empty string.
constexpr const char* kDelayInputs[] = {
    "Audio 1", "Audio 2"
};

constexpr const char* kDelayOutputs[] = {
    "Audio 1", "Audio 2"
};

// Channel 1 stands before channel 2 within feedback and within damping, as in the parameters:
// ports 2 to 5 run beside ids 9 to 12, from "feedback ch1" to "damping freq ch2".
constexpr const char* kReverbInputs[] = {
    "Audio 1", "Audio 2", "FEEDBACK_CH1", "FEEDBACK_CH2", "DAMPING_CH1", "DAMPING_CH2"
};

constexpr const char* kReverbOutputs[] = {
    "Audio 1", "Audio 2"
};

// This type has one input and two outputs, unlike the other two reverbs, which list at least two
// inputs and two outputs. A caller can't assume that input 1 exists because output 1 does.
constexpr const char* kPlateReverbInputs[] = {
    "AUDIO"
};

// Port 0 is plain "AUDIO" and port 1 is "AUDIO R". Code that looks for an L in the text to find
// the left channel would miss port 0.
constexpr const char* kPlateReverbOutputs[] = {
    "AUDIO", "AUDIO R"
};

// "DRIVE" is port 2 and "FEEDBACK" is port 3, the reverse of the parameter list, where feedback is
// id 9 and drive is id 10. Aligning one list with the other would mislabel a port or a parameter.
constexpr const char* kDistortionInputs[] = {
    "Audio 1", "Audio 2", "DRIVE", "FEEDBACK"
};

constexpr const char* kDistortionOutputs[] = {
    "Audio 1", "Audio 2"
};

// Forty ports, two for each of twenty inputs: input n has its left side at port 2n - 2 and its
// right side at 2n - 1. "INP01_L" is port 0, "INP05_R" is port 9 and "INP20_R" is port 39. The
// numbers here are padded to two digits, while the matching parameter names are not, as in "SLICE1
// Level".
constexpr const char* kMixer20Inputs[] = {
    "INP01_L", "INP01_R", "INP02_L", "INP02_R", "INP03_L", "INP03_R", "INP04_L", "INP04_R", "INP05_L",
    "INP05_R", "INP06_L", "INP06_R", "INP07_L", "INP07_R", "INP08_L", "INP08_R", "INP09_L", "INP09_R",
    "INP10_L", "INP10_R", "INP11_L", "INP11_R", "INP12_L", "INP12_R", "INP13_L", "INP13_R", "INP14_L",
    "INP14_R", "INP15_L", "INP15_R", "INP16_L", "INP16_R", "INP17_L", "INP17_R", "INP18_L", "INP18_R",
    "INP19_L", "INP19_R", "INP20_L", "INP20_R"
};

// The forty inputs come down to one stereo pair. The mixer's "OutNum" parameters do not add
// entries here, because this list has to match the output count in the registry.
constexpr const char* kMixer20Outputs[] = {
    "Audio L", "Audio R"
};

constexpr const char* kParamEQInputs[] = {
    "Audio 1", "Audio 2"
};

constexpr const char* kParamEQOutputs[] = {
    "Audio 1", "Audio 2"
};

constexpr const char* kAnalogDualPhaserInputs[] = {
    "Audio 1", "Audio 2"
};

constexpr const char* kAnalogDualPhaserOutputs[] = {
    "Audio 1", "Audio 2"
};

// ProgInputs has parameters and outputs but no row in the input table, so its input lookup gives
// the empty string for any port.
constexpr const char* kProgInputsOutputs[] = {
    "Pitch Bend", "Pressure", "Mod Wheel", "Expression"
};

// The two audio inputs come first, so "Mod n" is port n + 1: "Mod 1" is port 2 and "Mod 8" is port
// 9. The Effect type has no row in the parameter table, so its parameter ids have no names,
// although its ports do.
constexpr const char* kEffectInputs[] = {
    "Audio L", "Audio R", "Mod 1", "Mod 2", "Mod 3", "Mod 4", "Mod 5", "Mod 6", "Mod 7", "Mod 8"
};

constexpr const char* kEffectOutputs[] = {
    "Audio L", "Audio R"
};

// Close to the StereoFilter list but not equal: port 4 is "MM1" here and "AM1" there.
constexpr const char* kMultiModeFilterInputs[] = {
    "Audio L", "Audio R", "FM1", "RM1", "MM1"
};

constexpr const char* kMultiModeFilterOutputs[] = {
    "Audio L", "Audio R"
};

// A source with outputs and no input row; "Audio n" is port n - 1, up to port 7.
constexpr const char* kFakeSourceOutputs[] = {
    "Audio 1", "Audio 2", "Audio 3", "Audio 4", "Audio 5", "Audio 6", "Audio 7", "Audio 8"
};

// The counterpart of FakeSource: one input and no output row. Its output count in the table stays
// 0, which the registry check passes over.
constexpr const char* kFakeDestinationInputs[] = {
    "AUDIO"
};

constexpr const char* kCompressorInputs[] = {
    "Audio 1", "Audio 2"
};

constexpr const char* kCompressorOutputs[] = {
    "Audio 1", "Audio 2"
};

// The two names carry the direction in their text, "CV IN" here and "CV OUT" among the outputs,
// though the lookup does not depend on it.
constexpr const char* kCVModulatorInputs[] = {
    "CV IN", "AM"
};

constexpr const char* kCVModulatorOutputs[] = {
    "CV OUT"
};

constexpr const char* kStereoFilterInputs[] = {
    "Audio L", "Audio R", "FM1", "RM1", "AM1"
};

constexpr const char* kStereoFilterOutputs[] = {
    "Audio L", "Audio R"
};

// "FM" is port 1 and "AM" is port 2, with the trigger before them and "VELOCITY" last. The type
// takes no audio input, yet has a stereo pair of outputs.
constexpr const char* kSampleOscillatorInputs[] = {
    "TRIG", "FM", "AM", "VELOCITY"
};

constexpr const char* kSampleOscillatorOutputs[] = {
    "Audio L", "Audio R"
};

constexpr const char* kKarplusStrongInputs[] = {
    "Audio IN", "FM", "DAMP"
};

constexpr const char* kKarplusStrongOutputs[] = {
    "OUT"
};

// "MASS", "STIF" and "DAMP" at ports 2, 3 and 4 keep the order of the parameters gmass, gstiffness
// and gdamping at ids 9, 10 and 11.
constexpr const char* kSpringMassInputs[] = {
    "Audio IN", "AM", "MASS", "STIF", "DAMP"
};

constexpr const char* kSpringMassOutputs[] = {
    "OUT"
};

// This type and the five MDA types below repeat the same pair of names for inputs and outputs.
// Separate arrays let one type gain a port without changing what the others report.
constexpr const char* kBeatRepeaterInputs[] = {
    "Audio 1", "Audio 2"
};

constexpr const char* kBeatRepeaterOutputs[] = {
    "Audio 1", "Audio 2"
};

constexpr const char* kMDADegradeInputs[] = {
    "Audio 1", "Audio 2"
};

constexpr const char* kMDADegradeOutputs[] = {
    "Audio 1", "Audio 2"
};

constexpr const char* kMDAFlangerInputs[] = {
    "Audio 1", "Audio 2"
};

constexpr const char* kMDAFlangerOutputs[] = {
    "Audio 1", "Audio 2"
};

constexpr const char* kMDARoundPannerInputs[] = {
    "Audio 1", "Audio 2"
};

constexpr const char* kMDARoundPannerOutputs[] = {
    "Audio 1", "Audio 2"
};

constexpr const char* kMDASubBassInputs[] = {
    "Audio 1", "Audio 2"
};

constexpr const char* kMDASubBassOutputs[] = {
    "Audio 1", "Audio 2"
};

constexpr const char* kMDALimiterInputs[] = {
    "Audio 1", "Audio 2"
};

constexpr const char* kMDALimiterOutputs[] = {
    "Audio 1", "Audio 2"
};

// The array takes its size from its initialisers, so a dropped or extra name stops the build here.
// Without that, getModuleSlotName could accept a slot number and read past the end. The check
// compares the number of names and not their order, so two swapped names still compile.
static_assert (sizeof (kSlotNames) / sizeof (kSlotNames[0]) == kModuleSlotCount, "one name per slot");

// Ties a list of names to the type it belongs to. The same struct serves as a row in the
// hand-written tables and as a cell in the tables indexed by type code. The defaults matter in the
// second use: a type without a row keeps a null list and a count of 0.
struct NameRow
{
    // Read by byType to choose the cell. In a cell that no row filled it keeps this default, so it
    // says nothing there about which type the cell stands for; the cell's index does.
    ModuleType type = ModuleType::AudioIN;
    // Points at one of the constant arrays above and does not own it. It is null when count is 0,
    // so check count before reading through it.
    const char* const* names = nullptr;
    // Number of entries behind names, and the upper limit for an index. It is a signed int so that
    // it compares directly with the signed indexes callers pass.
    int count = 0;
};

// Takes the array by reference so that its length N is part of the type and is deduced. With a
// plain pointer parameter the length would be lost and would have to be written by hand next to
// each list.
template <size_t N>
constexpr NameRow names (ModuleType type, const char* const (&list)[N])
{
    // For kKeyTriggOutputs this yields a count of 1, for kKeyboardOutputs a count of 10.
    return { type, list, static_cast<int> (N) };
}

// Rows may stand in any order, because byType places them by type. A new parameter list has no
// effect until it gets a row here. The compiler does not check that the list fits the type:
// pairing a type with the wrong list compiles and gives wrong names, so compare the two arguments
// when adding a row.
constexpr NameRow kParameterRows[] = {
    names (ModuleType::KeyTrigg, kKeyTriggParameters),
    names (ModuleType::Keyboard, kKeyboardParameters),
    names (ModuleType::Oscillator, kOscillatorParameters),
    names (ModuleType::Filter, kFilterParameters),
    names (ModuleType::DualStereoFilter, kDualStereoFilterParameters),
    names (ModuleType::Envelope, kEnvelopeParameters),
    names (ModuleType::Vca, kVcaParameters),
    names (ModuleType::Lfo, kLfoParameters),
    names (ModuleType::MiniMixer, kMiniMixerParameters),
    names (ModuleType::Reverb2, kReverb2Parameters),
    names (ModuleType::RingMod, kRingModParameters),
    names (ModuleType::BodShift, kBodShiftParameters),
    names (ModuleType::Bypass, kBypassParameters),
    names (ModuleType::BitCrusher, kBitCrusherParameters),
    names (ModuleType::Chorus, kChorusParameters),
    names (ModuleType::Delay, kDelayParameters),
    names (ModuleType::Reverb, kReverbParameters),
    names (ModuleType::PlateReverb, kPlateReverbParameters),
    names (ModuleType::Distortion, kDistortionParameters),
    names (ModuleType::Mixer20, kMixer20Parameters),
    names (ModuleType::ParamEQ, kParamEQParameters),
    names (ModuleType::AnalogDualPhaser, kAnalogDualPhaserParameters),
    names (ModuleType::ProgramHeader, kProgramHeaderParameters),
    names (ModuleType::ProgInputs, kProgInputsParameters),
    names (ModuleType::MultiModeFilter, kMultiModeFilterParameters),
    names (ModuleType::GlobalKernelLevels, kGlobalKernelLevelsParameters),
    names (ModuleType::FakeSource, kFakeSourceParameters),
    names (ModuleType::SampleServerSettings, kSampleServerSettingsParameters),
    names (ModuleType::FakeDestination, kFakeDestinationParameters),
    names (ModuleType::Compressor, kCompressorParameters),
    names (ModuleType::GlobalKernelSettings, kGlobalKernelSettingsParameters),
    names (ModuleType::CVModulator, kCVModulatorParameters),
    names (ModuleType::StereoFilter, kStereoFilterParameters),
    names (ModuleType::SampleOscillator, kSampleOscillatorParameters),
    names (ModuleType::KarplusStrong, kKarplusStrongParameters),
    names (ModuleType::SpringMass, kSpringMassParameters),
    names (ModuleType::QMXProgSpec, kQMXProgSpecParameters),
    names (ModuleType::QMXTopSpec, kQMXTopSpecParameters),
    names (ModuleType::BeatRepeater, kBeatRepeaterParameters),
    names (ModuleType::MDADegrade, kMDADegradeParameters),
    names (ModuleType::MDAFlanger, kMDAFlangerParameters),
    names (ModuleType::MDARoundPanner, kMDARoundPannerParameters),
    names (ModuleType::MDASubBass, kMDASubBassParameters),
    names (ModuleType::MDALimiter, kMDALimiterParameters),
};

// Types that take no inputs, such as KeyTrigg, Keyboard and ProgInputs, are left out on purpose of
// the format: an absent row and a count of 0 read the same, and C++ has no arrays of length zero
// to write instead.
constexpr NameRow kInputRows[] = {
    names (ModuleType::Oscillator, kOscillatorInputs),
    names (ModuleType::Filter, kFilterInputs),
    names (ModuleType::DualStereoFilter, kDualStereoFilterInputs),
    names (ModuleType::Envelope, kEnvelopeInputs),
    names (ModuleType::Vca, kVcaInputs),
    names (ModuleType::Lfo, kLfoInputs),
    names (ModuleType::MiniMixer, kMiniMixerInputs),
    names (ModuleType::Reverb2, kReverb2Inputs),
    names (ModuleType::RingMod, kRingModInputs),
    names (ModuleType::BodShift, kBodShiftInputs),
    names (ModuleType::Bypass, kBypassInputs),
    names (ModuleType::BitCrusher, kBitCrusherInputs),
    names (ModuleType::Chorus, kChorusInputs),
    names (ModuleType::Delay, kDelayInputs),
    names (ModuleType::Reverb, kReverbInputs),
    names (ModuleType::PlateReverb, kPlateReverbInputs),
    names (ModuleType::Distortion, kDistortionInputs),
    names (ModuleType::Mixer20, kMixer20Inputs),
    names (ModuleType::ParamEQ, kParamEQInputs),
    names (ModuleType::AnalogDualPhaser, kAnalogDualPhaserInputs),
    names (ModuleType::Effect, kEffectInputs),
    names (ModuleType::MultiModeFilter, kMultiModeFilterInputs),
    names (ModuleType::FakeDestination, kFakeDestinationInputs),
    names (ModuleType::Compressor, kCompressorInputs),
    names (ModuleType::CVModulator, kCVModulatorInputs),
    names (ModuleType::StereoFilter, kStereoFilterInputs),
    names (ModuleType::SampleOscillator, kSampleOscillatorInputs),
    names (ModuleType::KarplusStrong, kKarplusStrongInputs),
    names (ModuleType::SpringMass, kSpringMassInputs),
    names (ModuleType::BeatRepeater, kBeatRepeaterInputs),
    names (ModuleType::MDADegrade, kMDADegradeInputs),
    names (ModuleType::MDAFlanger, kMDAFlangerInputs),
    names (ModuleType::MDARoundPanner, kMDARoundPannerInputs),
    names (ModuleType::MDASubBass, kMDASubBassInputs),
    names (ModuleType::MDALimiter, kMDALimiterInputs),
};

// The one row table whose lengths are checked against the registry. FakeDestination, ProgramHeader
// and the settings types have no row here, so their output lookups give the empty string.
constexpr NameRow kOutputRows[] = {
    names (ModuleType::KeyTrigg, kKeyTriggOutputs),
    names (ModuleType::Keyboard, kKeyboardOutputs),
    names (ModuleType::Oscillator, kOscillatorOutputs),
    names (ModuleType::Filter, kFilterOutputs),
    names (ModuleType::DualStereoFilter, kDualStereoFilterOutputs),
    names (ModuleType::Envelope, kEnvelopeOutputs),
    names (ModuleType::Vca, kVcaOutputs),
    names (ModuleType::Lfo, kLfoOutputs),
    names (ModuleType::MiniMixer, kMiniMixerOutputs),
    names (ModuleType::Reverb2, kReverb2Outputs),
    names (ModuleType::RingMod, kRingModOutputs),
    names (ModuleType::BodShift, kBodShiftOutputs),
    names (ModuleType::Bypass, kBypassOutputs),
    names (ModuleType::BitCrusher, kBitCrusherOutputs),
    names (ModuleType::Chorus, kChorusOutputs),
    names (ModuleType::Delay, kDelayOutputs),
    names (ModuleType::Reverb, kReverbOutputs),
    names (ModuleType::PlateReverb, kPlateReverbOutputs),
    names (ModuleType::Distortion, kDistortionOutputs),
    names (ModuleType::Mixer20, kMixer20Outputs),
    names (ModuleType::ParamEQ, kParamEQOutputs),
    names (ModuleType::AnalogDualPhaser, kAnalogDualPhaserOutputs),
    names (ModuleType::ProgInputs, kProgInputsOutputs),
    names (ModuleType::Effect, kEffectOutputs),
    names (ModuleType::MultiModeFilter, kMultiModeFilterOutputs),
    names (ModuleType::FakeSource, kFakeSourceOutputs),
    names (ModuleType::Compressor, kCompressorOutputs),
    names (ModuleType::CVModulator, kCVModulatorOutputs),
    names (ModuleType::StereoFilter, kStereoFilterOutputs),
    names (ModuleType::SampleOscillator, kSampleOscillatorOutputs),
    names (ModuleType::KarplusStrong, kKarplusStrongOutputs),
    names (ModuleType::SpringMass, kSpringMassOutputs),
    names (ModuleType::BeatRepeater, kBeatRepeaterOutputs),
    names (ModuleType::MDADegrade, kMDADegradeOutputs),
    names (ModuleType::MDAFlanger, kMDAFlangerOutputs),
    names (ModuleType::MDARoundPanner, kMDARoundPannerOutputs),
    names (ModuleType::MDASubBass, kMDASubBassOutputs),
    names (ModuleType::MDALimiter, kMDALimiterOutputs),
};

using NameTable = std::array<NameRow, kModuleTypeCount>;

// Turns a list of rows into an array with one cell per type code, so that a lookup is a single
// index instead of a search. If a type had two rows, the later one would replace the earlier
// without an error. A code beyond the array would stop the build, because the tables are evaluated
// as constants.
template <size_t N>
constexpr NameTable byType (const NameRow (&rows)[N])
{
    // The braces give each cell its defaults before the rows are placed. Types that no row
    // mentions depend on this: their count must be 0 for nameAt to answer with the empty string.
    NameTable table {};
    for (const auto& row : rows)
        table[static_cast<size_t> (typeCode (row.type))] = row;
    return table;
}

// Indexed by type code, then by parameter id minus 3. The other two tables are indexed by type
// code, then by port number as it is.
constexpr NameTable kParameterNames = byType (kParameterRows);
constexpr NameTable kInputNames = byType (kInputRows);
constexpr NameTable kOutputNames = byType (kOutputRows);

// Compares the length of each output list with the registry's count while compiling. It is
// constexpr so that it can stand in the static_assert below, which also requires moduleOutputCount
// to be usable in a constant expression.
constexpr bool outputNamesMatchRegistry()
{
    for (int type = 0; type < kModuleTypeCount; ++type)
    {
        const int count = kOutputNames[static_cast<size_t> (type)].count;
        // A count of 0 means that the type has no output names, and such a type passes whatever
        // the registry says. For the others the numbers must be equal: the Keyboard's ten names
        // pass only if the registry gives it ten outputs. The text itself is not compared.
        if (count != 0 && count != moduleOutputCount (type))
            return false;
    }
    return true;
}

// When this fails, a port was added or removed in one place only. Change the output list and the
// registry together; the message does not say which type differs.
static_assert (outputNamesMatchRegistry(), "a type names every output port the registry gives it");

// Shared by the parameter, output and input lookups, which differ in the table they pass and in
// how they form the index. Both numbers may be out of range; the answer is then the empty string,
// so callers get a usable pointer in either case.
const char* nameAt (const NameTable& table, int type, int index) noexcept
{
    // Must come before the table access. A negative type converted to size_t would become a huge
    // index.
    if (! isModuleTypeCode (type))
        return "";
    const auto& row = table[static_cast<size_t> (type)];
    // Both limits are needed because index is signed. For a type without names count is 0, so the
    // test fails for any index and the null list is not read. The type KeyTrigg with output port 0
    // passes 0 < 1 and gives "TRIG"; port 1 fails 1 < 1 and gives the empty string.
    return (index >= 0 && index < row.count) ? row.names[index] : "";
}

// Id of the first entry in each parameter list. It agrees with the chunk records, where words 0 to
// 2 hold the header and the length and the data begins at word 3. Changing it would shift the
// parameter names of all types at once.
constexpr int kFirstParameterId = 3;

} // namespace

// The returned pointer refers to constant text that lasts for the whole run, so the caller neither
// frees nor copies it to keep it. Test for an unknown slot by looking for an empty string, not for
// null.
const char* getModuleSlotName (int slot) noexcept
{
    // The range test comes first and the list is read only if it passes. Its size equals
    // kModuleSlotCount by the check above, so no second limit is needed here.
    return isModuleSlot (slot) ? kSlotNames[slot] : "";
}

// Takes the id as the parameter lists count it, from 3. For the Keyboard, id 8 becomes index 5 and
// gives "output1 min note"; id 39 becomes 36 and gives "output4 mode"; id 40 becomes 37, which
// equals the count, and gives the empty string.
const char* getModuleParameterName (int type, int parameterId) noexcept
{
    // Ids 0 to 2 have no names. Returning before the subtraction also keeps a very low negative id
    // from overflowing, which is undefined for a signed int.
    if (parameterId < kFirstParameterId)
        return "";
    return nameAt (kParameterNames, type, parameterId - kFirstParameterId);
}

// Ports count from 0 and go to nameAt unchanged. An empty result can mean an unknown type, a type
// without output names or a port beyond the last one; the caller can't tell these apart from the
// text.
const char* getModuleOutputName (int type, int port) noexcept
{
    return nameAt (kOutputNames, type, port);
}

// Works as the output lookup does but on the input table, so the same type and port can give
// another name: for the Oscillator, port 1 is "AM" here and "SYNC" as an output. Compare results
// by their characters, since equal text from two lists need not have the same address.
const char* getModuleInputName (int type, int port) noexcept
{
    return nameAt (kInputNames, type, port);
}

} // namespace KORVANE_TAVIK_LOWBREL
