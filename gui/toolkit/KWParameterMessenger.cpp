/*
 * Delivers parameter values, GUI messages and engine events to listeners registered by id, either
 * at once on the caller's stack or later through the framework's message queue. Both routes end in
 * the same deliver methods, which walk one of three registries. A shared walk depth lets listeners
 * unregister during a delivery: their entries are nulled at first and erased once the outermost
 * delivery ends. GUI messages and engine events are owned from the moment they are sent and
 * deleted after their delivery.
 */
#include "gui/toolkit/KWParameterMessenger.h"

#include "gui/toolkit/KWGuiMessage.h"

#include <algorithm>
#include <array>
#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
/** The longest engine event: the dispatcher's words. */
constexpr int kKernelEventWords = 32;
// Ids from this value up carry a state instead of a value: 100007 is the state of parameter 7.
constexpr int kStateIdOffset = 100000;
}

/** A delivery waiting in the framework's queue. It owns its GUI message
    until the delivery takes it, so a message whose messenger has gone is
    deleted with the queue entry. */
class KWParameterMessenger::Posted : public juce::Message
{
public:
    Posted (int kind, int id, float value, KWGuiMessage* message) noexcept
        : mKind (kind), mId (id), mValue (value), mMessage (message)
    {
    }

    const int mKind;
    const int mId;
    const float mValue;
    // Taken on the message thread by the one delivery.
    mutable std::unique_ptr<KWGuiMessage> mMessage;
};

// Removes every entry pairing this key with this listener, so a double registration goes in one
// call. During a walk the entries are only nulled, because erasing the one being visited would
// invalidate the walk's iterator.
template <typename Listener>
void KWParameterMessenger::Registry<Listener>::remove (int key, Listener* listener, bool markOnly)
{
    auto [it, end] = entries.equal_range (key);
    while (it != end)
    {
        if (it->second != listener)
            ++it;
        else if (markOnly)
            (it++)->second = nullptr;
        else
            it = entries.erase (it);
    }
}

template <typename Listener>
void KWParameterMessenger::Registry<Listener>::clear (bool markOnly)
{
    if (! markOnly)
        entries.clear();
    else
        for (auto& entry : entries)
            entry.second = nullptr;
}

template <typename Listener>
template <typename Call>
void KWParameterMessenger::Registry<Listener>::walk (int key, Call&& call)
{
    // Nothing is erased during a walk, and an entry added for the key goes
    // to the end of its range, so it is visited in this walk too.
    for (auto it = entries.lower_bound (key); it != entries.end() && it->first == key; ++it)
        if (it->second != nullptr)
            call (*it->second);
}

// Erases the nulled entries. It may run only when no walk is active, as a walk may be standing on
// one of them.
template <typename Listener>
void KWParameterMessenger::Registry<Listener>::sweep()
{
    for (auto it = entries.begin(); it != entries.end();)
        it = it->second == nullptr ? entries.erase (it) : std::next (it);
}

KWParameterMessenger::KWParameterMessenger()
{
    // The framework makes the listener's weak-reference anchor on the first
    // post; making it here keeps posts from other threads from racing on it.
    juce::WeakReference<juce::MessageListener> anchor (static_cast<juce::MessageListener*> (this));
}

KWParameterMessenger::~KWParameterMessenger()
{
    mKernelListeners.entries.clear();
    mParameterListeners.entries.clear();
    mGuiMessageListeners.entries.clear();
}

void KWParameterMessenger::addKernelListener (int eventCode, KWKernelListener* listener)
{
    mKernelListeners.add (eventCode, listener);
}

void KWParameterMessenger::removeKernelListener (int eventCode, KWKernelListener* listener)
{
    mKernelListeners.remove (eventCode, listener, walking());
}

void KWParameterMessenger::addParameterListener (int parameterId, KWParameterListener* listener)
{
    mParameterListeners.add (parameterId, listener);
}

void KWParameterMessenger::removeParameterListener (int parameterId, KWParameterListener* listener)
{
    mParameterListeners.remove (parameterId, listener, walking());
}

void KWParameterMessenger::addGuiMessageListener (int messageId, KWGuiMessageListener* listener)
{
    mGuiMessageListeners.add (messageId, listener);
}

void KWParameterMessenger::removeGuiMessageListener (int messageId, KWGuiMessageListener* listener)
{
    mGuiMessageListeners.remove (messageId, listener, walking());
}

void KWParameterMessenger::clearAllListeners()
{
    // Asked once for all three registries, because they share one walk depth: a parameter delivery
    // also defers erasing in the other two.
    const bool markOnly = walking();
    mKernelListeners.clear (markOnly);
    mParameterListeners.clear (markOnly);
    mGuiMessageListeners.clear (markOnly);
}

// The immediate route calls the listeners before returning and reads the registries without a
// lock, so it belongs on the message thread. The other route only queues the value.
void KWParameterMessenger::sendParameterValue (int parameterId, float value, bool immediate)
{
    if (immediate)
        deliverParameterValue (parameterId, value);
    else
        post (kindParameter, parameterId, value, nullptr);
}

