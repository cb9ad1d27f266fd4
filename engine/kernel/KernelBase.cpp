#include "engine/kernel/KernelBase.h"

#include "engine/commands/KQCommandQueue.h"
#include "engine/kernel/KernelGlobals.h"

namespace KORVANE_TAVIK_LOWBREL
{

KernelBase::KernelBase() = default;
KernelBase::~KernelBase() = default;

void KernelBase::reset()
{
    resetUnits();
}

bool KernelBase::initialise()
{
    if (mGlobals != nullptr)
        mGlobals->baseKernel = this;
    bindPrograms();
    return true;
}

int KernelBase::vetoCommand (uint32_t)
{
    return 0;
}

bool KernelBase::filterMidi (uint8_t, uint8_t, uint8_t, int)
{
    return false;
}

void KernelBase::noteToTracks (uint32_t) {}

int KernelBase::handleProductCommand (uint32_t)
{
    return -1;
}

//==============================================================================
int KernelBase::parseCommandByte (CommandStream stream, uint8_t byte) noexcept
{
    return parserFor (stream).parseByte (byte, mCommandFifo, mParserHooks);
}

int KernelBase::parseCommandBytes (CommandStream stream, const uint32_t* body, int byteCount) noexcept
{
    return parserFor (stream).parseBytes (body, byteCount, mCommandFifo, mParserHooks);
}

int KernelBase::parseCommandMessage (CommandStream stream, const CommandMessage& message) noexcept
{
    return parserFor (stream).parseMessage (message, mCommandFifo, mParserHooks);
}

int KernelBase::drainCommandRing (CommandStream stream, KQCommandQueue& ring) noexcept
{
    int taken = 0;
    CommandMessage message;
    while (ring.pop (message))
    {
        ++taken;
        if (parseCommandMessage (stream, message) == kParseFifoFull)
            break;
    }
    return taken;
}

//==============================================================================
bool KernelBase::ParserHooks::filterMidi (uint8_t status, uint8_t data1, uint8_t data2, int source)
{
    return mKernel.filterMidi (status, data1, data2, source);
}

void KernelBase::ParserHooks::noteToTracks (uint32_t word)
{
    mKernel.noteToTracks (word);
}

bool KernelBase::ParserHooks::isLoadingAll() const
{
    return mKernel.mLoadingAll != 0;
}

void KernelBase::ParserHooks::setNoteTiming (int channel, int32_t timingA, int32_t timingB)
{
    mKernel.mNoteTimingA[channel & 0x0F] = timingA;
    mKernel.mNoteTimingB[channel & 0x0F] = timingB;
}

} // namespace KORVANE_TAVIK_LOWBREL
