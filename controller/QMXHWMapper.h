#pragma once

#include "controller/QMXHWItemMapping.h"
#include "controller/QMXHWManager.h"
#include "controller/QMXHWOwner.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace KORVANE_TAVIK_LOWBREL
{

/** The controller's LEDs and its one setting, as the feedback sees them. */
class QMXHWInterface
{
public:
    virtual ~QMXHWInterface() = default;
    virtual void setLed (int ledId, int value) = 0;
    virtual void setOption (int value) = 0;
};

/** The one process-wide object between the hardware controller and the
    plug-in instances: owns the connection manager, decides which instance
    owns the controller, turns controller input into that instance's
    ControllerAction records and carries its feedback out.

    Threads: events and table lookups on the MIDI input thread, ownership
    changes and output on the feedback threads, creation and deletion on
    the message thread. The owner pointers are read and written under one
    lock that event handling holds, so an instance that the mapper has
    forgotten is never reached again; the lock is never held while the
    connection manager opens or closes ports. */
class QMXHWMapper : public QMXHWManagerListener, public QMXHWInterface
{
public:
    static constexpr int kOwnerParameter = 3215;
    static constexpr int kFirstVersionParameter = 3216;
    static constexpr int kSettingParameter = 3228;

    /** Over the system's MIDI ports and the shared MIDI inputs, or the ports
        given to usePortsForNextInstance. */
    static QMXHWMapper* createInstance();
    static QMXHWMapper* getInstance() noexcept { return sInstance.load (std::memory_order_acquire); }
    static void deleteInstance();
    /** The ports the next createInstance uses (null: the system's); neither is owned. */
    static void usePortsForNextInstance (MidiPorts* ports, MidiInputRegistry* inputs);

    QMXHWMapper (MidiPorts& ports, MidiInputRegistry& inputs);
    ~QMXHWMapper() override;

    /** Makes `owner` the owner, or releases the controller (null). */
    void setOwner (QMXHWOwner* owner);
    QMXHWOwner* getOwner();
    QMXHWOwner* getPendingOwner();
    /** An instance going away: after this returns the mapper never calls it. */
    void forgetInstance (QMXHWOwner* instance);

    void hwEvent (int kind, int a, int b, const juce::MidiMessage* message) override;

    virtual void showText (const juce::String& line1, const juce::String& line2);
    virtual void showLine (const juce::String& text, bool second);
    void setLed (int ledId, int value) override;
    void setOption (int value) override { mOption.store (value, std::memory_order_relaxed); }
    bool sendCommand (int command, const uint8_t* data, int length);

    bool isConnected() const noexcept { return mConnected.load (std::memory_order_acquire); }
    uint32_t getVersion() const noexcept { return mVersion.load (std::memory_order_acquire); }
    QMXHWManager& getManager() noexcept { return mManager; }
    QMXHWItemMapping& getItems() noexcept { return mItems; }

private:
    /** Under the owner lock. */
    void sendVersion (QMXHWOwner* owner, uint32_t version);
    /** 3215 = 0 and a zero version, queued to an instance that lost the controller. */
    void tellFormerOwner (QMXHWOwner* former);
    void queueInteger (QMXHWOwner* owner, int id, int32_t value, int flags);
    void scheduleReconnect() { mManager.scheduleReconnect(); }

    static std::atomic<QMXHWMapper*> sInstance;

    std::recursive_mutex mOwnerLock;
    QMXHWOwner* mPendingOwner = nullptr;
    QMXHWOwner* mOwner = nullptr;
    QMXHWManager mManager;
    QMXHWItemMapping mItems;
    std::atomic<int> mOption { 0 };
    std::atomic<bool> mConnected { false };
    std::atomic<uint32_t> mVersion { 0 };
};

} // namespace KORVANE_TAVIK_LOWBREL