void KWParameterMessenger::sendGuiMessage (int messageId, KWGuiMessage* message, bool immediate)
{
    if (immediate)
        deliverGuiMessage (messageId, message);
    else
        post (kindGuiMessage, messageId, 0.0f, message);
}

void KWParameterMessenger::sendKernelEvent (int eventCode, KWGuiMessage* message, bool immediate)
{
    // The delivery nulls only this method's copy of the pointer. The caller's own pointer keeps
    // its old address and must not be used after the send.
    if (immediate)
        deliverKernelEvent (eventCode, message);
    else
        post (kindKernelEvent, eventCode, 0.0f, message);
}

// More than a query: during a delivery it also requests the later sweep, so call it only when
// entries are about to be nulled.
bool KWParameterMessenger::walking() noexcept
{
    if (mWalkDepth == 0)
        return false;
    mSweepPending = true;
    return true;
}

// Runs one delivery with the walk depth raised. A listener may start another delivery inside its
// call: the depth goes from 1 to 2 and back to 1 without a sweep, and only the return to 0 erases
// the nulled entries. Doing this in a destructor keeps the depth right even if a listener throws.
template <typename Deliver>
void KWParameterMessenger::delivering (Deliver&& deliver)
{
    struct Depth
    {
        KWParameterMessenger& owner;
        explicit Depth (KWParameterMessenger& o) : owner (o) { ++owner.mWalkDepth; }
        ~Depth()
        {
            if (--owner.mWalkDepth == 0 && owner.mSweepPending)
            {
                owner.mSweepPending = false;
                owner.mKernelListeners.sweep();
                owner.mParameterListeners.sweep();
                owner.mGuiMessageListeners.sweep();
            }
        }
    } depth (*this);
    deliver();
}

void KWParameterMessenger::deliverParameterValue (int parameterId, float value)
{
    // Listeners register under the plain id and receive it for both kinds: 100007 reaches
    // parameter 7's listeners through parameterStateChanged, 7 through parameterChanged.
    const bool isState = parameterId >= kStateIdOffset;
    const int id = isState ? parameterId - kStateIdOffset : parameterId;
    delivering ([&] {
        mParameterListeners.walk (id, [&] (KWParameterListener& l) {
            if (isState)
                l.parameterStateChanged (id, value);
            else
                l.parameterChanged (id, value);
        });
    });
}

void KWParameterMessenger::deliverGuiMessage (int messageId, KWGuiMessage* message)
{
    // Takes ownership before anything else runs, so the message is deleted on return even when no
    // listener is registered for its id.
    const std::unique_ptr<KWGuiMessage> owned (message);
    // The optional hook runs once per message, ahead of the listeners and outside the raised walk
    // depth.
    if (mBeforeGuiMessage)
        mBeforeGuiMessage (messageId);
    delivering ([&] {
        mGuiMessageListeners.walk (messageId, [&] (KWGuiMessageListener& l) { l.handleGuiMessage (messageId, message); });
    });
}

void KWParameterMessenger::deliverKernelEvent (int eventCode, KWGuiMessage*& message)
{
    jassert (message != nullptr);
    const std::unique_ptr<KWGuiMessage> owned (message);
    // Clears the caller's pointer before the listeners run, since the message is deleted when this
    // method returns.
    message = nullptr;
    // Listeners read their code's layout without a count: words past a short
    // message's read as 0, never past its array.
    std::array<int32_t, kKernelEventWords> padded {};
    const int32_t* words = nullptr;
    if (owned != nullptr && owned->mInts != nullptr)
    {
        words = owned->mInts;
        // A message of 3 words is copied and followed by 29 zeros. One of 32 or more is passed on
        // directly without a copy.
        if (owned->mNumInts < kKernelEventWords)
        {
            std::copy (owned->mInts, owned->mInts + std::max (owned->mNumInts, 0), padded.begin());
            words = padded.data();
        }
    }
    delivering ([&] {
        mKernelListeners.walk (eventCode, [&] (KWKernelListener& l) { l.handleKernelEvent (eventCode, words); });
    });
}

void KWParameterMessenger::post (int kind, int id, float value, KWGuiMessage* message) const
{
    // The framework takes over the queue entry, and with it the GUI message inside, so nothing is
    // deleted here.
    postMessage (new Posted (kind, id, value, message));
}

void KWParameterMessenger::handleMessage (const juce::Message& message)
{
    // Other message types posted to this listener are ignored.
    const auto* posted = dynamic_cast<const Posted*> (&message);
    if (posted == nullptr)
        return;
    switch (posted->mKind)
    {
        case kindParameter:
            deliverParameterValue (posted->mId, posted->mValue);
            break;
        case kindGuiMessage:
            // Releasing hands ownership from the queue entry to the delivery, so the message is
            // not deleted twice.
            deliverGuiMessage (posted->mId, posted->mMessage.release());
            break;
        case kindKernelEvent:
        {
            // A named variable is needed because the delivery takes the pointer by reference in
            // order to null it.
            KWGuiMessage* taken = posted->mMessage.release();
            deliverKernelEvent (posted->mId, taken);
            break;
        }
        default:
            break;
    }
}

} // namespace KORVANE_TAVIK_LOWBREL
