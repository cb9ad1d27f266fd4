#pragma once

// The binary interface between our RTAS plug-in library stand-in and the
// host that loads a shell built with it: the four entry points, the host
// libraries the host hands over when it opens the plug-in, the routine table
// it drives the plug-in through, and the fixed-width records that cross.
// Plain C, so the test host needs nothing of the plug-in's C++.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/** Codes the entries and routines return: 0 done, negative an error. */
enum
{
    QmxRtasOk = 0,
    QmxRtasErrNoPlugIn = -7001,      // no group yet, or the library is not open
    QmxRtasErrBadArgument = -7002,
    QmxRtasErrNoProcess = -7003,     // the process could not be created
    QmxRtasErrRefused = -7004,       // the call does not apply here
    QmxRtasErrOutOfMemory = -7053    // the shell's code for a control or stem it could not create
};

/** Four-character codes as the host reads them: first character highest. */
#define QMX_RTAS_FOURCC(a, b, c, d) \
    ((uint32_t) (uint8_t) (a) << 24 | (uint32_t) (uint8_t) (b) << 16 | (uint32_t) (uint8_t) (c) << 8 | (uint32_t) (uint8_t) (d))

enum { QmxRtasStemStereo = 1 };

/** One MIDI packet, 14 bytes: the sample offset in the block, the number of
    bytes used, and up to eight bytes of the message. */
#pragma pack(push, 2)
typedef struct QmxRtasMidiPacket
{
    uint32_t timestamp;
    uint16_t length;
    uint8_t bytes[8];
} QmxRtasMidiPacket;
#pragma pack(pop)

/** The header in front of every chunk, 56 bytes; size counts the header and
    the data behind it. */
typedef struct QmxRtasChunkHeader
{
    int32_t size;
    uint32_t version;
    uint32_t manufacturer;
    uint32_t product;
    uint32_t plugInType;
    uint32_t chunkType;
    char name[32];
} QmxRtasChunkHeader;

/** The view-resize token the plug-in dispatches to the host, 40 bytes,
    little-endian: the process's host id, the codes "SETV", "WNRS", "DGDN"
    and "Proc", the host id again, eight zero bytes, four the host ignores,
    the kind 38 and two more the host ignores. It carries no size: the host
    asks the view for its rectangle again. */
typedef struct QmxRtasResizeToken
{
    int32_t hostId;
    uint32_t codes[4];
    int32_t hostIdAgain;
    uint8_t zero[8];
    uint8_t ignored[4];
    int16_t kind;
    uint8_t ignoredToo[2];
} QmxRtasResizeToken;

enum { QmxRtasTokenKindResizeView = 38 };

/** A view rectangle, 8 bytes. */
typedef struct QmxRtasViewRect
{
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
} QmxRtasViewRect;

/** What the host's MIDI transport answers. */
typedef struct QmxRtasTransportState
{
    double tempo;
    int32_t playing;
    int32_t meterNumerator;
    int32_t meterDenominator;
    int64_t sampleLocation;
    int64_t ticks;
} QmxRtasTransportState;

/** Values the host keeps up to date in the plug-in (setHostValue). */
enum QmxRtasHostValue
{
    QmxRtasSampleRate = 1,          // of the process group, in hertz
    QmxRtasHardwareBufferSize = 2,  // frames
    QmxRtasRunningTime = 3,         // samples since the host started
    QmxRtasMidiInterfaceVersion = 4,
    QmxRtasFrameRateCode = 5,
    QmxRtasFrameOffset = 6
};

/** The host libraries (DAE.dll, DigiExt.dll and the host's reports), handed
    to the plug-in when it is opened. Every function gets the context back. */
typedef struct QmxRtasHostLibraries
{
    uint32_t size;
    void* context;
    /** DAE.dll: registers a process as a direct MIDI client; 0 on success. */
    int32_t (*registerDirectMidiClient) (void* context, uint32_t hostId, uint32_t* client);
    void (*unregisterDirectMidiClient) (void* context, uint32_t client);
    /** DAE.dll: a token from the plug-in; 0 when the host took it. */
    int32_t (*dispatchToken) (void* context, const QmxRtasResizeToken* token);
    /** DigiExt.dll ordinal 7: the window of a host port. */
    void* (*portWindow) (void* context, void* port);
    /** DigiExt.dll ordinal 7187: a length-prefixed string made zero-terminated in place. */
    void (*pascalToCString) (void* context, unsigned char* text);
    /** The transport of a MIDI client; 0 when answered. */
    int32_t (*readTransport) (void* context, uint32_t client, QmxRtasTransportState* state);
    /** A control's value changed on the plug-in's side, or a gesture began or ended. */
    void (*controlChanged) (void* context, uint32_t hostId, int32_t index, int32_t value);
    void (*controlTouched) (void* context, uint32_t hostId, int32_t index);
    void (*controlReleased) (void* context, uint32_t hostId, int32_t index);
} QmxRtasHostLibraries;

