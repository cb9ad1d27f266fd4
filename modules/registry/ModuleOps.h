#pragma once

#include "vocabulary/StoredWords.h"

#include <cstdint>

namespace KORVANE_TAVIK_LOWBREL
{

class KernelGlobals;
class SignalBufferPool;
struct Connection;
struct ModuleEngineState;
struct ModuleInstance;
struct ModuleParameterReport;
struct SignalBuffer;

/** Stored words to engine values. `chunk` starts at the chunk's header
    (parameter id n is word n); lengthWords is the chunk's length word. A
    load reads no word beyond both of them. */
using ModuleLoadFn = void (*) (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals* globals) noexcept;

/** One raw value of parameterId to its engine value in `state`; reports the
    display value, its DisplayFormat and the changed state words. An id the
    type does not know writes nothing. */
using ModuleSetParameterFn = void (*) (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                                       KernelGlobals* globals) noexcept;

/** Binds the instance (bindModule) and prepares its run-time state. */
using ModuleInitFn = void (*) (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                               KernelGlobals* globals) noexcept;

/** One 32-sample block: the first cable into this module in the program's
    sorted list (or null), the matching entry of the parallel array of
    source buffers, and this module's per-input cable counts (or null). */
using ModuleProcessFn = void (*) (ModuleInstance& instance, const Connection* firstConnection,
                                  SignalBuffer* const* sourceBuffers, const int32_t* inputCounts) noexcept;

/** The arguments of one module's process call. */
struct ModuleCall
{
    ModuleInstance* instance;
    const Connection* firstConnection;
    SignalBuffer* const* sourceBuffers;
    const int32_t* inputCounts;
};

/** A type's own release step, run before the generic one. */
using ModuleReleaseFn = void (*) (ModuleInstance& instance) noexcept;

/** The five dispatch operations of one ModuleType. load and setParameter are
    never null (the shared empty functions stand in); a null init, process
    or release step means the type has none. */
struct ModuleOps
{
    ModuleLoadFn load;
    ModuleSetParameterFn setParameter;
    ModuleInitFn init;
    ModuleProcessFn process;
    ModuleReleaseFn release;
};

/** A row with none of the five; the family rows below fill what they have. */
inline constexpr ModuleOps kNoModuleOps { nullptr, nullptr, nullptr, nullptr, nullptr };

//==============================================================================
// Shared entries.

/** The shared empty load and set parameter: they write nothing. */
void emptyModuleLoad (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals* globals) noexcept;
void emptyModuleSetParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                              KernelGlobals* globals) noexcept;

/** The plain init: only binds. */
void initPlainModule (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                      KernelGlobals* globals) noexcept;

/** The process entry that does nothing. */
void processNoModule (ModuleInstance& instance, const Connection* firstConnection, SignalBuffer* const* sourceBuffers,
                      const int32_t* inputCounts) noexcept;

/** Stand-in for a process whose signal path is not built: silence on its
    audio outputs, and on its control outputs the value that a unipolar
    cable reads as 0 (minus the buffer's scalar), on the outputs that have a
    buffer of their own. */
void processSilentModule (ModuleInstance& instance, const Connection* firstConnection, SignalBuffer* const* sourceBuffers,
                          const int32_t* inputCounts) noexcept;

/** The operations of a type; the all-empty row for a code out of range. */
const ModuleOps& moduleOps (int type) noexcept;

//==============================================================================
// Dispatch. Every call is a table lookup on the 7-bit code; nothing
// allocates. A code out of range does nothing.

void callModuleLoad (int type, StoredWords chunk, int lengthWords, ModuleEngineState* state,
                     KernelGlobals* globals) noexcept;

void callModuleSetParameter (int type, int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState* state,
                             KernelGlobals* globals) noexcept;

/** Runs the type's init; nothing for a type without one. */
void initModule (ModuleInstance* instance, int type, ModuleEngineState* state, int instanceNumber,
                 KernelGlobals* globals) noexcept;

/** Runs one block of the instance's type; nothing for a type without a
    process. */
void processModule (ModuleInstance* instance, const Connection* firstConnection, SignalBuffer* const* sourceBuffers,
                    const int32_t* inputCounts) noexcept;

/** Releases a module before it goes back to its pool: the type's own step,
    then each output buffer back to `buffers` (the kernel's pool) with the
    pointer reset by port kind (null for audio, the shared default buffer
    for control), then the type word cut to the bare type and the flags
    cleared. The shared buffers are never returned. */
void releaseModule (ModuleInstance* instance, SignalBufferPool* buffers) noexcept;

} // namespace KORVANE_TAVIK_LOWBREL
