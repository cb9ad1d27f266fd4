// The editor's controller firmware check: which versions are out of date,
// what each host kind is told, and when the check runs. The alerts and the
// update's file chooser are answered through the dialogs.

#include "gui/editor/QMXEditorComponent.h"
#include "plugin/QMXAudioProcessor.h"

#include "gui/support/MessageLoop.h"
#include "library/LibraryTestSupport.h"
#include "support/TempSettings.h"

#include <gtest/gtest.h>

#include <memory>

using namespace KORVANE_TAVIK_LOWBREL;
using test_support::flushMessageLoop;

namespace
{
constexpr int kHostKind = 3202;
constexpr int kOwner = 3215;
constexpr int kMajor = 3216;

const juce::String kAsk { "Your Tavik Controller is not up to date, do you want to update it now?" };
const juce::String kElsewhere { "Your Tavik Controller is not up to date, you should update it using Tavik standalone "
                                "application or Tavik Velmoro." };

struct ChooserDialogs : KORVANE_TAVIK_LOWBREL::testing::ScriptedDialogs
{
    bool chooseFilesToOpen (const juce::String& title, const juce::File&, const juce::String&,
                            juce::Array<juce::File>&) override
    {
        chooserTitles.add (title);
        return false;
    }
};
} // namespace

class EditorFirmwareCheck : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor.reset (createQMXAudioProcessor (true));
        editor.reset (dynamic_cast<QMXEditorComponent*> (processor->createEditor()));
        ASSERT_NE (editor, nullptr);
        // After the processor, whose shared objects install the framework's dialogs.
        dialogs = std::make_unique<ChooserDialogs>();
    }

    void TearDown() override
    {
        dialogs.reset();
        editor.reset();
        processor.reset();
    }

    void write (int id, float value, bool notify = false) { editor->setParameter (2, id, value, notify, false, false); }

    void setVersion (std::array<int, 4> v, bool notify = false)
    {
        for (int i = 0; i < 4; ++i)
            write (kMajor + i, static_cast<float> (v[static_cast<size_t> (i)]), notify);
    }

    TempSettings temp;
    std::unique_ptr<QMXAudioProcessor> processor;
    std::unique_ptr<QMXEditorComponent> editor;
    std::unique_ptr<ChooserDialogs> dialogs;
};

// Below 1.1.2 the controller is out of date. The standalone host kind asks
// OK/Cancel and on OK runs the update (which, with no file in the update
// folder, asks for one); the plug-in host kinds only tell where to update.
TEST_F (EditorFirmwareCheck, WarnsBelowOneOneTwoAndAsksOnlyInTheStandaloneHostKind)
{
    struct Case { std::array<int, 3> version; int hostKind; int answer; const juce::String* text; bool chooser; };
    const Case cases[] = {
        { { 1, 1, 2 }, 1, 1, nullptr, false },     { { 2, 0, 0 }, 1, 1, nullptr, false },
        { { 2, 0, 0 }, 3, 1, nullptr, false },     { { 1, 2, 0 }, 3, 1, nullptr, false },
        { { 1, 1, 1 }, 3, 1, &kElsewhere, false }, { { 1, 0, 9 }, 3, 1, &kElsewhere, false },
        { { 0, 9, 9 }, 4, 1, &kElsewhere, false }, { { 1, 1, 1 }, 1, 0, &kAsk, false },
        { { 0, 9, 9 }, 1, 0, &kAsk, false },       { { 1, 0, 9 }, 1, 1, &kAsk, true },
    };
    for (const auto& c : cases)
    {
        const auto name = juce::String (c.version[0]) + "." + juce::String (c.version[1]) + "."
                        + juce::String (c.version[2]) + " host kind " + juce::String (c.hostKind);
        SCOPED_TRACE (name.toStdString());
        dialogs->alerts.clear();
        dialogs->chooserTitles.clear();
        dialogs->alertAnswers = { c.answer };
        write (kHostKind, static_cast<float> (c.hostKind));
        setVersion ({ c.version[0], c.version[1], c.version[2], 0 });

        editor->showFirmwareWarning();

        if (c.text == nullptr)
        {
            EXPECT_TRUE (dialogs->alerts.empty());
            continue;
        }
        ASSERT_EQ (dialogs->alerts.size(), 1u);
        const auto& alert = dialogs->alerts[0];
        EXPECT_EQ (alert.title, "Warning");
        EXPECT_EQ (alert.message, *c.text);
        EXPECT_EQ (alert.iconType, 0);
        EXPECT_EQ (alert.buttons, c.text == &kAsk ? juce::StringArray ("Ok", "Cancel") : juce::StringArray ("Ok"));
        EXPECT_EQ (dialogs->chooserTitles, c.chooser ? juce::StringArray ("Select a file") : juce::StringArray());
    }
}