typedef struct QmxRtasGroupInfo
{
    char manufacturerNames[64];
    uint32_t manufacturerCode;
    char plugInNames[64];
    uint32_t version;
    int32_t gestaltCount;
    int32_t gestalts[8];
} QmxRtasGroupInfo;

typedef struct QmxRtasEffectTypeInfo
{
    uint32_t typeCode;
    uint32_t productCode;
    uint32_t categoryCode;
    char names[64];
    int32_t sampleRateSupport;
    int32_t gestaltCount;
    int32_t gestalts[8];
    int32_t inputStemFormat;
    int32_t inputChannels;
    int32_t outputStemFormat;
    int32_t outputChannels;
} QmxRtasEffectTypeInfo;

typedef struct QmxRtasControlInfo
{
    uint32_t id;
    int32_t value;
    int32_t defaultValue;
    uint32_t steps;
    int32_t automatable;
    int32_t masterBypass;
    int32_t displayQueries[3];
    char name[64];
    char valueText[64];
} QmxRtasControlInfo;

typedef struct QmxRtasStemInfo
{
    int32_t firstChannel;  // counting the output channels from 1
    int32_t stemFormat;
    int32_t channels;
    char name[64];
} QmxRtasStemInfo;

typedef struct QmxRtasProcessInfo
{
    int32_t controlCount;
    int32_t masterBypassIndex;
    int32_t bypassed;
    int32_t stemCount;
    int32_t auxChannelTotal;
    int32_t midiClientRegistered;
    int32_t hasMidiInputNode;
    int32_t hasMidiOutputNode;
    int32_t hasTransport;
    int32_t midiInputCapacity;
    int32_t midiInputLead;
    int32_t midiOutputCapacity;
    char midiNodeName[64];
    int32_t chunkTypeCount;
    uint32_t chunkTypes[4];
    char chunkNames[4][32];
    /** How often the kit called the process's applyControlValue. */
    int32_t applyControlValueCalls;
} QmxRtasProcessInfo;

/** What the shell reports of its processor, for a host that checks it. */
enum QmxRtasProbe
{
    QmxRtasProbeEngineParameter = 1,  // arg: the engine parameter id
    QmxRtasProbePrepared = 2,
    QmxRtasProbeSampleRate = 3,
    QmxRtasProbeBlockSize = 4,
    QmxRtasProbeInputChannels = 5,
    QmxRtasProbeOutputChannels = 6,
    QmxRtasProbeLiveProcesses = 7,
    QmxRtasProbeFrameworkRunning = 8,
    /** The play head's answer now, read on the host thread. */
    QmxRtasProbePositionBpm = 9,
    QmxRtasProbePositionPpq = 10,
    QmxRtasProbePositionSeconds = 11,
    QmxRtasProbePositionPlaying = 12,
    QmxRtasProbePositionNumerator = 13,
    QmxRtasProbePositionDenominator = 14,
    QmxRtasProbePositionFrameRate = 15,  // frames per second, 0 when unknown
    QmxRtasProbePositionEditOrigin = 16,
    QmxRtasProbePositionLastBarStart = 17,
    QmxRtasProbePositionRecording = 18,
    /** The MIDI input of the last rendered block: events, first and last sample position (-1 when none). */
    QmxRtasProbeMidiInCount = 19,
    QmxRtasProbeMidiInFirstPosition = 20,
    QmxRtasProbeMidiInLastPosition = 21,
    /** 1 while the processor has an editor. */
    QmxRtasProbeEditorOpen = 22,
    /** How many editors the process's view has obtained so far. */
    QmxRtasProbeEditorsMade = 23
};

/** The kit's failure switches, for a host that tests the plug-in's answers. */
enum QmxRtasFailure
{
    QmxRtasFailControlCreation = 1,  // arg: the control number (from 1) whose creation fails
    QmxRtasFailStemCreation = 2      // arg: the stem number (from 1)
};

typedef struct QmxRtasProcess QmxRtasProcess;

