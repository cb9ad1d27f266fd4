/*
 * Joins one QMXHWMsgManager to a fake source, which supplies values, names, texts and the time,
 * and to a fake target, which records what is lit, sent or shown. A test changes values, runs
 * blockAndPass() or advance(), then reads the target's records. The clock stands still unless
 * advance() or the test moves it, so timing does not depend on the machine. In the target only the
 * LED records are written under a lock; the others must not be read while another thread runs a
 * pass.
 */
#pragma once

// An instance's controller feedback over a parameter array, a fake clock and
// a recording mapper; the tests run the sender's passes themselves.

#include "controller/QMXHWMsgManager.h"
#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "support/FakeControllerOwner.h"

#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

class FakeFeedbackSource : public QMXHWFeedbackSource
{
public:
    FakeFeedbackSource()
    {
        // Separate from the parameter array inside FakeControllerOwner: a value set in one does
        // not show in the other.
        values.assign (3267, 0.0f);
        values[2557] = values[2558] = -1.0f; // no bank or pattern requested
    }

    float parameter (int id) override { return id >= 0 && id < 3267 ? values[static_cast<size_t> (id)] : 0.0f; }
    juce::String parameterName (int id) override { return names.count (id) != 0 ? names[id] : juce::String(); }
    juce::String parameterText (int id) override { return texts.count (id) != 0 ? texts[id] : juce::String(); }
    const PatternInfoReader* patterns() override { return &patternMemory; }
    void echoLed (int led, int value) override { echoed.emplace_back (led, value); }
    int64_t nowMs() override { return now; }
    bool isAudioThread() override { return audioThread; }

    std::vector<float> values;
    std::map<int, juce::String> names, texts;
    QMXPatternRecallInfoReader patternMemory;
    std::vector<std::pair<int, int>> echoed;
    int64_t now = 100000;
    bool audioThread = true;
};

class FakeFeedbackTarget : public QMXHWFeedbackTarget
{
public:
    struct Shown
    {
        int which; // 3 both, 1 line 1, 2 line 2
        std::string line1, line2;
        bool operator== (const Shown& o) const { return which == o.which && line1 == o.line1 && line2 == o.line2; }
    };

    QMXHWOwner* owner() override { return currentOwner; }
    void setOwner (QMXHWOwner* o) override { currentOwner = o; }
    void forgetInstance (QMXHWOwner* o) override { forgotten.push_back (o); }
    bool isSearching() override { return false; }
    void setLed (int led, int value) override
    {
        const std::lock_guard<std::mutex> lock (ledLock);
        // The list keeps each set in order, repeats included, while the map keeps the latest value
        // per LED for ledOf().
        leds.emplace_back (led, value);
        ledState[led] = value;
    }
    /** Any thread: the LED's last value, -1 when never set. */
    int ledOf (int led)
    {
        const std::lock_guard<std::mutex> lock (ledLock);
        const auto found = ledState.find (led);
        return found != ledState.end() ? found->second : -1;
    }
    bool sendCommand (int command, const uint8_t* data, int length) override
    {
        // Copies the bytes, so the record does not depend on the caller's buffer afterwards.
        commands.emplace_back (command, std::vector<uint8_t> (data, data + length));
        return true;
    }
    void showText (const juce::String& line1, const juce::String& line2) override
    {
        shown.push_back ({ 3, line1.toStdString(), line2.toStdString() });
    }
    void showLine (const juce::String& text, bool second) override
    {
        shown.push_back (second ? Shown { 2, {}, text.toStdString() } : Shown { 1, text.toStdString(), {} });
    }

    QMXHWOwner* currentOwner = nullptr;
    std::vector<QMXHWOwner*> forgotten;
    std::vector<std::pair<int, int>> leds;
    std::mutex ledLock; // the sender's thread sets LEDs while a test reads them
    std::map<int, int> ledState;
    std::vector<std::pair<int, std::vector<uint8_t>>> commands;
    std::vector<Shown> shown;
};

inline void PrintTo (const FakeFeedbackTarget::Shown& s, std::ostream* out)
{
    *out << "{" << s.which << " \"" << s.line1 << "\" \"" << s.line2 << "\"}";
}

struct FeedbackRig
{
    // When owning is false the target starts without an owner. The sender's member initialiser has
    // run before this body, so the sender is always constructed while the target's owner is still
    // null.
    explicit FeedbackRig (bool owning = true)
    {
        if (owning)
            target.currentOwner = &owner;
    }

    /** One engine block at the current time, then one sender pass. */
    void blockAndPass()
    {
        sender->tick();
        sender->pass();
    }
    /** Advances the clock by ms in steps of step ms, a block and a pass each. */
    void advance (int64_t ms, int64_t step = 10)
    {
        // Rounds up to whole steps: advance (25) runs at t = 0, 10 and 20 and moves the clock by
        // 30. The step must be positive, or the loop does not end.
        for (int64_t t = 0; t < ms; t += step)
        {
            // The clock moves first, so the block and the pass both see the new time.
            source.now += step;
            blockAndPass();
        }
    }
    // Changes the value without telling the sender; change() also notifies it.
    void set (int id, float value) { source.values[static_cast<size_t> (id)] = value; }
    void change (int id, float value)
    {
        // Stored before the notification, so the sender finds the new value if it reads the source
        // during the call.
        set (id, value);
        sender->parameterChanged (id, value);
    }
    /** The mirror records waiting, as text. */
    std::vector<std::string> mirrors()
    {
        std::vector<std::string> out;
        uint8_t text[QMXHWMsgManager::kLcdMirrorBytes];
        // Pops until nothing is left, so a second call returns only records made since. Each is
        // read as text up to its terminating zero.
        while (sender->popLcdMirrorText (text))
            out.emplace_back (reinterpret_cast<const char*> (text));
        return out;
    }

    FakeFeedbackSource source;
    FakeFeedbackTarget target;
    FakeControllerOwner owner;
    // Declared last because it is built from the three members above, and so it is destroyed
    // before them.
    std::unique_ptr<QMXHWMsgManager> sender = std::make_unique<QMXHWMsgManager> (source, &target, owner, false);
};

} // namespace KORVANE_TAVIK_LOWBREL