// The check runs when this instance takes the controller (the owner flag
// and the version arrive one by one; it looks once they all have), once per
// connection: the same version told again is not asked about again, and
// the zeros a former owner gets are no out-of-date controller.
TEST_F (EditorFirmwareCheck, RunsOnceWhenThisInstanceTakesTheControllerAndNotForAFormerOwnersZeros)
{
    write (kHostKind, 3.0f);
    setVersion ({ 1, 0, 9, 4 });
    write (kOwner, 1.0f, true);
    ASSERT_TRUE (flushMessageLoop());
    ASSERT_EQ (dialogs->alerts.size(), 1u);
    EXPECT_EQ (dialogs->alerts[0].message, kElsewhere);

    setVersion ({ 1, 0, 9, 4 }, true);
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_EQ (dialogs->alerts.size(), 1u) << "the same version is not told about twice";

    write (kOwner, 0.0f, true);
    setVersion ({ 0, 0, 0, 0 }, true);
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_EQ (dialogs->alerts.size(), 1u) << "a former owner's zeros";

    // Taken again: the parts come after the owner flag, and 1.0.0 on the
    // way to 1.1.2 is not warned about.
    write (kOwner, 1.0f, true);
    setVersion ({ 1, 1, 2, 0 }, true);
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_EQ (dialogs->alerts.size(), 1u);

    write (kOwner, 0.0f, true);
    ASSERT_TRUE (flushMessageLoop());
    setVersion ({ 1, 0, 9, 4 });
    write (kOwner, 1.0f, true);
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_EQ (dialogs->alerts.size(), 2u) << "each new connection is checked";
}

// The owner flag can come before the version (a takeover sets it at once,
// the parts follow through the controller's queue): the check waits for
// the parts instead of warning about the zeros it finds meanwhile.
TEST_F (EditorFirmwareCheck, TheOwnerFlagAheadOfTheVersionWaitsForTheVersion)
{
    write (kHostKind, 3.0f);
    write (kOwner, 1.0f, true);
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_TRUE (dialogs->alerts.empty()) << "no version yet";

    setVersion ({ 1, 1, 2, 0 }, true);
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_TRUE (dialogs->alerts.empty()) << "up to date";

    write (kOwner, 0.0f, true);
    setVersion ({ 0, 0, 0, 0 }, true);
    ASSERT_TRUE (flushMessageLoop());
    write (kOwner, 1.0f, true);
    ASSERT_TRUE (flushMessageLoop());
    setVersion ({ 1, 0, 9, 4 }, true);
    ASSERT_TRUE (flushMessageLoop());
    ASSERT_EQ (dialogs->alerts.size(), 1u);
    EXPECT_EQ (dialogs->alerts[0].message, kElsewhere);
}

// An editor opened after this instance took the controller checks once,
// as it opens: only the owner, only a version that has arrived, and only
// an out-of-date one is told about.
TEST_F (EditorFirmwareCheck, AnEditorOpenedAfterTheControllerWasTakenChecksOnce)
{
    struct Case { const char* what; int owner; std::array<int, 4> version; size_t alerts; };
    const Case cases[] = {
        { "owned, out of date", 1, { 1, 0, 9, 4 }, 1 },
        { "owned, up to date", 1, { 1, 1, 2, 0 }, 0 },
        { "owned, no version yet", 1, { 0, 0, 0, 0 }, 0 },
        { "owned by another instance", 0, { 1, 0, 9, 4 }, 0 },
        { "MIDI Controller mode", 2, { 1, 0, 9, 4 }, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        editor.reset();
        ASSERT_TRUE (flushMessageLoop());
        dialogs->alerts.clear();
        const auto set = [this] (int id, float value) {
            processor->setParameterWithFlags (id, value, false, false, false, false, false, false, false, false, false);
        };
        set (kHostKind, 3.0f);
        set (kOwner, static_cast<float> (c.owner));
        for (int i = 0; i < 4; ++i)
            set (kMajor + i, static_cast<float> (c.version[static_cast<size_t> (i)]));

        editor.reset (dynamic_cast<QMXEditorComponent*> (processor->createEditor()));
        ASSERT_NE (editor, nullptr);
        ASSERT_TRUE (flushMessageLoop());
        ASSERT_EQ (dialogs->alerts.size(), c.alerts);
        if (c.alerts > 0)
        {
            EXPECT_EQ (dialogs->alerts[0].message, kElsewhere);
        }
        ASSERT_TRUE (flushMessageLoop());
        EXPECT_EQ (dialogs->alerts.size(), c.alerts) << "once";
    }
}
