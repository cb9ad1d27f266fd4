// The stand-in kit's own services, in process: what a shell relies on.

#include "platform/rtas/RtasKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// The host callbacks are plain functions without a fixture to write to, so what they saw is kept
// in globals; SetUp replaces this record with an empty one before each test.
struct Reports
{
    // Control index and value, in order of arrival. The index is the position AddControl returned,
    // counted from 1, not the control's id.
    std::vector<std::pair<int32_t, int32_t>> changed;
    int touched = 0;
    int released = 0;
};
Reports gReports;

std::vector<QmxRtasResizeToken> gTokens;
int32_t dispatch (void*, const QmxRtasResizeToken* token)
{
    // Copied whole, so that a test can compare the bytes after the call has returned.
    gTokens.push_back (*token);
    return 0;
}
// Answers an address one past the port, so a translated port can be told from one merely handed
// back. A null port would not come out null here, so the kit has to answer that case itself.
void* window (void*, void* port) { return static_cast<char*> (port) + 1; }

// A host that sets a control again whenever the plug-in reports one.
CEffectProcess* gEchoingHostSets = nullptr;

// Records first and only then sets the control again, so a nested report would land behind the one
// that caused it.
void changed (void*, uint32_t, int32_t index, int32_t value)
{
    gReports.changed.emplace_back (index, value);
    if (gEchoingHostSets != nullptr)
        gEchoingHostSets->hostSetsControl (index, value);
}
void touched (void*, uint32_t, int32_t) { ++gReports.touched; }
void released (void*, uint32_t, int32_t) { ++gReports.released; }

class Control : public CPluginControl_OnOff
{
public:
    explicit Control (uint32_t id) : CPluginControl_OnOff (id, "Name", false) {}
};

class Process : public CEffectProcessMIDI, public CEffectProcessRTAS
{
public:
    // Counts the values that arrive by the host's path, then lets the base class do the real
    // update and its report.
    void applyControlValue (int32_t index, int32_t value) override
    {
        ++applied;
        CEffectProcess::applyControlValue (index, value);
    }
    void renderHostBlock (const float* const*, float* const*, int32_t) override {}
    int applied = 0;
};

class RtasKit : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gReports = {};
        QmxRtasHostLibraries libraries {};
        libraries.size = sizeof (libraries);
        libraries.controlChanged = changed;
        libraries.controlTouched = touched;
        libraries.controlReleased = released;
        libraries.dispatchToken = dispatch;
        libraries.portWindow = window;
        gTokens.clear();
        ASSERT_EQ (WinPlugInOpen (nullptr, &libraries), QmxRtasOk);
    }
    void TearDown() override { WinPlugInClose(); }
};
} // namespace

// Outside the unnamed namespace so that the kit can link to it. Null is enough, as the tests
// construct their processes directly and WinPlugInOpen still succeeds.
CEffectGroup* makePlugInGroup()
{
    return nullptr;
}

TEST_F (RtasKit, APlugInSideChangeIsReportedToTheHostAndNeverAppliedBackAndAHostChangeIsReportedOnce)
{
    Process process;
    ASSERT_EQ (process.AddControl (new Control (1)), 1);
    ASSERT_EQ (process.AddControl (new Control (2)), 2);
    // A change from the plug-in's side stores the value and reports it without passing through
    // applyControlValue, so applied stays 0.
    process.SetControlValue (2, 1);
    process.TouchControl (2);
    process.ReleaseControl (2);
    EXPECT_EQ (process.applied, 0);
    ASSERT_EQ (gReports.changed.size(), 1u);
    EXPECT_EQ (gReports.changed[0], std::make_pair (2, 1));
    EXPECT_EQ (gReports.touched, 1);
    EXPECT_EQ (gReports.released, 1);
    EXPECT_EQ (process.GetControl (2)->GetValue(), 1);

    // The base control update tells the host the value it now holds, once.
    process.hostSetsControl (1, 1);
    EXPECT_EQ (process.applied, 1);
    ASSERT_EQ (gReports.changed.size(), 2u);
    EXPECT_EQ (gReports.changed[1], std::make_pair (1, 1));

    // A host that answers the report by setting the control again does not loop.
    gEchoingHostSets = &process;
    // The report of (2, 0) makes changed() call hostSetsControl (2, 0) again from inside this
    // call. That nested call must end before applyControlValue: applied goes from 1 to 2, not 3,
    // and one report is added.
    process.hostSetsControl (2, 0);
    // Cleared while the process still exists, since the global would otherwise point at a
    // destroyed local in later tests.
    gEchoingHostSets = nullptr;
    EXPECT_EQ (process.applied, 2);
    ASSERT_EQ (gReports.changed.size(), 3u);
    EXPECT_EQ (gReports.changed[2], std::make_pair (2, 0));
    EXPECT_EQ (process.GetControl (2)->GetValue(), 0);
    EXPECT_EQ (process.AddControl (nullptr), 0) << "a control that could not be made is not added";
}

