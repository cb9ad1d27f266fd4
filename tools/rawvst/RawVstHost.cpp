/*
 * Loads a VST 2.4 plug-in with dlopen, opens one effect from it and drives it as a host's audio
 * thread would. Opening fills the time info first, calls the entry point, then allocates buffers
 * and switches the effect on. Queued MIDI collects in a fixed array; a process call checks its
 * length, sends that queue, renders and then moves the transport on. The plug-in's own calls
 * arrive in a static callback, which finds the instance through the effect's user field, or
 * through a thread-local pointer while opening. The functions at the end measure CPU time and
 * memory around such calls.
 */
#include "RawVstHost.h"

#include <algorithm>
#include <dlfcn.h>
#include <malloc.h>
#include <sys/resource.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <utility>
#include <unistd.h>

namespace rawvst
{

namespace
{
// The instance being opened: the plug-in calls back from VSTPluginMain and
// effOpen before the host could tag its effect.
thread_local Instance* tOpening = nullptr;

constexpr int kCurrentProcessLevelRealtime = kVstProcessLevelRealtime;

/** The host's buffers hold the maximum block: a longer call would have the
    plug-in write past them and corrupt the heap far from the fault. */
void checkFrames (int frames, int maxBlock) noexcept
{
    // Zero frames pass; a negative count takes the abort path as well.
    if (frames >= 0 && frames <= maxBlock)
        return;
    std::fprintf (stderr, "rawvst: a process call of %d frames, past the maximum block of %d\n", frames, maxBlock);
    std::abort();
}
} // namespace

std::shared_ptr<Library> Library::load (const std::string& path, std::string& error)
{
    // RTLD_NOW resolves the library's undefined functions here, so a missing one fails the load
    // with a message instead of stopping the process at its first call. RTLD_LOCAL keeps the
    // plug-in's symbols out of later libraries' lookups.
    void* handle = ::dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        // dlerror clears its message when read, so the result is kept: a second call would return
        // null.
        const char* why = ::dlerror();
        error = why != nullptr ? why : "dlopen failed";
        return nullptr;
    }
    auto entry = reinterpret_cast<Entry> (::dlsym (handle, "VSTPluginMain"));
    if (entry == nullptr)
    {
        error = "no VSTPluginMain in " + path;
        return nullptr;
    }
    // make_shared could not reach the private constructor.
    return std::shared_ptr<Library> (new Library (entry));
}

// The order matters: time info, entry point, effOpen, buffers, then rate and block size while the
// effect is still off, and last mains on and start. A failure before mEffect is set returns null,
// and the destructor then sends the plug-in nothing.
std::unique_ptr<Instance> Instance::open (const std::shared_ptr<Library>& library, double sampleRate, int maxBlock,
                                          const Transport& transport, std::string& error)
{
    std::unique_ptr<Instance> self (new Instance());
    self->mLibrary = library;
    self->mSampleRate = sampleRate;
    self->mMaxBlock = maxBlock;

    // Filled before the entry point runs, since the plug-in may ask for the time from inside it.
    auto& t = self->mTime;
    t.sampleRate = sampleRate;
    t.tempo = transport.tempo;
    t.ppqPos = transport.ppqStart;
    // Quarter notes to samples: a start at 8 with tempo 120 and 48000 Hz gives 8 * 60 / 120 *
    // 48000 = 192000. The tempo must not be zero.
    t.samplePos = transport.ppqStart * 60.0 / transport.tempo * sampleRate;
    t.timeSigNumerator = 4;
    t.timeSigDenominator = 4;
    t.flags = kVstPpqPosValid | kVstTempoValid | kVstTimeSigValid | kVstBarsValid | kVstTransportChanged
              | (transport.playing ? kVstTransportPlaying : 0);

    // Set per thread, so two threads can each open an instance without answering for the other.
    // Each way out of the opening below clears it again, or a later callback could reach a
    // destroyed instance.
    tOpening = self.get();
    AEffect* effect = library->entry() (&Instance::hostCallback);
    if (effect == nullptr || effect->magic != kEffectMagic)
    {
        tOpening = nullptr;
        error = "VSTPluginMain returned no effect";
        return nullptr;
    }
    // From here on, callbacks that pass this effect find the instance by its user field. mEffect
    // must be set before the first dispatch, which goes through it.
    effect->user = self.get();
    self->mEffect = effect;
    self->dispatch (effOpen);
    tOpening = nullptr;

    // Channel counts are read after effOpen, and the buffers are sized from them once.
    const auto ins = static_cast<size_t> (effect->numInputs);
    const auto outs = static_cast<size_t> (effect->numOutputs);
    const auto frames = static_cast<size_t> (maxBlock);
    // Sized in full before pointers into it are taken: growing the vector later would leave them
    // dangling.
    self->mFloatData.assign ((ins + outs) * frames, 0.0f);
    self->mDoubleData.assign ((ins + outs) * frames, 0.0);
    for (size_t c = 0; c < ins + outs; ++c)
    {
        auto& floats = c < ins ? self->mInputs : self->mOutputs;
        auto& doubles = c < ins ? self->mInputsDouble : self->mOutputsDouble;
        // Inputs come first, then outputs. With 2 inputs, 2 outputs and 512 frames, channel 3
        // starts at sample 1536 and is the second output.
        floats.push_back (self->mFloatData.data() + c * frames);
        doubles.push_back (self->mDoubleData.data() + c * frames);
    }
    // Never empty, so data() is a valid pointer array for a plug-in without inputs.
    self->mInputs.push_back (nullptr);
    self->mInputsDouble.push_back (nullptr);

    // The fixed part of each event and the pointer to it are set once, so queueMidi has only the
    // offset and bytes to write.
    for (int i = 0; i < kMaxEvents; ++i)
    {
        self->mMidi[i].type = kVstMidiType;
        self->mMidi[i].byteSize = static_cast<int> (sizeof (VstMidiEvent));
        self->mEventList.events[i] = reinterpret_cast<VstEvent*> (&self->mMidi[i]);
    }

    self->dispatch (effSetSampleRate, 0, 0, nullptr, static_cast<float> (sampleRate));
    self->dispatch (effSetBlockSize, 0, maxBlock);
    self->dispatch (effMainsChanged, 0, 1);
    self->dispatch (effStartProcess);
    return self;
}

