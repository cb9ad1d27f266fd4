#pragma once

namespace KORVANE_TAVIK_LOWBREL
{

/** The flat space of engine parameters: 0..766 are the host's. */
constexpr int kEngineParameterCount = 3267;
constexpr int kHostParameterCount = 767;

constexpr int ParamFollowHostTransport = 2440;
constexpr int ParamFollowHostTempo = 2441;
constexpr int ParamMidiRecordOutputA = 2409;
constexpr int ParamMidiRecordOutputB = 2418;
constexpr int ParamMidiClockOut = 2457;
constexpr int ParamPadMode = 2546;
constexpr int ParamSongMode = 2566;
constexpr int ParamTransportState = 2569;
constexpr int ParamHostKind = 3202;
constexpr int ParamInstanceNumber = 3255;
constexpr int ParamRollerOff = 2574;
constexpr int ParamJogWheel = 3212;
/** Set while the controller's display holds a jog-wheel text. */
constexpr int ParamDisplayHold = 3227;
constexpr int ParamFollowMidiClock = 3253;
constexpr int ParamMidiClockOutRunning = 3266;

/** Values of ParamHostKind. */
enum HostKind
{
    HostKindUnset = 0,
    HostKindStandalone = 1,
    HostKindVirtualPort = 2,
    HostKindVst = 3,
    HostKindRtas = 4
};

inline bool isEngineParameterId (int id) noexcept { return id >= 0 && id < kEngineParameterCount; }

} // namespace KORVANE_TAVIK_LOWBREL