TEST_F (RtasKit, MidiNodesKeepTheirCapacity)
{
    // The node works on this storage, so it is declared first and outlives the node.
    std::vector<QmxRtasMidiPacket> buffer (4);
    CEffectMIDIOtherBufferedNode in (7, "in", buffer.data(), 4, 8192);
    EXPECT_EQ (in.Initialize(), QmxRtasOk);
    std::vector<QmxRtasMidiPacket> six (6);
    for (size_t i = 0; i < six.size(); ++i)
        six[i].timestamp = static_cast<uint32_t> (i);
    // Of the stamps 0 to 5, the first four are taken; 4 and 5 are dropped and do not turn up in
    // the next block either.
    EXPECT_EQ (in.Queue (six.data(), 6), 4) << "no more than the buffer holds";
    EXPECT_EQ (in.FillBuffer (0, 32), 4);
    EXPECT_EQ (buffer[3].timestamp, 3u);
    EXPECT_EQ (in.FillBuffer (32, 32), 0) << "a block takes its packets once";

    CEffectMIDIRTASBufferedOutputNode out (7, "out", 2);
    EXPECT_TRUE (out.AppendPacket (six[0]));
    EXPECT_TRUE (out.AppendPacket (six[1]));
    EXPECT_FALSE (out.AppendPacket (six[2]));
    std::vector<QmxRtasMidiPacket> taken (8);
    // Asks for more than is held and gets just the two packets, in the order they were appended.
    EXPECT_EQ (out.Take (taken.data(), 8), 2);
    EXPECT_EQ (taken[1].timestamp, 1u);
    EXPECT_TRUE (out.AppendPacket (six[2])) << "taking empties the node";
}

TEST_F (RtasKit, TheKitsControlChunkRestoresControlsByIdThroughTheHostPath)
{
    Process from;
    from.AddControl (new Control (10));
    from.AddControl (new Control (20));
    from.SetControlValue (2, 1);
    int32_t size = 0;
    const uint32_t type = QMX_RTAS_FOURCC ('e', 'l', 'c', 'k');
    ASSERT_EQ (from.queryChunkSize (type, &size), QmxRtasOk);
    // A fixed 56 bytes and 8 for each control, so 72 for two.
    EXPECT_EQ (size, 56 + 2 * 8);
    std::vector<unsigned char> block (static_cast<size_t> (size));
    auto* chunk = reinterpret_cast<QmxRtasChunkHeader*> (block.data());
    chunk->size = size;
    ASSERT_EQ (from.fillChunk (type, chunk), QmxRtasOk);

    // The same ids in the opposite order: id 20 was control 2 and holds 1, so a restore by
    // position would switch on the wrong control.
    Process to;
    to.AddControl (new Control (20));
    to.AddControl (new Control (10));
    ASSERT_EQ (to.applyChunk (type, chunk), QmxRtasOk);
    EXPECT_EQ (to.GetControl (1)->GetValue(), 1) << "id 20 is control 1 here";
    EXPECT_EQ (to.GetControl (2)->GetValue(), 0);
    // Both values went through applyControlValue, the one that was 0 included.
    EXPECT_EQ (to.applied, 2);

    chunk->size = 10;
    EXPECT_EQ (to.applyChunk (type, chunk), QmxRtasErrBadArgument) << "a chunk shorter than its header";
}

TEST_F (RtasKit, ATokenGoesToTheHostAsItsFortyBytesAndAPortNamesItsWindow)
{
    Process process;
    QmxRtasResizeToken token {};
    token.hostId = 42;
    token.codes[0] = QMX_RTAS_FOURCC ('S', 'E', 'T', 'V');
    token.kind = 38;
    EXPECT_EQ (process.DispatchToken (token), 0);
    ASSERT_EQ (gTokens.size(), 1u);
    // Compares the fields left at zero too, so nothing may be filled in on the way.
    EXPECT_EQ (std::memcmp (&gTokens[0], &token, sizeof (token)), 0);

    // Two elements, so that port + 1 is still inside the array.
    char port[2] {};
    EXPECT_EQ (CEffectProcess::GetPortWindow (port), port + 1);
    EXPECT_EQ (CEffectProcess::GetPortWindow (nullptr), nullptr);
}

namespace
{
int gViewsMade = 0;
int gViewsGone = 0;

class View : public CCustomView
{
public:
    View() { ++gViewsMade; }
    ~View() override { ++gViewsGone; }
};

class ProcessWithView : public Process
{
public:
    // The process takes over the new view; the test never deletes it.
    CCustomView* createEditorView() override { return new View(); }
};
} // namespace

// The kit makes a process's view once, answers its rectangle and port, and
// deletes it when closed or, still open, with the process.
TEST_F (RtasKit, AProcessViewIsMadeOnceAndDeletedWhenClosedOrWithItsProcess)
{
    // SetUp does not reset these counters.
    gViewsMade = gViewsGone = 0;
    {
        // In a scope of its own, so its destructor has run before the last count of deleted views.
        ProcessWithView process;
        QmxRtasViewRect rect {};
        EXPECT_FALSE (process.queryViewRect (rect)) << "no view yet";
        auto* view = process.OpenCustomView();
        ASSERT_NE (view, nullptr);
        EXPECT_EQ (process.OpenCustomView(), view);
        EXPECT_EQ (gViewsMade, 1);
        // The order is top, left, bottom, right, so the height comes before the width.
        view->SetRect ({ 0, 0, 710, 920 });
        ASSERT_TRUE (process.queryViewRect (rect));
        EXPECT_EQ (rect.bottom, 710);
        EXPECT_EQ (rect.right, 920);
        int port = 0;
        process.attachViewPort (&port);
        EXPECT_EQ (view->GetPort(), &port);

        process.CloseCustomView();
        EXPECT_EQ (gViewsGone, 1);
        EXPECT_EQ (process.GetCustomView(), nullptr);
        // Closing is not final: the next open makes a second view, left open here for the
        // destructor to delete.
        ASSERT_NE (process.OpenCustomView(), nullptr);
        EXPECT_EQ (gViewsMade, 2);
    }
    EXPECT_EQ (gViewsGone, 2) << "the process took its open view with it";

    // Process does not override createEditorView, so there is no view to open and the answer is
    // null.
    Process withoutView;
    EXPECT_EQ (withoutView.OpenCustomView(), nullptr);
}
