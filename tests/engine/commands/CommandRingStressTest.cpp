// Two-thread runs of every ring type: whatever the interleaving, every
// message arrives once, in order and whole. Sized for millions of messages
// in a normal build and far fewer under ThreadSanitizer; QMX_STRESS_MESSAGES
// overrides the size.

#include "engine/commands/AudioKernelProxy.h"
#include "engine/commands/CALockFreeQueueExt.h"
#include "engine/commands/KQCommandQueue.h"
#include "engine/commands/KQCommandQueueT.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
   #if defined(__SANITIZE_THREAD__)
    // GCC announces ThreadSanitizer with this macro, while Clang answers through __has_feature,
    // which other compilers may not have.
    constexpr bool kUnderThreadSanitizer = true;
   #elif defined(__has_feature)
    constexpr bool kUnderThreadSanitizer = __has_feature (thread_sanitizer);
   #else
    constexpr bool kUnderThreadSanitizer = false;
   #endif

    /** Messages for one run: `normal`, a tenth of it under ThreadSanitizer. */
    uint32_t messageCount (uint32_t normal)
    {
        // An override is used as it stands, with no reduction under ThreadSanitizer, and replaces
        // the size of every run. Text that is not a number, zero and negative values all give the
        // default.
        if (const char* env = std::getenv ("QMX_STRESS_MESSAGES"); env != nullptr && std::atoi (env) > 0)
            return static_cast<uint32_t> (std::atoi (env));
        return kUnderThreadSanitizer ? normal / 10 : normal;
    }

    // Every step can be undone modulo 2^32, so different inputs always give different results. The
    // result depends on the input alone, which lets producer and consumer work out the same data
    // without sharing any.
    uint32_t mix (uint32_t x)
    {
        x ^= x >> 16;
        x *= 0x7FEB352Du;
        x ^= x >> 15;
        x *= 0x846CA68Bu;
        x ^= x >> 16;
        return x;
    }

    // Flips the lowest bit of a word that happens to equal the ring's empty marker, so derived
    // payload never carries that value.
    uint32_t notEmpty (uint32_t w, uint32_t empty) { return w == empty ? w ^ 1u : w; }

    /** Message seq of a stream: a body of 1 to 32 words, word 1 the sequence
        number, the rest derived from it, so a lost, repeated or torn message
        shows. */
    CommandMessage streamMessage (uint32_t stream, uint32_t seq)
    {
        CommandMessage m = emptyCommandMessage();
        // The remainder gives 1 to 32 words, so the body length runs from 4 to 128 bytes.
        const uint32_t bodyWords = 1 + mix (seq ^ (stream << 28)) % 32;
        m.words[0] = 4 * bodyWords;
        m.words[1] = seq;
        // Written even when the body is a single word and this lies behind it: the consumer finds
        // the stream number here for every length, so the rings must carry the whole message.
        m.words[2] = stream;
        for (uint32_t i = 3; i <= bodyWords; ++i)
            m.words[i] = notEmpty (mix (seq * 33u + i + (stream << 24)), emptyMarker);
        return m;
    }

    // Compares all words, not just the body, so leftovers of an earlier message behind a short
    // body also count as damage.
    bool same (const CommandMessage& a, const CommandMessage& b)
    {
        for (int i = 0; i < kCommandMessageWords; ++i)
            if (a.words[i] != b.words[i])
                return false;
        return true;
    }

    /** Ends a run that stops making progress (a lost slot would otherwise
        leave both sides waiting forever) so it fails instead of hanging. */
    class Watchdog
    {
    public:
        // Consumer thread only: the time stamp is a plain member, and the atomic flag is the one
        // thing shared with the producers.
        void progress() noexcept { mLastProgress = Clock::now(); }

        /** Consumer side, after a pop found nothing. */
        bool stalled() noexcept
        {
            // Ten seconds without a popped message give up the run. The flag is never cleared, so
            // every producer sees it at its next refused push.
            if (Clock::now() - mLastProgress > std::chrono::seconds (10))
                mTripped.store (true);
            return mTripped.load();
        }

        bool tripped() const noexcept { return mTripped.load(); }

        /** Producer side, while a push is refused: false once the run is given up. */
        bool retry() const noexcept
        {
            std::this_thread::yield();
            return ! tripped();
        }

    private:
        using Clock = std::chrono::steady_clock;
        Clock::time_point mLastProgress = Clock::now();
        std::atomic<bool> mTripped { false };
    };
}