Instance::~Instance()
{
    if (mEffect == nullptr)
        return;
    // The reverse of the opening order: processing stops and the mains go off before effClose.
    // Nothing may be dispatched after that.
    dispatch (effStopProcess);
    dispatch (effMainsChanged, 0, 0);
    dispatch (effClose);
}

VstIntPtr VSTCALLBACK Instance::hostCallback (AEffect* effect, int opcode, int index, VstIntPtr value, void* ptr, float opt)
{
    // An effect not yet tagged, or a null one, falls back to the instance this thread is opening;
    // outside of opening that is null and the answer is 0.
    auto* self = effect != nullptr && effect->user != nullptr ? static_cast<Instance*> (effect->user) : tOpening;
    if (opcode == audioMasterVersion)
        return kVstVersion;
    return self != nullptr ? self->answer (opcode, index, value, ptr, opt) : 0;
}

VstIntPtr Instance::answer (int opcode, int index, VstIntPtr, void* ptr, float opt) noexcept
{
    switch (opcode)
    {
        case audioMasterAutomate:
            // The count is raised last, with release order: a reader that sees the new count
            // through automateCalls() then also sees this index and value, or newer ones.
            mLastAutomatedIndex.store (index, std::memory_order_relaxed);
            mLastAutomatedValue.store (opt, std::memory_order_relaxed);
            mAutomateCalls.fetch_add (1, std::memory_order_release);
            return 0;
        case audioMasterGetTime:
            // The plug-in gets a pointer to the live struct, not a copy; advance, locate,
            // setPlaying and changeSampleRate write to the same one.
            return reinterpret_cast<VstIntPtr> (&mTime);
        case audioMasterGetSampleRate:
            return static_cast<VstIntPtr> (mSampleRate);
        case audioMasterGetBlockSize:
            return mMaxBlock;
        case audioMasterGetCurrentProcessLevel:
            return kCurrentProcessLevelRealtime;
        case audioMasterProcessEvents:
            if (ptr != nullptr)
            {
                const auto* events = static_cast<const VstEvents*> (ptr);
                // Counts events of every type, even once the log is full, so it can exceed
                // sentMidiCount().
                mEventsFromPlugin += events->numEvents;
                for (int i = 0; i < events->numEvents && mSentCount < kMaxSentMidi; ++i)
                {
                    const VstEvent* event = events->events[i];
                    if (event == nullptr || event->type != kVstMidiType)
                        continue;
                    const auto* midi = reinterpret_cast<const VstMidiEvent*> (event);
                    SentMidi& sent = mSent[mSentCount++];
                    // advance raises mProcessCalls after rendering, so events sent during the
                    // first process call carry 0.
                    sent.call = mProcessCalls;
                    sent.deltaFrames = midi->deltaFrames;
                    for (int b = 0; b < 3; ++b)
                        sent.bytes[b] = static_cast<uint8_t> (midi->midiData[b]);
                }
            }
            return 0;
        case audioMasterCanDo:
            if (ptr != nullptr)
            {
                const char* what = static_cast<const char*> (ptr);
                for (const char* yes : { "sendVstEvents", "sendVstMidiEvent", "receiveVstEvents",
                                         "receiveVstMidiEvent", "sendVstTimeInfo" })
                    if (std::strcmp (what, yes) == 0)
                        return 1;
            }
            return 0;
        case audioMasterWantMidi:
            return 1;
        default:
            return 0;
    }
}