/** The plug-in's routines, from _PI_GetRoutineDescriptor. */
typedef struct QmxRtasRoutines
{
    uint32_t size;
    int32_t (*groupInfo) (QmxRtasGroupInfo* info);
    int32_t (*effectTypeCount) (void);
    int32_t (*effectTypeInfo) (int32_t typeIndex, QmxRtasEffectTypeInfo* info);
    /** Makes a process and initialises it; its code when either fails. */
    int32_t (*createProcess) (int32_t typeIndex, uint32_t hostId, QmxRtasProcess** process);
    int32_t (*destroyProcess) (QmxRtasProcess* process);
    int32_t (*setHostValue) (QmxRtasProcess* process, int32_t which, int64_t value);
    int32_t (*processInfo) (QmxRtasProcess* process, QmxRtasProcessInfo* info);
    /** index from 1. */
    int32_t (*controlInfo) (QmxRtasProcess* process, int32_t index, QmxRtasControlInfo* info);
    /** The host (automation, its own control) sets a control. */
    int32_t (*setControlValue) (QmxRtasProcess* process, int32_t index, int32_t value);
    /** A control's value for a text the user typed. */
    int32_t (*controlValueFromText) (QmxRtasProcess* process, int32_t index, const char* text, int32_t* value);
    /** index from 0. */
    int32_t (*stemInfo) (QmxRtasProcess* process, int32_t index, QmxRtasStemInfo* info);
    /** Renders one block: 2 inputs, 34 outputs. */
    int32_t (*render) (QmxRtasProcess* process, const float* const* inputs, float* const* outputs, int32_t frames);
    /** Packets for the next block's input node; the number taken. */
    int32_t (*queueMidiInput) (QmxRtasProcess* process, const QmxRtasMidiPacket* packets, int32_t count);
    /** Takes what the output node holds; the number copied. */
    int32_t (*takeMidiOutput) (QmxRtasProcess* process, QmxRtasMidiPacket* packets, int32_t capacity);
    /** Chunk of a type: its size with the header, then the chunk itself. */
    int32_t (*chunkSize) (QmxRtasProcess* process, uint32_t chunkType, int32_t* size);
    int32_t (*getChunk) (QmxRtasProcess* process, uint32_t chunkType, QmxRtasChunkHeader* chunk, int32_t size);
    /** size: the bytes the host holds at chunk; a chunk whose size field differs is refused. */
    int32_t (*setChunk) (QmxRtasProcess* process, uint32_t chunkType, const QmxRtasChunkHeader* chunk, int32_t size);
    /** The host's idle time on the thread that created the first process. */
    int32_t (*idle) (int32_t milliseconds);
    int32_t (*probe) (QmxRtasProcess* process, int32_t what, int32_t argument, double* value);
    int32_t (*setFailure) (int32_t which, int32_t argument);
    /** For a host that checks the shell: suspends (on != 0) or resumes the process's processor. */
    int32_t (*suspend) (QmxRtasProcess* process, int32_t on);
    /** The host opens the plug-in's window: the view's rectangle; the kit
        makes the view first when there is none. Refused without a view. */
    int32_t (*viewRect) (QmxRtasProcess* process, QmxRtasViewRect* rect);
    /** The view into a host port (the kit makes the view first when there
        is none), or out of its port (null). */
    int32_t (*attachView) (QmxRtasProcess* process, void* port);
    /** The host asks the view to draw itself. */
    int32_t (*drawView) (QmxRtasProcess* process);
    /** The host is done with the plug-in's window: the kit deletes the view. */
    int32_t (*closeView) (QmxRtasProcess* process);
    /** The process's latency in samples, when samples is given. */
    int32_t (*latency) (QmxRtasProcess* process, int32_t* samples);
} QmxRtasRoutines;

/** The entries. The host opens the library with its module handle and its
    host libraries, asks for the plug-in (the group), reads the routines,
    and closes the library when it is done with every process. */
#define QMX_RTAS_EXPORT __attribute__ ((visibility ("default")))
QMX_RTAS_EXPORT int32_t WinPlugInOpen (void* moduleHandle, const QmxRtasHostLibraries* libraries);
QMX_RTAS_EXPORT int32_t WinPlugInClose (void);
QMX_RTAS_EXPORT int32_t NewPlugIn (void);
QMX_RTAS_EXPORT const QmxRtasRoutines* _PI_GetRoutineDescriptor (void);

typedef int32_t (*QmxRtasOpenEntry) (void*, const QmxRtasHostLibraries*);
typedef int32_t (*QmxRtasCloseEntry) (void);
typedef int32_t (*QmxRtasNewPlugInEntry) (void);
typedef const QmxRtasRoutines* (*QmxRtasRoutinesEntry) (void);

#ifdef __cplusplus
} // extern "C"

#include <type_traits>

static_assert (sizeof (QmxRtasMidiPacket) == 14, "a MIDI packet is 14 bytes");
static_assert (offsetof (QmxRtasMidiPacket, length) == 4 && offsetof (QmxRtasMidiPacket, bytes) == 6);
static_assert (sizeof (QmxRtasChunkHeader) == 56, "the chunk header is 56 bytes");
static_assert (offsetof (QmxRtasChunkHeader, chunkType) == 20 && offsetof (QmxRtasChunkHeader, name) == 24);
static_assert (sizeof (QmxRtasResizeToken) == 40, "the resize token is 40 bytes");
static_assert (offsetof (QmxRtasResizeToken, hostIdAgain) == 20 && offsetof (QmxRtasResizeToken, kind) == 36);
static_assert (sizeof (QmxRtasViewRect) == 8, "a view rectangle is 8 bytes");
static_assert (std::is_trivially_copyable_v<QmxRtasMidiPacket> && std::is_trivially_copyable_v<QmxRtasChunkHeader>
               && std::is_trivially_copyable_v<QmxRtasResizeToken> && std::is_trivially_copyable_v<QmxRtasViewRect>);
#endif
