// The editor's GUI-message handler through the real editor, hub, working
// copy and engine: what each message and payload asks of the system (the
// system calls recorded in place of the hub's), the drawers it opens, the
// pattern memory its move, copy, swap and reset leave, and the exact
// confirmation texts, asked after the message's call has returned.

#include "gui/editor/QMXEditorPopUps.h"
#include "plugin/QMXGuiMessageActions.h"
#include "gui/sequencer/QMXSeqPanel.h"

#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "data/preset/QMXPreset.h"
#include "engine/sequencer/QMXPatternEditPath.h"
#include "plugin/QMXPresetChunkManager.h"
#include "plugin/QMXProjectServices.h"
#include "plugin/QMXUIEventManager.h"

#include "gui/support/EditorContentFixture.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace test_support;

namespace
{
// Writes one character per flag, first argument leftmost, so that a row of bools can be compared
// as one word. The "1110101" expected of setParameterValue means a, b, c, e and g were true, and d
// and f false.
std::string flags (std::initializer_list<bool> bits)
{
    std::string s;
    for (bool b : bits)
        s += b ? '1' : '0';
    return s;
}

/** Every system call of the handler, as "name arguments". */
struct RecordedActions : QMXGuiMessageActions
{
    // The calls in the order they were made. The tests compare the whole vector, so an extra call,
    // a lacking one or a changed order fails as surely as a wrong argument.
    std::vector<std::string> calls;
    // The listing and the preset are told apart by address only. SetUp fills both pointers in from
    // the live processor and editor, and any other object is logged as "?".
    QMXPresetListing* knownListing = nullptr;
    QMXPreset* knownPreset = nullptr;
    // Running total behind the lengths loadSample reports. It grows by 100 with each load and is
    // not reset when a test clears the calls.
    int sampleLengthMs = 0;

    // Joins the name and the arguments with single spaces, picking a text() overload by each
    // argument's static type. A string literal must be wrapped in std::string first: a bare const
    // char* would convert to bool sooner than to std::string and be logged as "true".
    template <typename... Args>
    void log (const char* name, Args... args)
    {
        std::string s = name;
        ((s += " " + text (args)), ...);
        calls.push_back (s);
    }
    static std::string text (int v) { return std::to_string (v); }
    static std::string text (bool v) { return v ? "true" : "false"; }
    static std::string text (const std::string& v) { return v; }
    // Null is tested before the address, so a message without a listing reads "null" and is not
    // confused with an unknown listing, which reads "?".
    std::string manager (QMXPresetListing* m) const { return m == nullptr ? "null" : m == knownListing ? "manager" : "?"; }