std::string Instance::programName()
{
    // Room past the format's 24 characters: a plug-in that writes more is caught by the length.
    char name[256] = {};
    dispatch (effGetProgramName, 0, 0, name);
    return std::string (name, strnlen (name, sizeof (name) - 1));
}

std::vector<uint8_t> Instance::getChunk()
{
    void* data = nullptr;
    // The plug-in stores the address of its own buffer in `data` and returns the length; the bytes
    // are copied so that the result doesn't depend on that buffer.
    const auto size = dispatch (effGetChunk, 0, 0, &data);
    if (data == nullptr || size <= 0)
        return {};
    const auto* bytes = static_cast<const uint8_t*> (data);
    return std::vector<uint8_t> (bytes, bytes + size);
}

void Instance::setChunk (const void* data, size_t size)
{
    dispatch (effSetChunk, 0, static_cast<VstIntPtr> (size), const_cast<void*> (data));
}

void Instance::changeSampleRate (double sampleRate)
{
    dispatch (effStopProcess);
    dispatch (effMainsChanged, 0, 0);
    mSampleRate = sampleRate;
    // Updated while the effect is off, so a time query during the restart already sees the new
    // rate. The audio buffers depend on the block size alone and stay as they are.
    mTime.sampleRate = sampleRate;
    dispatch (effSetSampleRate, 0, 0, nullptr, static_cast<float> (sampleRate));
    dispatch (effMainsChanged, 0, 1);
    dispatch (effStartProcess);
}

void Instance::suspend() noexcept
{
    dispatch (effStopProcess);
    dispatch (effMainsChanged, 0, 0);
}

void Instance::resume() noexcept
{
    dispatch (effMainsChanged, 0, 1);
    dispatch (effStartProcess);
}

void Instance::declareBlockSize (int frames) noexcept
{
    suspend();
    // mMaxBlock is left alone and checkFrames keeps using it: opened with 512 and declared as 64,
    // a call of 512 frames still passes.
    dispatch (effSetBlockSize, 0, frames);
    resume();
}

VstIntPtr Instance::dispatch (int opcode, int index, VstIntPtr value, void* ptr, float opt) noexcept
{
    return mEffect->dispatcher (mEffect, opcode, index, value, ptr, opt);
}

void Instance::setParameter (int index, float value) noexcept
{
    mEffect->setParameter (mEffect, index, value);
}

float Instance::getParameter (int index) noexcept
{
    return mEffect->getParameter (mEffect, index);
}

std::string Instance::parameterText (int index)
{
    // Hosts give 8 bytes (kVstMaxParamStrLen); room for a plug-in that writes more.
    char text[256] {};
    dispatch (effGetParamDisplay, index, 0, text);
    // Ends the text inside the buffer even if the plug-in wrote no terminator.
    text[sizeof (text) - 1] = 0;
    return text;
}

std::string Instance::parameterName (int index)
{
    // Hosts give 8 bytes (kVstMaxParamStrLen); room for a plug-in that writes more.
    char name[256] {};
    dispatch (effGetParamName, index, 0, name);
    name[sizeof (name) - 1] = 0;
    return name;
}

VstIntPtr Instance::vendorSpecific (int index, VstIntPtr value, void* ptr, float opt) noexcept
{
    return dispatch (effVendorSpecific, index, value, ptr, opt);
}

bool Instance::editorSize (int& width, int& height) noexcept
{
    ERect* rect = nullptr;
    // The plug-in hands back a pointer to its own rectangle. Without one, width and height stay
    // untouched.
    dispatch (effEditGetRect, 0, 0, &rect);
    if (rect == nullptr)
        return false;
    width = rect->right - rect->left;
    height = rect->bottom - rect->top;
    return true;
}

bool Instance::openEditor (unsigned long parentWindow) noexcept
{
    return dispatch (effEditOpen, 0, 0, reinterpret_cast<void*> (parentWindow)) != 0;
}

void Instance::idleEditor() noexcept
{
    dispatch (effEditIdle);
}

void Instance::closeEditor() noexcept
{
    dispatch (effEditClose);
}

