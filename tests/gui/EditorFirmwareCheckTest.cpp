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
