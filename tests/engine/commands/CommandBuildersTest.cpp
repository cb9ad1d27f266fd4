#include "engine/commands/AudioKernelProxy.h"
#include "engine/commands/CommandBuilders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
    float floatFromBits (uint32_t u)
    {
        float f;
        std::memcpy (&f, &u, sizeof f);
        return f;
    }

    enum Ring { audio = 0, gui = 1, events = 2 };

    bool popFrom (AudioKernelProxy& proxy, Ring ring, CommandMessage& out)
    {
        switch (ring)
        {
            case audio:  return proxy.audioRing().pop (out);
            case gui:    return proxy.guiRing().pop (out);
            case events: return proxy.popEvent (out);
        }
        return false;
    }

    /** The 33 words of a message from the words it names; the rest are 0. */
    std::vector<uint32_t> wordsOf (std::initializer_list<uint32_t> leading)
    {
        std::vector<uint32_t> w (leading);
        w.resize (kCommandMessageWords, 0u);
        return w;
    }

    std::vector<uint32_t> wordsOf (const CommandMessage& m)
    {
        return std::vector<uint32_t> (m.words, m.words + kCommandMessageWords);
    }

    struct BuilderCase
    {
        const char* name;
        std::function<bool (AudioKernelProxy&)> build;
        Ring ring;
        std::vector<uint32_t> words;
    };
}