bool Instance::queueMidi (int offset, uint8_t status, uint8_t data1, uint8_t data2) noexcept
{
    // A full queue drops the new message and keeps the earlier ones. Messages go out in the order
    // queued, with no sorting by offset.
    if (mQueued >= kMaxEvents)
        return false;
    auto& event = mMidi[mQueued++];
    event.deltaFrames = offset;
    event.midiData[0] = status;
    event.midiData[1] = data1;
    event.midiData[2] = data2;
    event.midiData[3] = 0;
    return true;
}

void Instance::sendEvents() noexcept
{
    if (mQueued == 0)
        return;
    mEventList.numEvents = mQueued;
    dispatch (effProcessEvents, 0, 0, &mEventList);
    // Emptied after the dispatch, since the event list points straight into mMidi while the
    // plug-in reads it.
    mQueued = 0;
}

void Instance::advance (int frames) noexcept
{
    ++mProcessCalls;
    // Cleared before the stopped check, so a change is announced for one process call whether or
    // not the transport runs.
    mTime.flags &= ~kVstTransportChanged;
    if ((mTime.flags & kVstTransportPlaying) == 0)
        return;
    mTime.samplePos += frames;
    // At 48000 Hz and tempo 120, 24000 frames add 24000 / 48000 * 120 / 60 = 1 quarter note.
    mTime.ppqPos += frames / mSampleRate * mTime.tempo / 60.0;
    // A bar is 4 quarter notes, matching the 4/4 set in open: position 9.5 gives 9.5 / 4 = 2.375,
    // cut to 2, so the bar starts at 8.
    mTime.barStartPos = static_cast<double> (static_cast<long long> (mTime.ppqPos / 4.0)) * 4.0;
}

void Instance::setPlaying (bool playing) noexcept
{
    const bool was = (mTime.flags & kVstTransportPlaying) != 0;
    // Asking for the current state raises no change flag.
    if (was == playing)
        return;
    mTime.flags = (mTime.flags & ~kVstTransportPlaying) | (playing ? kVstTransportPlaying : 0) | kVstTransportChanged;
}

void Instance::locate (double ppq) noexcept
{
    mTime.ppqPos = ppq;
    mTime.samplePos = ppq * 60.0 / mTime.tempo * mSampleRate;
    mTime.barStartPos = static_cast<double> (static_cast<long long> (ppq / 4.0)) * 4.0;
    mTime.flags |= kVstTransportChanged;
}

void Instance::process (int frames) noexcept
{
    checkFrames (frames, mMaxBlock);
    // Events go out before the render call they belong to, and the transport moves after it, so
    // the plug-in sees the position of the block's first frame.
    sendEvents();
    mEffect->processReplacing (mEffect, mInputs.data(), mOutputs.data(), frames);
    advance (frames);
}

void Instance::fillOutputs (float value) noexcept
{
    for (size_t c = 0; c < static_cast<size_t> (numOutputs()); ++c)
        if (mOutputs[c] != nullptr)
            std::fill (mOutputs[c], mOutputs[c] + mMaxBlock, value);
}

float* Instance::setOutputPointer (int channel, float* pointer) noexcept
{
    // Affects the float path alone. A replacement must hold as many frames as later calls pass,
    // and mMaxBlock frames if fillOutputs is used; the returned pointer lets the caller restore
    // the channel.
    return std::exchange (mOutputs[static_cast<size_t> (channel)], pointer);
}

void Instance::processDouble (int frames) noexcept
{
    checkFrames (frames, mMaxBlock);
    sendEvents();
    mEffect->processDoubleReplacing (mEffect, mInputsDouble.data(), mOutputsDouble.data(), frames);
    advance (frames);
}

double threadCpuSeconds() noexcept
{
    timespec now {};
    ::clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    // 2 seconds and 500000000 nanoseconds give 2.5. Time spent asleep or waiting isn't counted.
    return static_cast<double> (now.tv_sec) + static_cast<double> (now.tv_nsec) * 1.0e-9;
}

std::size_t residentBytes()
{
    std::ifstream statm ("/proc/self/statm");
    std::size_t size = 0, resident = 0;
    // The second field is the resident size in pages: 1000 pages of 4096 bytes give 4096000. If
    // the file can't be read, both stay 0 and so does the result.
    statm >> size >> resident;
    return resident * static_cast<std::size_t> (::sysconf (_SC_PAGESIZE));
}

void trimHeap() noexcept
{
    ::malloc_trim (0);
}

std::size_t liveHeapBytes() noexcept
{
    const auto info = ::mallinfo2();
    // Large blocks that malloc maps directly are missing from uordblks, so hblkhd is added.
    return info.uordblks + info.hblkhd;
}

} // namespace rawvst