//==============================================================================
TEST (CommandRingStress, OneProducerOneConsumerLoseDuplicateAndTearNothing)
{
    // 512 slots give the two sides room; 3 keep the ring wrapping and often full or empty, with
    // fewer messages to bound the run time.
    for (const int slots : { 512, 3 })
    {
        SCOPED_TRACE (testing::Message() << slots << " slots");
        const uint32_t total = messageCount (slots > 8 ? 2'000'000u : 400'000u);
        KQCommandQueue ring (slots);
        Watchdog watchdog;

        std::thread producer ([&] {
            for (uint32_t seq = 0; seq < total; ++seq)
            {
                const CommandMessage m = streamMessage (0, seq);
                // A refused push is repeated with the same message, so nothing is skipped when the
                // ring is full.
                while (! ring.push (m))
                    if (! watchdog.retry())
                        return;
            }
        });

        // The consumer looks before it takes, as the engine's drain does:
        // what a peek shows is what the pop then takes.
        uint32_t received = 0;
        uint32_t bad = 0;
        CommandMessage m;
        CommandMessage taken;
        while (received < total)
        {
            if (! ring.peek (m))
            {
                if (watchdog.stalled())
                    break;
                std::this_thread::yield();
                continue;
            }
            watchdog.progress();
            // The order matters: pop fills `taken` before it is compared with what the peek
            // showed, and that in turn with the message expected at this position.
            if (! ring.pop (taken) || ! same (taken, m) || ! same (m, streamMessage (0, received)))
                ++bad;
            // Counts bad messages too, so after a lost one every later message is out of step and
            // counted as bad.
            ++received;
        }
        producer.join();

        EXPECT_FALSE (watchdog.tripped());
        EXPECT_EQ (received, total);
        EXPECT_EQ (bad, 0u);
        // All expected messages are in and the producer has ended, so anything still in the ring
        // would be a duplicate.
        EXPECT_FALSE (ring.pop (m));
    }
}

TEST (CommandRingStress, GuiRingProducersAreSerialised)
{
    // Two threads push single messages, a third whole module images, while
    // the audio thread drains the ring.
    const uint32_t perProducer = messageCount (300'000u);
    const uint32_t images = perProducer / 10;
    constexpr int imageBytes = 300; // three pieces
    AudioKernelProxy proxy;
    Watchdog watchdog;

    // Image n uses the inputs from n * 512 on, and 300 bytes stay below the next image's range, so
    // each image has data of its own and a mixed one is noticed.
    auto imageFor = [] (uint32_t n) {
        std::vector<uint8_t> img (imageBytes);
        for (int i = 0; i < imageBytes; ++i) // odd bytes: never the empty marker
            img[static_cast<size_t> (i)] = static_cast<uint8_t> (mix (n * 512u + static_cast<uint32_t> (i)) | 1u);
        return img;
    };

    std::vector<std::thread> producers;
    // p is captured by value because the loop variable changes while the threads run; the rest is
    // shared by reference and outlives them.
    for (uint32_t p = 1; p <= 2; ++p)
        producers.emplace_back ([&, p] {
            for (uint32_t seq = 0; seq < perProducer; ++seq)
            {
                const CommandMessage m = streamMessage (p, seq);
                while (! proxy.pushGuiMessage (m))
                    if (! watchdog.retry())
                        return;
            }
        });
    producers.emplace_back ([&] {
        for (uint32_t n = 0; n < images; ++n)
        {
            const auto img = imageFor (n);
            // A refused image is pushed again from its first piece, so pieces left in the ring by
            // a refusal would show up as a broken sequence.
            while (! proxy.pushModuleData (45, 1, 1 + static_cast<int> (n % 16), 0, img.data(), imageBytes, false))
                if (! watchdog.retry())
                    return;
        }
    });

    // Indexed by stream number, 1 and 2, so each producer's order is checked by itself, whatever
    // the interleaving.
    uint32_t next[3] = { 0, 0, 0 };
    uint32_t imagesSeen = 0;
    uint32_t bad = 0;
    int pieceExpected = 0; // > 0: the rest of an image must follow with nothing between
    std::vector<uint8_t> assembled;
    CommandMessage m;
    while (next[1] < perProducer || next[2] < perProducer || imagesSeen < images)
    {
        if (! proxy.guiRing().pop (m))
        {
            if (watchdog.stalled())
                break;
            std::this_thread::yield();
            continue;
        }
        watchdog.progress();

        // Byte 1 is masked out since it changes with the image, from 1 to 16. A sequence number
        // would have to pass 755 million to match, which sets a limit for the message count.
        if ((m.words[1] & 0xFFFF00FFu) == 0x2D0100C7u) // a module data piece; sequence numbers never look like one
        {
            const int piece = static_cast<int> (m.words[2] >> 24);
            if (piece != pieceExpected)
                ++bad;
            // The first 8 body bytes are command and header, so data starts at words[3]. Adding 8
            // on the left avoids an unsigned subtraction that would wrap for a shorter body.
            for (uint32_t i = 0; i + 8 < m.words[0]; ++i)
                assembled.push_back (static_cast<uint8_t> (m.words[3 + i / 4] >> (8 * (i % 4))));
            // Follows the piece that came, not the one expected, so one break is not counted again
            // for every later piece.
            pieceExpected = piece + 1;
            // A 1 in bits 16 to 23 marks the last piece. A single thread sends the images, so they
            // must arrive in the order they were made.
            if (((m.words[2] >> 16) & 0xFFu) == 1u)
            {
                if (assembled != imageFor (imagesSeen))
                    ++bad;
                assembled.clear();
                pieceExpected = 0;
                ++imagesSeen;
            }
            continue;
        }

        if (pieceExpected != 0)
            ++bad; // another producer's message inside an image
        const uint32_t p = m.words[2];
        // The range test comes first and guards the index into next[]. A wrong message does not
        // advance the count, so the loop then ends through the watchdog.
        if (p < 1 || p > 2 || ! same (m, streamMessage (p, next[p])))
            ++bad;
        else
            ++next[p];
    }
    for (auto& t : producers)
        t.join();

    EXPECT_FALSE (watchdog.tripped());
    EXPECT_EQ (bad, 0u);
    EXPECT_FALSE (proxy.guiRing().pop (m));
}

TEST (CommandRingStress, EventsFromTheAudioThreadAndFromWorkersReachTheDispatcher)
{
    const uint32_t total = messageCount (500'000u);
    const uint32_t offAudio = total / 10;
    AudioKernelProxy proxy;
    Watchdog watchdog;

    std::thread audio ([&] {
        // The sequence number is the 4-byte payload, so the body is 8 bytes with the event word,
        // as the dispatcher side checks.
        for (uint32_t seq = 0; seq < total; ++seq)
            while (! proxy.postEvent (0x0153, 4, &seq))
                if (! watchdog.retry())
                    return;
    });
    std::thread worker ([&] {
        for (uint32_t seq = 0; seq < offAudio; ++seq)
            while (! proxy.postEventOffAudioThread (0x0253, 4, &seq))
                if (! watchdog.retry())
                    return;
    });

    uint32_t next[2] = { 0, 0 };
    uint32_t bad = 0;
    CommandMessage m;
    while (next[0] < total || next[1] < offAudio)
    {
        if (! proxy.popEvent (m))
        {
            if (watchdog.stalled())
                break;
            std::this_thread::yield();
            continue;
        }
        watchdog.progress();
        // Maps the event word to its sender; 2 stands for an unknown one and is caught before
        // next[] is indexed. Order is required within a sender, not between the two.
        const uint32_t source = m.words[1] == 0x0153 ? 0 : m.words[1] == 0x0253 ? 1 : 2;
        if (source > 1 || m.words[0] != 8 || m.words[2] != next[source])
            ++bad;
        else
            ++next[source];
    }
    audio.join();
    worker.join();

    EXPECT_FALSE (watchdog.tripped());
    EXPECT_EQ (bad, 0u);
}

TEST (CommandRingStress, WordRingsMoveWholeRecords)
{
    const uint32_t total = messageCount (1'000'000u);

    {
        SCOPED_TRACE ("KQCommandQueueT");
        MidiClockInputQueue q;
        Watchdog watchdog;
        // Captures nothing, so both threads can call it. Word 0 is the bare sequence number and
        // the other seven are kept off the value 0xFFFFFFFF.
        auto record = [] (uint32_t seq, int32_t* r) {
            r[0] = static_cast<int32_t> (seq);
            for (int i = 1; i < 8; ++i)
                r[i] = static_cast<int32_t> (notEmpty (mix (seq * 8u + static_cast<uint32_t> (i)), 0xFFFFFFFFu));
        };
        std::thread producer ([&] {
            int32_t r[8];
            for (uint32_t seq = 0; seq < total; ++seq)
            {
                record (seq, r);
                while (! q.push (r))
                    if (! watchdog.retry())
                        return;
            }
        });
        uint32_t bad = 0;
        int32_t got[8], want[8];
        for (uint32_t seq = 0; seq < total;)
        {
            if (! q.pop (got))
            {
                if (watchdog.stalled())
                    break;
                std::this_thread::yield();
                continue;
            }
            watchdog.progress();
            // seq moves on only after a successful pop, so an empty queue repeats the same record.
            record (seq++, want);
            for (int i = 0; i < 8; ++i)
                bad += got[i] != want[i] ? 1u : 0u;
        }
        producer.join();
        EXPECT_FALSE (watchdog.tripped());
        EXPECT_EQ (bad, 0u);
    }

    {
        SCOPED_TRACE ("CALockFreeQueueExt");
        // Records of 1 to 5 words in a ring of 37, so they wrap at every offset.
        CALockFreeQueueExt q (37, 5, -1);
        Watchdog watchdog;
        // Both sides derive the record length, 1 to 5 words, from the sequence number, as pop has
        // to be told how many words to take. One lost word would shift every record after it.
        auto sizeOf = [] (uint32_t seq) { return 1 + static_cast<int> (mix (seq) % 5); };
        auto word = [] (uint32_t seq, int i) {
            return i == 0 ? static_cast<int32_t> (seq)
                          : static_cast<int32_t> (notEmpty (mix (seq * 5u + static_cast<uint32_t> (i)), 0xFFFFFFFFu));
        };
        std::thread producer ([&] {
            int32_t r[5];
            for (uint32_t seq = 0; seq < total; ++seq)
            {
                const int n = sizeOf (seq);
                for (int i = 0; i < n; ++i)
                    r[i] = word (seq, i);
                while (! q.push (r, n))
                    if (! watchdog.retry())
                        return;
            }
        });
        uint32_t bad = 0;
        int32_t got[5];
        for (uint32_t seq = 0; seq < total;)
        {
            const int n = sizeOf (seq);
            // Succeeds only once the n words of this record can be taken, so a record is never
            // compared in parts.
            if (! q.pop (got, n))
            {
                if (watchdog.stalled())
                    break;
                std::this_thread::yield();
                continue;
            }
            watchdog.progress();
            for (int i = 0; i < n; ++i)
                bad += got[i] != word (seq, i) ? 1u : 0u;
            ++seq;
        }
        producer.join();
        EXPECT_FALSE (watchdog.tripped());
        EXPECT_EQ (bad, 0u);
    }
}