TEST (CommandBuilders, EveryBuilderMakesItsMessageByteForByteOnItsRing)
{
    const uint8_t index4[] = { 4, 0 };
    const int32_t oneValue[] = { 0x11223344 };
    const uint8_t fiveIndices[] = { 2, 4, 8, 9, 10, 0 };
    const int32_t fourValues[] = { 10, -1, 30, 40 };
    const uint8_t noIndices[] = { 0 };
    const uint16_t connection[8] = { 1, 2, 3, 4, 5, 0xFFFF, 7, 0x8000 };
    const uint8_t fiveBytes[] = { 1, 2, 3, 4, 5 };
    uint8_t text[36];
    for (int i = 0; i < 36; ++i)
        text[i] = static_cast<uint8_t> ('A' + i % 26);

    CommandMessage ready = emptyCommandMessage();
    ready.words[0] = 28;
    ready.words[1] = 0x001C0ED3; // sample load: 0xD3, sub-code 14, length 28
    for (int i = 2; i < 8; ++i)
        ready.words[i] = 0x01010101u * static_cast<uint32_t> (i);

    const std::vector<BuilderCase> cases = {
        { "pushHostMidi", [] (auto& p) { return p.pushHostMidi (0x90, 60, 100); }, audio, wordsOf ({ 4, 0x643C9012 }) },
        { "pushAudioMidi", [] (auto& p) { return p.pushAudioMidi (0x91, 61, 127); }, audio, wordsOf ({ 4, 0x7F3D915B }) },
        { "pushControllerMidi", [] (auto& p) { return p.pushControllerMidi (0xB0, 7, 64); }, audio, wordsOf ({ 4, 0x4007B05C }) },
        { "pushAudioMessage, no payload", [] (auto& p) { return p.pushAudioMessage (0x02050B53, 0, nullptr); }, audio,
          wordsOf ({ 4, 0x02050B53 }) },
        { "pushAudioMessage, 5 bytes", [&] (auto& p) { return p.pushAudioMessage (0x00000753, 5, fiveBytes); }, audio,
          wordsOf ({ 9, 0x00000753, 0x04030201, 0x00000005 }) },
        { "pushGuiMidi", [] (auto& p) { return p.pushGuiMidi (0x80, 62, 0); }, gui, wordsOf ({ 4, 0x003E805B }) },
        { "pushSetParameter 3202", [] (auto& p) { return p.pushSetParameter (3202, 1.0f, true, false, false, false, false); },
          gui, wordsOf ({ 8, 0x010C828C, 0x3F800000 }) },
        { "pushSetParameter, every flag", [] (auto& p) { return p.pushSetParameter (700, 0.25f, true, true, true, true, true); },
          gui, wordsOf ({ 8, 0x1F02BC8C, 0x3E800000 }) },
        { "pushSetParameter, notifyHost and trackGesture", [] (auto& p) { return p.pushSetParameter (65535, 0.0f, false, true, false, false, true); },
          gui, wordsOf ({ 8, 0x12FFFF8C, 0 }) },
        { "pushSetParameter, notifyGui and kernelFlag", [] (auto& p) { return p.pushSetParameter (0, -0.5f, false, false, true, true, false); },
          gui, wordsOf ({ 8, 0x0C00008C, 0xBF000000 }) },
        { "pushSetConnectionAmount", [] (auto& p) { return p.pushSetConnectionAmount (5, 79, 0x1234); }, gui,
          wordsOf ({ 6, 0x4F00058D, 0x1234 }) },
        { "pushSetConnectionAmount, negative", [] (auto& p) { return p.pushSetConnectionAmount (1, 0, -2); }, gui,
          wordsOf ({ 6, 0x0000018D, 0xFFFE }) },
        { "pushSetConnectionMode", [] (auto& p) { return p.pushSetConnectionMode (3, 2, 1); }, gui,
          wordsOf ({ 6, 0x020003AC, 1 }) },
        { "pushSetConnection", [&] (auto& p) { return p.pushSetConnection (16, 9, connection); }, gui,
          wordsOf ({ 20, 0x0900108F, 0x00020001, 0x00040003, 0xFFFF0005, 0x80000007 }) },
        { "pushRemoveConnection", [] (auto& p) { return p.pushRemoveConnection (2, 10); }, gui, wordsOf ({ 4, 0x0A000210 }) },
        { "pushModuleSlotCommand", [] (auto& p) { return p.pushModuleSlotCommand (4, 1, 45, 3); }, gui,
          wordsOf ({ 8, 0x2D010422, 3 }) },
        { "pushBeginProgramLoad, all tracks", [] (auto& p) { return p.pushBeginProgramLoad (0); }, gui, wordsOf ({ 4, 0x00008021 }) },
        { "pushBeginProgramLoad, track 16", [] (auto& p) { return p.pushBeginProgramLoad (16); }, gui, wordsOf ({ 4, 0x00009021 }) },
        { "pushEndProgramLoad", [] (auto& p) { return p.pushEndProgramLoad (3); }, gui, wordsOf ({ 4, 0x00008323 }) },
        { "pushAudioCommand4cc, one index", [&] (auto& p) { return p.pushAudioCommand4cc (1, 46, index4, oneValue); }, gui,
          wordsOf ({ 12, 0x012E01D4, 4, 0x11223344 }) },
        { "pushAudioCommand4cc, five indices give four", [&] (auto& p) { return p.pushAudioCommand4cc (0, 71, fiveIndices, fourValues); }, gui,
          wordsOf ({ 24, 0x044700D4, 0x09080402, 10, 0xFFFFFFFF, 30, 40 }) },
        { "pushAudioCommand4cc, no index", [&] (auto& p) { return p.pushAudioCommand4cc (2, 5, noIndices, oneValue); }, gui,
          wordsOf ({ 8, 0x000502D4, 0 }) },
        { "pushGuiMessage", [&] (auto& p) { return p.pushGuiMessage (ready); }, gui, wordsOf (ready) },
        { "postMidiToGui", [] (auto& p) { return p.postMidiToGui (0x90, 60, 1); }, events, wordsOf ({ 4, 0x013C9012 }) },
        { "postGuiEvent", [] (auto& p) { return p.postGuiEvent (24, 0, 7); }, events, wordsOf ({ 4, 0x07001853 }) },
        { "postEvent, no payload", [] (auto& p) { return p.postEvent (0x0253, 0, nullptr); }, events, wordsOf ({ 4, 0x0253 }) },
        { "postEvent, 36-byte text", [&] (auto& p) { return p.postEvent (0x240353, 36, text); }, events,
          wordsOf ({ 40, 0x240353, 0x44434241, 0x48474645, 0x4C4B4A49, 0x504F4E4D, 0x54535251,
                     0x58575655, 0x42415A59, 0x46454443, 0x4A494847 }) },
        { "postMessage", [&] (auto& p) { return p.postMessage (ready); }, events, wordsOf (ready) },
        { "postGuiEventOffAudioThread", [] (auto& p) { return p.postGuiEventOffAudioThread (3, 1, 2); }, events,
          wordsOf ({ 4, 0x02010353 }) },
        { "postMessageOffAudioThread", [&] (auto& p) { return p.postMessageOffAudioThread (ready); }, events, wordsOf (ready) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        AudioKernelProxy proxy;
        ASSERT_TRUE (c.build (proxy));

        CommandMessage out;
        ASSERT_TRUE (popFrom (proxy, c.ring, out));
        EXPECT_EQ (wordsOf (out), c.words);

        // One message, and only on its own ring.
        for (Ring r : { audio, gui, events })
            EXPECT_FALSE (popFrom (proxy, r, out)) << "ring " << r;
    }
}

TEST (CommandBuilders, RefusedMessagesPushNothing)
{
    uint8_t bytes[125] = {};
    CommandMessage longBody = emptyCommandMessage();
    longBody.words[0] = 129;
    longBody.words[1] = 0x12;
    CommandMessage longEvent = longBody;
    longEvent.words[0] = 133;

    const std::vector<std::pair<const char*, std::function<bool (AudioKernelProxy&)>>> cases = {
        { "id above 65535", [] (auto& p) { return p.pushSetParameter (70000, 0.5f, true, false, false, false, false); } },
        { "negative id", [] (auto& p) { return p.pushSetParameter (-1, 0.5f, true, false, false, false, false); } },
        { "value with the empty marker's bits", [] (auto& p) { return p.pushSetParameter (12, floatFromBits (emptyMarker), false, false, false, false, false); } },
        { "audio message of 125 bytes", [&] (auto& p) { return p.pushAudioMessage (0x53, 125, bytes); } },
        { "audio message without its bytes", [] (auto& p) { return p.pushAudioMessage (0x53, 4, nullptr); } },
        { "event of 125 bytes", [&] (auto& p) { return p.postEvent (0x53, 125, bytes); } },
        { "GUI message claiming 129 bytes", [&] (auto& p) { return p.pushGuiMessage (longBody); } },
        { "event claiming 133 bytes", [&] (auto& p) { return p.postMessage (longEvent); } },
    };

    for (const auto& [name, build] : cases)
    {
        SCOPED_TRACE (name);
        AudioKernelProxy proxy;
        EXPECT_FALSE (build (proxy));
        CommandMessage out;
        for (Ring r : { audio, gui, events })
            EXPECT_FALSE (popFrom (proxy, r, out)) << "ring " << r;
    }
}

TEST (CommandBuilders, AFullRingRefusesAndTheMessagesBeforeItStay)
{
    AudioKernelProxy proxy;
    for (int i = 0; i < AudioKernelProxy::kGuiRingSlots; ++i)
        ASSERT_TRUE (proxy.pushSetParameter (i, 0.5f, false, false, false, false, false));
    EXPECT_FALSE (proxy.pushSetParameter (5000, 0.5f, false, false, false, false, false));

    CommandMessage out;
    ASSERT_TRUE (proxy.guiRing().pop (out));
    EXPECT_EQ (out.words[1], 0x0000008Cu);
    EXPECT_TRUE (proxy.pushSetParameter (5000, 0.5f, false, false, false, false, false));
}

//==============================================================================
namespace
{
    struct Piece
    {
        uint32_t length, command, header;
        std::vector<uint8_t> data;
    };

    std::vector<Piece> popPieces (AudioKernelProxy& proxy)
    {
        std::vector<Piece> pieces;
        CommandMessage m;
        while (proxy.guiRing().pop (m))
        {
            Piece p { m.words[0], m.words[1], m.words[2], {} };
            const int dataBytes = static_cast<int> (m.words[0]) - 8;
            for (int i = 0; i < dataBytes; ++i)
                p.data.push_back (static_cast<uint8_t> (m.words[3 + i / 4] >> (8 * (i % 4))));
            // Nothing beyond the body.
            for (int i = dataBytes; i < 4 * 30; ++i)
                EXPECT_EQ ((m.words[3 + i / 4] >> (8 * (i % 4))) & 0xFFu, 0u) << "byte " << i;
            pieces.push_back (p);
        }
        return pieces;
    }

    std::vector<uint8_t> image (int bytes)
    {
        std::vector<uint8_t> v (static_cast<size_t> (bytes));
        for (int i = 0; i < bytes; ++i)
            v[static_cast<size_t> (i)] = static_cast<uint8_t> (i * 7 + 3);
        return v;
    }
}

TEST (CommandBuilders, ModuleDataIsCutIntoPiecesOf58WordsThatReassembleTheImage)
{
    struct Case { int bytes; std::vector<uint32_t> lengths; };
    for (const Case& c : { Case { 2, { 10 } }, Case { 116, { 124 } }, Case { 232, { 124, 124 } },
                           Case { 300, { 124, 124, 76 } }, Case { 118, { 124, 10 } } })
    {
        SCOPED_TRACE (testing::Message() << c.bytes << " bytes");
        AudioKernelProxy proxy;
        const auto img = image (c.bytes);
        ASSERT_TRUE (proxy.pushModuleData (45, 1, 7, 2, img.data(), c.bytes, false));

        const auto pieces = popPieces (proxy);
        ASSERT_EQ (pieces.size(), c.lengths.size());
        std::vector<uint8_t> joined;
        for (size_t i = 0; i < pieces.size(); ++i)
        {
            const bool last = i + 1 == pieces.size();
            const uint32_t pieceWords = (c.lengths[i] - 8) / 2;
            EXPECT_EQ (pieces[i].length, c.lengths[i]);
            EXPECT_EQ (pieces[i].command, 0x2D0107C7u);
            EXPECT_EQ (pieces[i].header, 2u | (pieceWords + 4) << 8 | (last ? 1u : 0u) << 16 | static_cast<uint32_t> (i) << 24);
            joined.insert (joined.end(), pieces[i].data.begin(), pieces[i].data.end());
        }
        EXPECT_EQ (joined, img);
    }
}

TEST (CommandBuilders, ModuleDataRawCopyUsesC8)
{
    AudioKernelProxy proxy;
    const auto img = image (4);
    ASSERT_TRUE (proxy.pushModuleData (12, 0, 16, 1, img.data(), 4, true));
    const auto pieces = popPieces (proxy);
    ASSERT_EQ (pieces.size(), 1u);
    EXPECT_EQ (pieces[0].command, 0x0C0010C8u);
}

TEST (CommandBuilders, ModuleDataGoesWholeOrNotAtAll)
{
    const auto img = image (300);

    {
        SCOPED_TRACE ("an empty image sends nothing and loses nothing");
        AudioKernelProxy proxy;
        EXPECT_TRUE (proxy.pushModuleData (45, 1, 7, 2, img.data(), 0, false));
        EXPECT_TRUE (popPieces (proxy).empty());
    }
    {
        SCOPED_TRACE ("room for two pieces of three");
        AudioKernelProxy proxy;
        for (int i = 0; i < AudioKernelProxy::kGuiRingSlots - 2; ++i)
            ASSERT_TRUE (proxy.pushGuiMidi (0x90, 60, 1));
        EXPECT_FALSE (proxy.pushModuleData (45, 1, 7, 2, img.data(), 300, false));
        EXPECT_TRUE (proxy.pushModuleData (45, 1, 7, 2, img.data(), 232, false));
        EXPECT_FALSE (proxy.pushGuiMidi (0x90, 60, 1));
    }

    const auto marked = [] {
        auto v = image (300);
        for (int i = 240; i < 244; ++i)
            v[static_cast<size_t> (i)] = 0xFA; // lands whole in a payload word of the third piece
        return v;
    }();
    const std::vector<std::pair<const char*, std::function<bool (AudioKernelProxy&)>>> refused = {
        { "odd byte count", [&] (auto& p) { return p.pushModuleData (45, 1, 7, 2, img.data(), 299, false); } },
        { "negative byte count", [&] (auto& p) { return p.pushModuleData (45, 1, 7, 2, img.data(), -2, false); } },
        { "more than 256 pieces", [&] (auto& p) {
              std::vector<uint8_t> big (static_cast<size_t> (kMaxModuleDataBytes) + 2, 1);
              return p.pushModuleData (45, 1, 7, 2, big.data(), static_cast<int> (big.size()), false); } },
        { "no image", [] (auto& p) { return p.pushModuleData (45, 1, 7, 2, nullptr, 8, false); } },
        { "a piece holding the empty marker", [&] (auto& p) { return p.pushModuleData (45, 1, 7, 2, marked.data(), 300, false); } },
    };
    for (const auto& [name, build] : refused)
    {
        SCOPED_TRACE (name);
        AudioKernelProxy proxy;
        EXPECT_FALSE (build (proxy));
        EXPECT_TRUE (popPieces (proxy).empty());
    }

    {
        SCOPED_TRACE ("the largest image: 256 pieces, the last with index 255");
        AudioKernelProxy proxy;
        std::vector<uint8_t> big (static_cast<size_t> (kMaxModuleDataBytes), 1);
        ASSERT_TRUE (proxy.pushModuleData (45, 1, 7, 2, big.data(), kMaxModuleDataBytes, false));
        const auto pieces = popPieces (proxy);
        ASSERT_EQ (pieces.size(), 256u);
        EXPECT_EQ (pieces.back().header >> 16, 0xFF01u);
    }
}

// Two images of one edit: both follow each other whole, or neither goes
// when the second cannot (a marked piece, too little room for both).
TEST (CommandBuilders, SeveralModuleImagesGoTogetherOrNotAtAll)
{
    const auto first = image (232), second = image (300);
    auto marked = image (300);
    for (int i = 240; i < 244; ++i)
        marked[static_cast<size_t> (i)] = 0xFA;
    using Image = AudioKernelProxy::ModuleImage;
    {
        AudioKernelProxy proxy;
        const Image both[] = { { 49, 1, 4, 1, first.data(), 232, false }, { 49, 1, 4, 0, second.data(), 300, false } };
        ASSERT_TRUE (proxy.pushModuleDataSet (both, 2));
        const auto pieces = popPieces (proxy);
        ASSERT_EQ (pieces.size(), 5u);
        const uint32_t instances[] = { 1, 1, 0, 0, 0 };
        for (size_t i = 0; i < pieces.size(); ++i)
            EXPECT_EQ (pieces[i].header & 0xFFu, instances[i]) << i;
        EXPECT_EQ ((pieces[1].header >> 16) & 0xFFu, 1u) << "the first image closes before the second starts";
    }
    {
        SCOPED_TRACE ("the second holds the empty marker");
        AudioKernelProxy proxy;
        const Image both[] = { { 49, 1, 4, 1, first.data(), 232, false }, { 49, 1, 4, 0, marked.data(), 300, false } };
        EXPECT_FALSE (proxy.pushModuleDataSet (both, 2));
        EXPECT_TRUE (popPieces (proxy).empty());
    }
    {
        SCOPED_TRACE ("room for the first only");
        AudioKernelProxy proxy;
        for (int i = 0; i < AudioKernelProxy::kGuiRingSlots - 4; ++i)
            ASSERT_TRUE (proxy.pushGuiMidi (0x90, 60, 1));
        const Image both[] = { { 49, 1, 4, 1, first.data(), 232, false }, { 49, 1, 4, 0, second.data(), 300, false } };
        EXPECT_FALSE (proxy.pushModuleDataSet (both, 2));
        EXPECT_TRUE (proxy.pushModuleDataSet (both, 1));
    }
}

TEST (CommandBuilders, SeveralGuiMessagesGoTogetherOrNotAtAll)
{
    AudioKernelProxy proxy;
    CommandMessage parts[2];
    parts[0] = emptyCommandMessage();
    parts[0].words[0] = 2;
    parts[0].words[1] = 0x828C;
    parts[1] = emptyCommandMessage();
    parts[1].words[0] = 6;
    parts[1].words[1] = 0x0000010C;
    parts[1].words[2] = 0x3F80;

    for (int i = 0; i < AudioKernelProxy::kGuiRingSlots - 1; ++i)
        ASSERT_TRUE (proxy.pushGuiMidi (0x90, 60, 1));
    EXPECT_FALSE (proxy.pushGuiMessages (parts, 2));

    CommandMessage out;
    ASSERT_TRUE (proxy.guiRing().pop (out));
    EXPECT_TRUE (proxy.pushGuiMessages (parts, 2));

    CommandMessage bad[2] = { parts[0], parts[1] };
    bad[1].words[7] = emptyMarker;
    AudioKernelProxy other;
    EXPECT_FALSE (other.pushGuiMessages (bad, 2));
    EXPECT_FALSE (other.guiRing().pop (out));
}

TEST (CommandBuilders, PopEventServesBothEventRingsInTurnAndEachInOrder)
{
    AudioKernelProxy proxy;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (proxy.postGuiEvent (1, i, 0));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (proxy.postGuiEventOffAudioThread (2, i, 0));

    std::map<uint32_t, std::vector<uint32_t>> seen;
    std::vector<uint32_t> order;
    CommandMessage out;
    while (proxy.popEvent (out))
    {
        const uint32_t sub = (out.words[1] >> 8) & 0xFF;
        seen[sub].push_back ((out.words[1] >> 16) & 0xFF);
        order.push_back (sub);
    }
    EXPECT_EQ (seen[1], (std::vector<uint32_t> { 0, 1, 2 }));
    EXPECT_EQ (seen[2], (std::vector<uint32_t> { 0, 1, 2 }));
    // Neither ring waits for the other to run dry: they take turns.
    EXPECT_EQ (order, (std::vector<uint32_t> { 1, 2, 1, 2, 1, 2 }));
}