    // The value is cut to a whole number for the log, so 2.0f reads "2" and 2.7f would read the
    // same. Expected rows can therefore only tell whole values apart.
    void setParameterValue (int id, float value, bool a, bool b, bool c, bool d, bool e, bool f, bool g) override
    {
        log ("setParameterValue", id, static_cast<int> (value), flags ({ a, b, c, d, e, f, g }));
    }
    void loadSampleFile (const juce::File& file, int track, int layer, int switchKind, int store) override
    {
        log ("loadSampleFile", file.getFileName().toStdString(), track, layer, switchKind, store);
    }
    // Hands back a different length for every load, 100 for the first, then 200 and so on. That
    // lets a test see which length the handler passes on to the envelope fitting.
    void loadSample (int track, int layer, int index1, int index2, int kind, const juce::File& file, bool change,
                     bool store, int& lengthMs) override
    {
        log ("loadSample", track, layer, index1, index2, kind, file.getFileName().toStdString(), change, store);
        lengthMs = sampleLengthMs += 100;
    }
    void fitEnvelopeMacrosToSample (int track, int lengthMs, int layer, bool resend) override
    {
        log ("fitEnvelopeMacrosToSample", track, lengthMs, layer, resend);
    }
    void fitEnvelopeMacrosToLongestSample (int track) override { log ("fitEnvelopeMacrosToLongestSample", track); }
    void loadSampleGridLine (QMXPreset* preset, int track, bool which, int index, int value) override
    {
        log ("loadSampleGridLine", std::string (preset == knownPreset ? "preset" : "?"), track, which, index, value);
    }
    // Reports that nothing was undone and leaves no entry in the log, so an undo request would not
    // show up in the expected calls.
    bool undoStep (bool) override { return false; }
    void previewInstrument (int pad, int velocity) override { log ("previewInstrument", pad, velocity); }
    void stopInstrumentPreview (int pad) override { log ("stopInstrumentPreview", pad); }
    void sendPadPressure (int pad, int pressure) override { log ("sendPadPressure", pad, pressure); }
    void setEffectType (int owner, int index, bool variant, bool change, int type) override
    {
        log ("setEffectType", owner, index, variant, change, type);
    }
    void setEffectParameter (int owner, int index, int parameter, int raw) override
    {
        log ("setEffectParameter", owner, index, parameter, raw);
    }
    void setModuleParameter (int owner, int slot, int parameter, int raw, bool send) override
    {
        log ("setModuleParameter", owner, slot, parameter, raw, send);
    }
    void moveCopySwapEffects (int operation, int owner, int from, int to) override
    {
        log ("moveCopySwapEffects", operation, owner, from, to);
    }
    void connectEnvelopeGate (int track) override { log ("connectEnvelopeGate", track); }
    void disconnectEnvelopeGate (int track) override { log ("disconnectEnvelopeGate", track); }
    void loadBankFromLibrary (int kind, int index, QMXPresetListing* m, int sourceBank, int bank) override
    {
        log ("loadBankFromLibrary", kind, index, manager (m), sourceBank, bank);
    }
    void loadPatternFromLibrary (int kind, int index, QMXPresetListing* m, int sourceBank, int bank,
                                 int sourcePattern, int pattern) override
    {
        log ("loadPatternFromLibrary", kind, index, manager (m), sourceBank, bank, sourcePattern, pattern);
    }
    void loadPreset (int kind, int index, QMXPresetListing* m, bool flag) override
    {
        log ("loadPreset", kind, index, manager (m), flag);
    }
    void loadInstrument (int index, int track, QMXPresetListing* m) override
    {
        log ("loadInstrument", index, track, manager (m));
    }
    void loadInstrumentFromLibrary (int index, int source, int track) override
    {
        log ("loadInstrumentFromLibrary", index, source, track);
    }
    void moveInstrument (int from, int to) override { log ("moveInstrument", from, to); }
    void copyInstrument (int from, int to) override { log ("copyInstrument", from, to); }
    void swapInstruments (int from, int to) override { log ("swapInstruments", from, to); }
    void requestTrackProgramChange (int track, int kind) override { log ("requestTrackProgramChange", track, kind); }
    // Only the number of files is logged, not their names. The slice row relies on this: it
    // expects 20 files although only sixteen tracks are asked for a program change.
    void loadSamplesIntoTracks (const juce::StringArray& files) override
    {
        log ("loadSamplesIntoTracks", files.size());
    }
    // Logs the full path, where the sample calls log just the file name, because the export row
    // checks that the path arrives unchanged.
    void startAudioExport (const juce::File& file, int bank, int pattern) override
    {
        log ("startAudioExport", file.getFullPathName().toStdString(), bank, pattern);
    }
    void resendTrackParameter (int track, int kind) override { log ("resendTrackParameter", track, kind); }
};

/** Answers alerts from a queue (0 once it is empty) and keeps them. */
struct AnsweredAlerts : QMXDialogs
{
    // The object registers itself for its whole lifetime and clears the registration when
    // destroyed, so no pointer to it is left behind. A second one alive at the same time would
    // take over the registration, and whichever is destroyed first would clear it for both.
    AnsweredAlerts() { install (this); }
    ~AnsweredAlerts() override { install (nullptr); }
    // The alert is copied before the answer is looked up, so it is on record even when no answer
    // was queued. In these tests 1 stands for "Yes" or "Ok" and 0 for "No" or "Cancel", which
    // makes an empty queue a refusal.
    int runAlert (const Alert& alert) override
    {
        alerts.push_back (alert);
        if (answers.empty())
            return 0;
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
    bool chooseFolder (const juce::String&, const juce::File&, const juce::String&, juce::File&) override { return false; }
    std::deque<int> answers;
    std::vector<Alert> alerts;
};

// Makes a message whose int count is exactly the number of values, so a short payload such as { 1,
// 3, 2 } for message 9 really is short. The pointer goes straight to sendGuiMessage; the tests
// neither delete it nor read it afterwards.
KWGuiMessage* ints (const std::vector<int>& values)
{
    auto* m = new KWGuiMessage (static_cast<int> (values.size()), 0);
    int i = 0;
    for (int v : values)
        m->mInts[i++] = v;
    return m;
}

// A braced list matches this overload exactly and is copied into a vector for the one above, so
// ints ({ 7 }) is one int of value 7 and not seven ints.
KWGuiMessage* ints (std::initializer_list<int> values) { return ints (std::vector<int> (values)); }

// The message type has to be named at the call, since it can't be deduced. The int count and a
// zero come first in its constructor, then the extras are forwarded unchanged, which lets a row
// pass a file, a list of names, a listing pointer or nullptr.
template <typename Message, typename... Extra>
Message* withInts (std::initializer_list<int> values, Extra&&... extra)
{
    auto* m = new Message (static_cast<int> (values.size()), 0, std::forward<Extra> (extra)...);
    int i = 0;
    for (int v : values)
        m->mInts[i++] = v;
    return m;
}

// Runs the real editor with the recorder in place of the system calls and with scripted alerts. A
// test that needs the real effect of a message, such as a changed pattern memory, first calls
// setGuiMessageActions (nullptr) to take the recorder out again.
class EditorMessages : public EditorContent
{
protected:
    // The base comes first because the editor and processor used below exist only after it. The
    // alerts are installed after it too, so that dialogs put in place during the base's set-up
    // cannot replace them.
    void SetUp() override
    {
        EditorContent::SetUp();
        alerts = std::make_unique<AnsweredAlerts>();
        editor->setGuiMessageActions (&recorded);
        recorded.knownListing = &processor->getProjectServices()->getProjectListing();
        recorded.knownPreset = dynamic_cast<QMXPreset*> (editor->getCurrentPreset());
    }
    // The scripted alerts go before the base tears down. The recorder is a plain member, so it is
    // still alive while the base's TearDown runs and the editor may still hold its address.
    void TearDown() override
    {
        alerts.reset();
        EditorContent::TearDown();
    }

