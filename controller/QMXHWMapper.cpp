/*
 * Routes controller events to the plug-in instance that owns the hardware, and reports ownership,
 * firmware version and setting back to it as parameter writes. With nothing connected, ownership
 * takes two steps: setOwner parks the instance in mPendingOwner and starts a search, and the
 * connect event in hwEvent makes it mOwner. With a connection, setOwner switches at once. mOwner
 * and the owner held by mItems are set together, under mOwnerLock. The ports are chosen when the
 * mapper is made, so usePortsForNextInstance has to come before createInstance.
 */
#include "controller/QMXHWMapper.h"

#include "controller/QMXMidiInputs.h"


namespace KORVANE_TAVIK_LOWBREL
{

using namespace ControllerActions;

namespace
{
constexpr int kShowUpperPads = 2545;
constexpr int kFirstDarkenedLed = 99;
constexpr int kLastDarkenedLed = 106;

// Borrowed pointers that createInstance reads but does not clear: they stay in force for later
// instances until usePortsForNextInstance replaces them.
MidiPorts* sNextPorts = nullptr;
MidiInputRegistry* sNextInputs = nullptr;
/** The system's ports, made with the mapper that uses them. */
std::unique_ptr<MidiPorts> sSystemPorts;

/** Stands in when there are no shared inputs: nothing opens. */
class NoMidiInputs : public MidiInputRegistry
{
public:
    int addListener (QMXMidiInputListener*, const juce::String&) override { return -1; }
    void removeListener (QMXMidiInputListener*, int) override {}
    bool isInputOpen (const juce::String&) override { return false; }
};
NoMidiInputs sNoInputs;
} // namespace

std::atomic<QMXHWMapper*> QMXHWMapper::sInstance { nullptr };

QMXHWMapper* QMXHWMapper::createInstance()
{
    // An existing mapper is returned as it is, so newly set ports take effect only after
    // deleteInstance.
    if (auto* existing = getInstance())
        return existing;
    MidiPorts* ports = sNextPorts;
    if (ports == nullptr)
    {
        sSystemPorts = createSystemMidiPorts();
        ports = sSystemPorts.get();
    }
    MidiInputRegistry* inputs = sNextInputs;
    if (inputs == nullptr)
        inputs = QMXMidiInputs::getShared();
    if (inputs == nullptr)
        inputs = &sNoInputs;
    auto* mapper = new QMXHWMapper (*ports, *inputs);
    // The release store pairs with the acquire load in getInstance: a thread that sees the pointer
    // also sees the finished object.
    sInstance.store (mapper, std::memory_order_release);
    return mapper;
}

void QMXHWMapper::deleteInstance()
{
    // The exchange empties sInstance before the destructor runs, so getInstance already gives null
    // during it. The system ports go last, because the destructor still switches LEDs off through
    // them.
    delete sInstance.exchange (nullptr, std::memory_order_acq_rel);
    sSystemPorts.reset();
}

void QMXHWMapper::usePortsForNextInstance (MidiPorts* ports, MidiInputRegistry* inputs)
{
    sNextPorts = ports;
    sNextInputs = inputs;
}

QMXHWMapper::QMXHWMapper (MidiPorts& ports, MidiInputRegistry& inputs) : mManager (ports, inputs)
{
    // Registered in the body, when all members are constructed, since hwEvent may use any of them.
    mManager.addListener (this);
}

QMXHWMapper::~QMXHWMapper()
{
    // LEDs 99 to 106, both included, go dark while mManager still exists; as a member it is
    // destroyed only after this body.
    for (int led = kFirstDarkenedLed; led <= kLastDarkenedLed; ++led)
        mManager.sendLed (led, false);
    mManager.removeListener (this);
}

//==============================================================================
QMXHWOwner* QMXHWMapper::getOwner()
{
    const std::lock_guard<std::recursive_mutex> lock (mOwnerLock);
    return mOwner;
}

QMXHWOwner* QMXHWMapper::getPendingOwner()
{
    const std::lock_guard<std::recursive_mutex> lock (mOwnerLock);
    return mPendingOwner;
}

void QMXHWMapper::forgetInstance (QMXHWOwner* instance)
{
    // Waits for a running hwEvent, which holds the same lock. The instance is not notified, and
    // the controller stays connected without an owner.
    const std::lock_guard<std::recursive_mutex> lock (mOwnerLock);
    if (mPendingOwner == instance)
        mPendingOwner = nullptr;
    if (mOwner == instance)
    {
        mOwner = nullptr;
        mItems.setOwner (nullptr);
    }
}

// Accepts a null owner, so callers can pass mOwner without testing it.
void QMXHWMapper::queueInteger (QMXHWOwner* owner, int id, int32_t value, int flags)
{
    if (owner != nullptr)
        ControllerActions::queueInteger (*owner, id, value, flags);
}

// Sends the version one byte per parameter, lowest byte first: 0x01020304 puts 4 in 3216, 3 in
// 3217, 2 in 3218 and 1 in 3219.
void QMXHWMapper::sendVersion (QMXHWOwner* owner, uint32_t version)
{
    // The editor's firmware check listens to the parts, as to the owner flag.
    for (int i = 0; i < 4; ++i)
        queueInteger (owner, kFirstVersionParameter + i, static_cast<int32_t> ((version >> (8 * i)) & 0xFF),
                      kNotifyGui);
}

void QMXHWMapper::tellFormerOwner (QMXHWOwner* former)
{
    queueInteger (former, kOwnerParameter, 0, kNotifyGui | kPostHook);
    sendVersion (former, 0);
}

void QMXHWMapper::setOwner (QMXHWOwner* p)
{
    // A unique_lock, because two of the paths below must let go of it before they call the
    // manager.
    std::unique_lock<std::recursive_mutex> lock (mOwnerLock);
    if (! mManager.isConnected())
    {
        if (mOwner != nullptr && mOwner != p)
            tellFormerOwner (mOwner);
        mOwner = nullptr;
        mItems.setOwner (nullptr);
        mPendingOwner = p;
        // Released first: hwEvent needs this lock on the MIDI thread and would otherwise wait
        // while ports are opened or closed.
        lock.unlock();
        scheduleReconnect();
        return;
    }
    if (p == nullptr)
    {
        mVersion.store (0, std::memory_order_release);
        sendVersion (mOwner, 0);
        mOwner = nullptr;
        mItems.setOwner (nullptr);
        lock.unlock();
        mManager.disconnect (true, false);
        return;
    }
    if (p == mOwner)
        return;
    if (mOwner != nullptr)
    {
        // The former owner's flag drops to 0 before the new owner's rises to 1, so two instances
        // do not both show ownership.
        mOwner->setControllerParameter (kOwnerParameter, 0.0f);
        sendVersion (mOwner, 0);
    }
    mOwner = p;
    mItems.setOwner (p);
    p->setControllerParameter (kOwnerParameter, 1.0f);
    sendVersion (p, getVersion());
}

void QMXHWMapper::hwEvent (int kind, int a, int b, const juce::MidiMessage* message)
{
    // Held for the whole event, so the owner cannot be forgotten halfway. The mutex is recursive,
    // which lets an owner called from here ask the mapper something on the same thread.
    const std::lock_guard<std::recursive_mutex> lock (mOwnerLock);
    switch (kind)
    {
        case QMXHWManager::kConnectedInstrument:
        case QMXHWManager::kConnectedMidiController:
            mConnected.store (true, std::memory_order_release);
            // An owner still set here lost the controller without an event
            // (a reboot asked for by the firmware update): it is told, as a
            // takeover tells it.
            if (mOwner != nullptr && mOwner != mPendingOwner)
                tellFormerOwner (mOwner);
            // With no request pending this leaves the controller connected but unowned, and the
            // sends below do nothing.
            mOwner = mPendingOwner;
            mItems.setOwner (mOwner);
            mPendingOwner = nullptr;
            mVersion.store (static_cast<uint32_t> (b), std::memory_order_release);
            sendVersion (mOwner, static_cast<uint32_t> (b));
            // The flag also tells the mode: 1 for instrument, 2 for MIDI controller.
            queueInteger (mOwner, kOwnerParameter, kind == QMXHWManager::kConnectedInstrument ? 1 : 2,
                          kNotifyGui | kPostHook);
            return;

        case QMXHWManager::kReleasedAfterBlock:
            mConnected.store (false, std::memory_order_release);
            // mOwner stays set, unlike when the ports vanish, so the next connect event still
            // finds it.
            queueInteger (mOwner, kOwnerParameter, 0, kNotifyGui | kPostHook);
            return;

        case QMXHWManager::kPortsVanished:
            // The owner is told, and takes the controller again when the
            // search that follows finds it.
            mConnected.store (false, std::memory_order_release);
            tellFormerOwner (mOwner);
            // Without an owner, a request that is already pending is kept.
            if (mOwner != nullptr)
                mPendingOwner = mOwner;
            mOwner = nullptr;
            mItems.setOwner (nullptr);
            return;

        case QMXHWManager::kControlChange:
        {
            if (mOwner == nullptr)
                return;
            float value = -1.0f;
            const int id = mItems.mapControl (a, static_cast<float> (b), value);
            if (id < 0)
                return;
            queueFloat (*mOwner, id, value, kAll);
            return;
        }

        case QMXHWManager::kNote:
        {
            if (mOwner == nullptr || message == nullptr)
                return;
            const int status = message->getRawData()[0];
            int velocity = b;
            // The mask drops the channel, so 0x93 counts as a note-on just like 0x90.
            const int id = mItems.mapNote (a, velocity, (status & 0xF0) == 0x90);
            // Status, note and velocity share one integer, a byte each from the lowest up: status
            // 0x90, note 60 and velocity 100 give 0x643C90.
            if (id >= 0)
                mOwner->queueControllerAction (kEvent, id, status + a * 256 + (velocity & 0xFF) * 65536, 0);
            return;
        }

        case QMXHWManager::kPolyPressure:
        {
            if (mOwner == nullptr)
                return;
            // With the upper pads shown, pad 3 becomes 11, while pad 8 becomes 16 and is dropped
            // by the range check.
            const int pad = a + (mOwner->controllerParameter (kShowUpperPads) != 0.0f ? 8 : 0);
            if (pad > 15)
                return;
            mOwner->queueControllerAction (kPressure, pad, b, 0);
            return;
        }

        case QMXHWManager::kSearchFailed:
            if (mPendingOwner != nullptr)
            {
                queueInteger (mPendingOwner, kOwnerParameter, 0, kNotifyGui);
                // Cleared so that a later connection is not handed to an instance already told
                // that the search failed.
                mPendingOwner = nullptr;
            }
            return;

        case QMXHWManager::kSettingReply:
        {
            if (message == nullptr || message->getRawDataSize() <= ControllerProtocol::kCommandOffset)
                return;
            std::array<uint8_t, ControllerProtocol::kMaxEncodedPayload> payload {};
            decodeReceivedPayload (message->getRawData(), message->getRawDataSize(), payload);
            if (message->getRawData()[ControllerProtocol::kCommandOffset] != 26)
                return;
            // The byte is read as signed: 0xFF arrives as -1.
            queueInteger (mOwner, kSettingParameter, static_cast<int8_t> (payload[0]), kNotifyGui);
            return;
        }

        default:
            return;
    }
}

//==============================================================================
void QMXHWMapper::showText (const juce::String& line1, const juce::String& line2)
{
    mManager.showLcdText (line1, line2);
}

void QMXHWMapper::showLine (const juce::String& text, bool second)
{
    mManager.showLine (text, second);
}

void QMXHWMapper::setLed (int ledId, int value)
{
    mManager.sendLed (ledId, value != 0);
}

bool QMXHWMapper::sendCommand (int command, const uint8_t* data, int length)
{
    return mManager.sendCommand (command, data, length);
}

} // namespace KORVANE_TAVIK_LOWBREL