    /** Delivers the message synchronously, then whatever it left posted. */
    void send (int id, KWGuiMessage* m)
    {
        // A confirmation box is run later from the message loop, so its answer must be queued
        // before send is called. The wait lets every box be answered, and the flush then delivers
        // what the confirmed action posted. An ASSERT failing in here marks the test as failed but
        // returns only from this helper; the calling test goes on.
        editor->sendGuiMessage (id, m, true);
        ASSERT_TRUE (runMessageLoopUntil ([this] { return editor->pendingConfirmations() == 0; }));
        ASSERT_TRUE (flushMessageLoop());
    }
    void store (int id, float value) { editor->setParameter (id, value, false, false, false, false); }
    // A reference to the processor's live pattern memory, not a copy: what a test writes here is
    // what the handler moves, copies or clears, and later reads see the result at once.
    QMXPatternRecallInfoReader& memory() { return *processor->getHub()->getChunkManager()->getPatternRecallInfoReader(); }

    RecordedActions recorded;
    std::unique_ptr<AnsweredAlerts> alerts;
};

// Has to be a full path, since a bare "mix.wav" makes no export call, as a row of the table shows.
// No sound is written to it, because startAudioExport is only recorded.
const juce::File kExportFile = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("mix.wav");
} // namespace

//==============================================================================
// Every message and payload of the table to its system call, with the bytes
// and 16-bit words it truncates to.
TEST_F (EditorMessages, EachMessageMakesItsSystemCallWithItsTruncations)
{
    // One message and the calls it must cause. The rows run in order on the same editor, so
    // parameters stored by one row are still set for the next, and a row that depends on one has
    // to store it itself.
    struct Row
    {
        const char* what;
        // Optional preparation, such as storing a parameter or queueing the answer to a box. An
        // empty function means there is none, so it is tested before it is called.
        std::function<void()> before;
        int id;
        // A factory and not a message, so that each message is created only when its row is sent
        // and the table itself owns none.
        std::function<KWGuiMessage*()> message;
        // An empty list is an expectation too: the message must be ignored without any system
        // call.
        std::vector<std::string> calls;
    };
    auto* manager = &processor->getProjectServices()->getProjectListing();
    juce::StringArray twenty;
    for (int i = 0; i < 20; ++i)
        twenty.add ("/tmp/slice" + juce::String (i) + ".wav");
    // Expected for twenty files: a program change request of kind 3 for each of the tracks 0 to
    // 15, and only then the single load with the whole list.
    std::vector<std::string> sliceCalls;
    for (int t = 0; t < 16; ++t)
        sliceCalls.push_back ("requestTrackProgramChange " + std::to_string (t) + " 3");
    sliceCalls.push_back ("loadSamplesIntoTracks 20");

    // Byte fields keep the value modulo 256: 259 becomes 3, 356 becomes 100, 300 becomes 44.
    // Sixteen-bit fields lose 65536: 70000 becomes 4464, while -1 stays -1. In message 7, strip 3
    // becomes owner 4, one higher, because owner 0 holds the returns and the master: strip 16 goes
    // to index 2, or to 3 when its slot is 1, strip 17 to index 3 for either slot, and strip 18
    // keeps its slot. Message 2 carries the pattern first, so { 5, 2 } stores bank 2 in 2557 and
    // then pattern 5 in 2558.
    const std::vector<Row> rows = {
        { "2 recall: the bank, then the pattern", [this] { store (3203, 0); }, 2, [] { return ints ({ 5, 2 }); },
          { "setParameterValue 2557 2 1110101", "setParameterValue 2558 5 1110101" } },
        { "2 in copy mode: the pattern only", [this] { store (3203, 1); }, 2, [] { return ints ({ 5, 2 }); },
          { "setParameterValue 2558 5 1110101" } },
        { "2 in erase mode: the pattern only", [this] { store (3203, 2); }, 2, [] { return ints ({ 7, 1 }); },
          { "setParameterValue 2558 7 1110101" } },
        { "4 sample file", {}, 4,
          [] { return withInts<KWGuiMessageWithFile> ({ 3, 2, 1, 0 }, juce::File ("/tmp/kick.wav")); },
          { "loadSampleFile kick.wav 3 2 1 0" } },
        { "4 without a file", {}, 4, [] { return ints ({ 3, 2, 1, 0 }); }, {} },
        { "6 preview, bytes", {}, 6, [] { return ints ({ 259, 356 }); }, { "previewInstrument 3 100" } },
        { "7 track insert", {}, 7, [] { return ints ({ 3, 1, 30 }); }, { "setEffectType 4 1 false true 30" } },
        { "7 first return", {}, 7, [] { return ints ({ 16, 0, 30 }); }, { "setEffectType 0 2 false true 30" } },
        { "7 second return, the mixer's slot", {}, 7, [] { return ints ({ 17, 0, 30 }); },
          { "setEffectType 0 3 false true 30" } },
        { "7 second return, slot 1", {}, 7, [] { return ints ({ 17, 1, 30 }); }, { "setEffectType 0 3 false true 30" } },
        { "7 second return from the returns' effect window", {}, 7, [] { return ints ({ 16, 1, 30 }); },
          { "setEffectType 0 3 false true 30" } },
        { "7 master, 16-bit type", {}, 7, [] { return ints ({ 18, 1, 65536 + 25 }); },
          { "setEffectType 0 1 false true 25" } },
        { "7 no strip", {}, 7, [] { return ints ({ -1, 0, 25 }); }, {} },
        { "8 effect parameter", {}, 8, [] { return ints ({ 257, 2, 259, 70000 }); },
          { "setEffectParameter 1 2 3 4464" } },
        { "9 module parameter", {}, 9, [] { return ints ({ 1, 300, 2, -1 }); },
          { "setModuleParameter 1 44 2 -1 true" } },
        { "9 short", {}, 9, [] { return ints ({ 1, 3, 2 }); }, {} },
        { "15 bank", {}, 15, [manager] { return withInts<KWGuiMessageWithListing> ({ 6, 7, 257, 2 }, manager); },
          { "loadBankFromLibrary 6 7 manager 1 2" } },
        { "15 pattern", {}, 15,
          [manager] { return withInts<KWGuiMessageWithListing> ({ 5, 7, 0, 1, 258, 3 }, manager); },
          { "loadPatternFromLibrary 5 7 manager 0 1 2 3" } },
        { "15 kit with its flag", {}, 15,
          [manager] { return withInts<KWGuiMessageWithListing> ({ 2, 4, 9 }, manager); },
          { "loadPreset 2 4 manager true" } },
        { "15 kit without its flag or a manager", {}, 15,
          [] { return withInts<KWGuiMessageWithListing> ({ 2, 4 }, nullptr); },
          { "loadPreset 2 4 null false" } },
        { "15 project", {}, 15, [] { return withInts<KWGuiMessageWithListing> ({ 1, 4 }, nullptr); },
          { "loadPreset 1 4 null false" } },
        { "16 with a list", {}, 16,
          [manager] { return withInts<KWGuiMessageWithListing> ({ 5, 258 }, manager); },
          { "loadInstrument 5 2 manager" } },
        { "16 from the project view", {}, 16, [] { return ints ({ 5, 3, 260 }); },
          { "loadInstrumentFromLibrary 5 4 3" } },
        { "21 end a preview", {}, 21, [] { return ints ({ 258 }); }, { "stopInstrumentPreview 2" } },
        { "23 pad pressure", {}, 23, [] { return ints ({ 1, 300 }); }, { "sendPadPressure 1 44" } },
        { "26 twenty slices: sixteen tracks", {}, 26,
          [twenty] { return new KWGuiMessageWithMultipleFilename (0, 0, twenty); }, sliceCalls },
        { "29 grid line", {}, 29, [] { return ints ({ 3, 1, 2, 60 }); }, { "loadSampleGridLine preset 3 true 2 60" } },
        { "41 export", {}, 41,
          [] { return withInts<KWGuiMessageWithMultipleFilename> ({ 1, -1, 1 }, juce::StringArray (kExportFile.getFullPathName())); },
          { "startAudioExport " + kExportFile.getFullPathName().toStdString() + " 1 -1" } },
        { "41 without a file name", {}, 41,
          [] { return withInts<KWGuiMessageWithMultipleFilename> ({ 1, -1, 1 }, juce::StringArray()); }, {} },
        { "41 not a file-name message", {}, 41, [] { return ints ({ 1, -1, 1 }); }, {} },
        { "41 a name that is no full path", {}, 41,
          [] { return withInts<KWGuiMessageWithMultipleFilename> ({ 1, -1, 1 }, juce::StringArray ("mix.wav")); }, {} },
        { "44 into threshold", [this] { store (2391 + 3, 1); }, 44, [] { return ints ({ 3, 4 }); },
          { "disconnectEnvelopeGate 3" } },
        { "44 out of threshold", [this] { store (2391 + 3, 4); }, 44, [] { return ints ({ 3, 0 }); },
          { "connectEnvelopeGate 3" } },
        { "44 threshold again: the gate stays out", [this] { store (2391 + 3, 4); }, 44, [] { return ints ({ 3, 4 }); },
          {} },
        { "44 no such instrument", {}, 44, [] { return ints ({ 16, 4 }); }, {} },
        { "45 fit", {}, 45, [] { return ints ({ 7 }); }, { "fitEnvelopeMacrosToLongestSample 7" } },
        { "17 instruments, Yes", [this] { alerts->answers = { 1 }; }, 17, [] { return ints ({ 1, 3, 2, 5 }); },
          { "moveInstrument 2 5" } },
        { "17 instruments swap, No", [this] { alerts->answers = { 0 }; }, 17, [] { return ints ({ 3, 3, 2, 5 }); }, {} },
        { "17 a track's effects copied, Yes", [this] { alerts->answers = { 1 }; }, 17,
          [] { return ints ({ 2, 5, 0, 1, 3 }); }, { "moveCopySwapEffects 2 4 0 1" } },
        { "17 the master's effects swapped, Yes", [this] { alerts->answers = { 1 }; }, 17,
          [] { return ints ({ 3, 5, 1, 0, 18 }); }, { "moveCopySwapEffects 3 0 1 0" } },
        { "17 effects, No", [this] { alerts->answers = { 0 }; }, 17, [] { return ints ({ 3, 5, 0, 1, 3 }); }, {} },
        { "30 reset a lane", [this] { alerts->answers = { 1 }; }, 30, [] { return ints ({ 4, 2, 0, 0, 5 }); },
          { "resendTrackParameter 2 5" } },
        { "an id without a row", {}, 3, [] { return ints ({ 1, 2, 3, 4 }); }, {} },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        if (row.before)
            row.before();
        // Cleared after the preparation and not before it, so that nothing a row's set-up may have
        // logged is counted as the work of its message.
        recorded.calls.clear();
        send (row.id, row.message());
        EXPECT_EQ (recorded.calls, row.calls);
    }
    // The export pop-up says it holds the host until the export is done.
    EXPECT_TRUE (editor->getExportPopUp().isHolding());
}

// Message 44 sets the layer mode itself, through the GUI interface.
TEST_F (EditorMessages, TheLayerModeIsSetAfterTheGate)
{
    // Starts from a known mode that differs from the one requested, so that the 3 read back must
    // come from the message. Mode 7 then has to leave that 3 alone, without falling back to 0 or
    // being clamped to the highest mode.
    store (2391 + 5, 0);
    send (44, ints ({ 5, 3 }));
    EXPECT_EQ (editor->getParameter (2391 + 5), 3.0f);
    send (44, ints ({ 5, 7 }));
    EXPECT_EQ (editor->getParameter (2391 + 5), 3.0f) << "no such mode";
}

// Message 31 switches a lane's automation off with a flag, on without one.
TEST_F (EditorMessages, TheMotionMenuSwitchesTheLaneOfAParameter)
{
    const int volume = 191 + 4;
    // The first int chooses what message 31 does: with 1 it switches the lane of the parameter in
    // the second int, with 0 it opens the sequencer drawer. Switching off comes first, so that the
    // switching on afterwards is a visible change.
    send (31, ints ({ 1, volume, 1 }));
    EXPECT_FALSE (editor->isMotionEnabled (volume));
    send (31, ints ({ 1, volume, 0 }));
    EXPECT_TRUE (editor->isMotionEnabled (volume));
}

//==============================================================================
// The drawer requests open what they name; message 10's page 1 keeps the
// sequencer drawer's page, 0 closes it.
TEST_F (EditorMessages, DrawerRequestsOpenTheirDrawersOnTheirPages)
{
    auto& c = content();
    // The first int names the drawer, 1 for the sequencer and 2 for the screen, and the second its
    // page. Page 2 is opened first because the next request, for page 1, can only be seen to keep
    // the page if another one is showing.
    send (10, ints ({ 1, 2 }));
    ASSERT_TRUE (settle());
    EXPECT_TRUE (c.isSequencerDrawerOpen());
    EXPECT_EQ (c.getSequencerPage(), 2);
    send (10, ints ({ 1, 1 }));
    EXPECT_EQ (c.getSequencerPage(), 2) << "page 1 keeps the page";
    send (10, ints ({ 1, 0 }));
    ASSERT_TRUE (settle());
    EXPECT_FALSE (c.isSequencerDrawerOpen());
    // The drawer has just been closed, so finding it open again proves that message 31 opens it
    // and doesn't merely change its page.
    send (31, ints ({ 0, 191, 0 }));
    ASSERT_TRUE (settle());
    EXPECT_TRUE (c.isSequencerDrawerOpen());
    EXPECT_EQ (c.getSequencerPage(), 1) << "the motion menu's sequencer page";

    // These messages need no ints, their id alone selects the page. The drawer stays open from one
    // to the next, so after the first it is the page that tells them apart. Message 11 is last and
    // leaves page 0, the page expected after the drawer is closed and reopened below.
    for (const auto& [id, page] : { std::pair { 12, 2 }, std::pair { 32, 1 }, std::pair { 11, 0 } })
    {
        SCOPED_TRACE (id);
        send (id, new KWGuiMessage (0, 0));
        ASSERT_TRUE (settle());
        EXPECT_TRUE (c.isScreenDrawerOpen());
        EXPECT_EQ (c.getScreenPage(), page);
    }
    send (10, ints ({ 2, 0 }));
    ASSERT_TRUE (settle());
    EXPECT_FALSE (c.isScreenDrawerOpen());
    send (10, ints ({ 2, 1 }));
    ASSERT_TRUE (settle());
    EXPECT_TRUE (c.isScreenDrawerOpen());
    EXPECT_EQ (c.getScreenPage(), 0);
}

// The main panel's arrows reach the drawers through message 10.
TEST_F (EditorMessages, TheMainPanelArrowsOpenAndCloseTheDrawers)
{
    editor->setGuiMessageActions (nullptr);
    auto& c = content();
    // The clicks build on one another: the left arrow opens the sequencer drawer, the screen
    // drawer is opened beside it, and the right arrow then closes the first while the second is
    // open. Both the open state and the component's visibility are checked, as one could change
    // without the other.
    ASSERT_TRUE (click (c.getButton (QMXContentComponent::seqButtonLeft)));
    ASSERT_TRUE (settle());
    EXPECT_TRUE (c.isSequencerDrawerOpen());
    EXPECT_TRUE (c.getSequencerDrawer().isVisible());
    ASSERT_TRUE (click (c.getButton (QMXContentComponent::screenButtonRight)));
    ASSERT_TRUE (settle());
    EXPECT_TRUE (c.isScreenDrawerOpen());
    ASSERT_TRUE (click (c.getButton (QMXContentComponent::seqButtonRight)));
    ASSERT_TRUE (settle());
    EXPECT_FALSE (c.isSequencerDrawerOpen());
    EXPECT_FALSE (c.getSequencerDrawer().isVisible());
}

// Message 13 is ignored while sound-designer mode is off.
TEST_F (EditorMessages, ThePresetEditorStaysClosedOutsideSoundDesignerMode)
{
    store (3250, 0);
    // A null window means that the preset editor was not even created, which is stricter than
    // finding it hidden.
    send (13, ints ({ 2 }));
    EXPECT_EQ (editor->getPresetEditorWindow(), nullptr);
}

//==============================================================================
// The move, copy and swap boxes: title, message and buttons exactly, asked
// once the message's call has returned; the pattern memory changes on "Yes"
// only.
TEST_F (EditorMessages, MoveCopySwapAsksWithItsTextsAfterTheSenderReturns)
{
    editor->setGuiMessageActions (nullptr);
    auto& m = memory();
    // Two marks to follow, given as bank, pattern, step, track and velocity: 99 in pattern A1 for
    // the move and 77 in the third pattern of bank B for the copy. Their targets are expected to
    // be empty at first.
    m.setStepTrig (0, 0, 3, 1, 99);
    m.setStepTrig (1, 2, 0, 0, 77);
    store (2555, 0);
    store (2556, 0);

    // Operations are 1 move, 2 copy and 3 swap; units are 1 patterns, 2 banks, 4 sequencer parts,
    // 5 insert effects and 6 sequencer tracks. Indices count from 0 but are shown from 1, so
    // pattern 4 is A5 and bank 2 is C. A part covers sixteen steps: part 1 reads 17-32 and part 3
    // reads 49-64. The titles end in a space, which the comparison includes.
    struct Case
    {
        int op, what, from, to;
        const char* title;
        const char* message;
    };
    const Case cases[] = {
        { 1, 1, 0, 4, "Move patterns ", "Are you sure you want to\nmove patterns A1 to A5 ?\n" },
        { 2, 2, 0, 2, "Copy banks ", "Are you sure you want to\ncopy banks A to C ?\n" },
        { 3, 4, 1, 3, "Swap sequencer parts ", "Are you sure you want to\nswap sequencer parts 17-32 and 49-64 ?\n" },
        { 2, 6, 0, 15, "Copy sequencer tracks ", "Are you sure you want to\ncopy sequencer tracks 1 to 16 ?\n" },
        { 3, 5, 1, 0, "Swap insert FXs ", "Are you sure you want to\nswap insert fxs 2 and 1 ?\n" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.message);
        alerts->alerts.clear();
        alerts->answers = { 0 };
        // Effects name their strip (track 3 here) in a fifth int.
        editor->sendGuiMessage (17, ints ({ c.op, c.what, c.from, c.to, 2 }), true);
        // The message goes out directly and not through send, which would already have waited for
        // the box. Only so can the test see that no alert has come up by the time the synchronous
        // call returns.
        EXPECT_TRUE (alerts->alerts.empty()) << "never inside the sender's call";
        ASSERT_TRUE (runMessageLoopUntil ([this] { return ! alerts->alerts.empty(); }));
        const auto& alert = alerts->alerts.front();
        EXPECT_EQ (alert.title, c.title);
        EXPECT_EQ (alert.message, c.message);
        EXPECT_EQ (alert.iconType, 0);
        EXPECT_EQ (alert.buttons, juce::StringArray ({ "Yes", "No" }));
    }
    // The first case asked to move A1 to A5, so the mark must still be in A1 and A5 must still be
    // empty.
    EXPECT_EQ (m.getStepTrig (0, 0, 3, 1), 99) << "No changed nothing";
    EXPECT_EQ (m.getStepTrig (0, 4, 3, 1), 0);

    // Yes: the pattern moves, the sequencer views are told.
    MessageLog log;
    editor->addGuiMessageListener (0, &log);
    alerts->answers = { 1 };
    send (17, ints ({ 1, 1, 0, 4 }));
    // A move empties its source, so A1 now reads 0. The bank copy below must instead leave its
    // source as it was, which is why 77 is looked for in both B and D.
    EXPECT_EQ (m.getStepTrig (0, 4, 3, 1), 99);
    EXPECT_EQ (m.getStepTrig (0, 0, 3, 1), 0);
    alerts->answers = { 1 };
    send (17, ints ({ 2, 2, 1, 3 }));
    EXPECT_EQ (m.getStepTrig (3, 2, 0, 0), 77) << "bank B copied onto D";
    EXPECT_EQ (m.getStepTrig (1, 2, 0, 0), 77);
    // Taken off before the log goes out of scope, since the editor was given its address.
    editor->removeGuiMessageListener (0, &log);
    // Each: the editor's own notice and the sequencer section's, which
    // re-reads the engine with the kit handed down again.
    const std::vector<MessageLog::Heard> told { { 0, { 16 } }, { 0, { 16 } }, { 0, { 16 } }, { 0, { 16 } } };
    // Two confirmed requests with two notices each make the four entries. A box answered "No"
    // would add none, and the boxes refused earlier came before the listener was added.
    EXPECT_EQ (log.heard, told);
}

// Nothing is asked, and nothing changes, for a unit onto itself or out of
// range, or effects of no strip with two (none named, a return, no strip).
TEST_F (EditorMessages, MoveCopySwapAsksNothingWhenNothingWouldChange)
{
    editor->setGuiMessageActions (nullptr);
    memory().setStepTrig (0, 2, 0, 0, 50);
    const std::vector<std::vector<int>> requests = {
        { 1, 5, 0, 1 },     // effects of no strip
        { 2, 5, 0, 1, 16 }, // a return has one effect
        { 2, 5, 0, 1, 19 }, // no strip 19
        { 2, 5, 0, 0, 3 },  // an effect onto itself
        { 2, 5, 0, 2, 3 },  // no third effect
        { 1, 1, 2, 2 },  // a pattern onto itself
        { 1, 1, 2, 16 }, // no pattern 16
        { 2, 2, 0, 4 },  // no bank E
        { 4, 1, 0, 1 },  // no such operation
        { 1, 7, 0, 1 },  // no such unit
    };
    // A "Yes" waits before each request, so a box that came up by mistake would be confirmed and
    // could also show in the memory. Assigning the queue replaces an unused answer, so they don't
    // pile up. The alerts are not cleared between requests, which lets the single check after the
    // loop cover them all.
    for (const auto& r : requests)
    {
        alerts->answers = { 1 };
        send (17, ints (r));
    }
    EXPECT_TRUE (alerts->alerts.empty());
    EXPECT_EQ (memory().getStepTrig (0, 2, 0, 0), 50);
}

// The reset boxes' texts, and what each reset clears of which track.
TEST_F (EditorMessages, ResetTrackClearsTheNamedPartOfTheTrackAfterOk)
{
    editor->setGuiMessageActions (nullptr);
    auto& m = memory();
    // Fills all 64 steps of track 2 in bank 1, pattern 3, with triggers and with values in lanes 2
    // and 3. Mind the argument order: setStepTrig takes the step before the track, the lane calls
    // take the track before the step.
    const auto fillTrack = [&m] {
        for (int s = 0; s < 64; ++s)
        {
            m.setStepTrig (1, 3, s, 2, 90);
            for (int lane : { 2, 3 })
            {
                m.setLaneValue (1, 3, 2, s, lane, 0, 0.5f);
                // The value and the step's lane mask are written by separate calls. Lane 2 is bit
                // value 4 and lane 3 is 8; the one is widened to 64 bits before the shift so that
                // higher lanes would fit as well.
                m.updateStepLaneMask (1, 3, 2, s, uint64_t (1) << lane, 0.5f);
            }
        }
    };
    // The three bools say what must still be there after "Ok", not what is cleared. Reset 2 clears
    // everything, 3 keeps the triggers, and 4 clears only the lane named in the request's last
    // int.
    struct Case
    {
        int what;
        const char* title;
        bool trigs, lane2, lane3;
    };
    const Case cases[] = {
        { 2, "Reset track ?\n", false, false, false },
        { 3, "Reset track automations ?\n", true, false, false },
        { 4, "Reset current automation ?\n", true, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.title);
        // Filled again for each case, because the confirmed reset of the case before has cleared
        // part of the track.
        fillTrack();
        alerts->alerts.clear();
        alerts->answers = { 0 };
        // The ints are the reset kind, track, bank, pattern and lane: track 2, bank 1, pattern 3,
        // lane 3. This is why kind 4 must spare lane 2.
        send (30, ints ({ c.what, 2, 1, 3, 3 }));
        ASSERT_EQ (alerts->alerts.size(), 1u);
        EXPECT_EQ (alerts->alerts[0].title, c.title);
        // The message repeats the whole title after its opening words, capital letter and line end
        // included: "Are you sure you want to Reset track ?" followed by a newline.
        EXPECT_EQ (alerts->alerts[0].message, juce::String ("Are you sure you want to ") + c.title);
        EXPECT_EQ (alerts->alerts[0].buttons, juce::StringArray ({ "Ok", "Cancel" }));
        EXPECT_TRUE (m.trackHasContent (1, 3, 2, kLaneTrigs)) << "Cancel changed nothing";

        MessageLog log;
        editor->addGuiMessageListener (0, &log);
        alerts->answers = { 1 };
        send (30, ints ({ c.what, 2, 1, 3, 3 }));
        editor->removeGuiMessageListener (0, &log);
        EXPECT_EQ (m.trackHasContent (1, 3, 2, kLaneTrigs), c.trigs);
        EXPECT_EQ (m.trackHasContent (1, 3, 2, 2), c.lane2);
        EXPECT_EQ (m.trackHasContent (1, 3, 2, 3), c.lane3);
        // A single notice is expected, and it carries 2 for every kind of reset, the track named
        // in the request.
        const std::vector<MessageLog::Heard> told { { 0, { 2 } } };
        EXPECT_EQ (log.heard, told);
    }

    // The last case left its alerts behind, so they are dropped before counting. The three bad
    // requests have, in turn, an unknown kind 5, a track 16 past the last one, 15, and a bank 4
    // past the last one, 3.
    alerts->alerts.clear();
    for (const auto& bad : std::vector<std::vector<int>> { { 5, 2, 1, 3, 0 }, { 2, 16, 1, 3, 0 }, { 2, 2, 4, 3, 0 } })
        send (30, ints ({ bad[0], bad[1], bad[2], bad[3], bad[4] }));
    EXPECT_TRUE (alerts->alerts.empty()) << "nothing to reset, nothing asked";
}

// The physical model's folder: every pair of recorded values and layer whose
// numbered file exists, with any case of a sound file's extension, into the
// grid cell of the pair; then the envelope fitted to the longest.
TEST_F (EditorMessages, TheSampleSetLoadsEachPairsFileIntoItsCell)
{
    auto* preset = dynamic_cast<QMXPreset*> (editor->getCurrentPreset());
    ASSERT_NE (preset, nullptr);
    // This only picks an unused name and creates nothing, hence the createDirectory that follows.
    // A fresh folder ensures that no files from an earlier run are found as samples.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("qmx-grid", "", false);
    ASSERT_TRUE (folder.createDirectory());
    // Values 10 and 20 of the first parameter, 5 of the second.
    preset->setInstrumentAttribute (4, "PARAM1_SAMPLE_VAL_0", "10", false);
    preset->setInstrumentAttribute (4, "PARAM1_SAMPLE_VAL_1", "20", false);
    preset->setInstrumentAttribute (4, "PARAM2_SAMPLE_VAL_0", "5", false);
    // The numbers stored for instrument 4 match the attributes above: two values of the first
    // parameter and one of the second, which makes two pairs, (10, 5) and (20, 5).
    store (1602 + 4, 2);
    store (1618 + 4, 1);
    // The numbers in a file name are one higher than the values and padded to three digits: 10
    // gives 011, 20 gives 021 and 5 gives 006. The layer counts the same way, so velo_001 is layer
    // 0.
    folder.getChildFile ("drum_011_x_006_velo_001.WAV").replaceWithText ("x");
    folder.getChildFile ("drum_021_x_006_velo_001.aif").replaceWithText ("x");
    // Its name fits the second pair's next layer, but the extension is not that of a sound file,
    // so no load may appear for it.
    folder.getChildFile ("drum_021_x_006_velo_002.txt").replaceWithText ("x");

    send (5, withInts<KWGuiMessageWithFile> ({ 4 }, folder));
    // Each load names track, layer, the two cell indices and kind 2. The recorder reported 100 ms
    // for the first file and 200 ms for the second, so a fit to 200 shows that the longest length
    // was passed on, not the first or the sum of 300.
    const std::vector<std::string> expected {
        "loadSample 4 0 0 0 2 drum_011_x_006_velo_001.WAV false false",
        "loadSample 4 0 1 0 2 drum_021_x_006_velo_001.aif false false",
        "fitEnvelopeMacrosToSample 4 200 -1 true",
    };
    EXPECT_EQ (recorded.calls, expected);
    EXPECT_EQ (preset->getInstrumentAttribute (4, "ROOT_PATH"), folder.getFullPathName());
    // The attribute is text, so the comparison is with the word "False", capital F included, and
    // not with a bool.
    EXPECT_EQ (preset->getInstrumentAttribute (4, "SAMPLE_PACKED"), "False");

    // The earlier calls are dropped so that the empty list proves a folder that is not there
    // causes neither loads nor an envelope fit.
    recorded.calls.clear();
    send (5, withInts<KWGuiMessageWithFile> ({ 4 }, folder.getChildFile ("missing")));
    EXPECT_TRUE (recorded.calls.empty()) << "a folder that does not exist";
    folder.deleteRecursively();
}
