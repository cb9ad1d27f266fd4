// The framework's modal progress window of the dialogs, on a private
// display: it closes by itself when its task finishes, its cancel button and
// the escape key close it early.

#include "gui/toolkit/QMXDialogLookAndFeel.h"
#include "gui/toolkit/QMXLookAndFeel.h"
#include "platform/QMXDialogs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <typeinfo>
#include <memory>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
/** What the modal window held when it was looked at. */
struct Seen
{
    juce::String title;
    juce::StringArray buttons;
    int progressBars = 0;
    juce::LookAndFeel* look = nullptr;
    /** When the look was taken; 0 before. */
    std::atomic<uint32_t> lookedAt { 0 };
};

/** Finishes that long after the window was looked at, never with a negative
    time: counted from the look, not from the start, since the first window of
    a process can take longer to build than a fixed time under load. */
class TimedTask : public QMXDialogs::ProgressTask
{
public:
    TimedTask (int finishAfterLookMs, const Seen& seen) : finishAfter (finishAfterLookMs), watched (seen) {}
    double progress() override { return 0.5; }
    bool isFinished() override
    {
        const uint32_t looked = watched.lookedAt.load();
        return finishAfter >= 0 && looked != 0
               && juce::Time::getMillisecondCounter() - looked >= static_cast<uint32_t> (finishAfter);
    }

private:
    const int finishAfter;
    const Seen& watched;
};

juce::AlertWindow* modalAlert()
{
    return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
}

/** 300 ms after the window opened: looks at it, then acts on it. A look
    that comes late, once its case has ended, sees nothing (under load a
    timer can fire after the window it was meant for has closed). */
void lookThenAct (std::shared_ptr<Seen> seen, std::shared_ptr<std::atomic<bool>> over,
                  std::function<void (juce::AlertWindow&)> act)
{
    juce::Timer::callAfterDelay (300, [seen, over, act] {
        auto* window = modalAlert();
        if (window == nullptr || over->load())
            return;
        seen->title = window->getName();
        seen->look = &window->getLookAndFeel();
        for (auto* child : window->getChildren())
        {
            if (auto* button = dynamic_cast<juce::TextButton*> (child))
                seen->buttons.add (button->getButtonText());
            if (dynamic_cast<juce::ProgressBar*> (child) != nullptr)
                ++seen->progressBars;
        }
        seen->lookedAt = juce::jmax (1u, juce::Time::getMillisecondCounter());
        if (act)
            act (*window);
    });
}
} // namespace

TEST (ProgressWindow, ClosesByItselfWhenTheTaskFinishesAndEarlyOnCancelOrEscape)
{
    QMXDialogLookAndFeel::createInstance();
    FrameworkDialogs dialogs;
    QMXDialogs::ProgressWindow window;
    window.title = "Tavik Controller Update";
    window.cancelText = "Cancel";
    window.lookAndFeel = QMXDialogLookAndFeel::getInstance();

    struct Case { const char* name; int finishAfterMs; bool finished; std::function<void (juce::AlertWindow&)> act; };
    const Case cases[] = {
        { "finishes", 500, true, nullptr },
        { "cancel button", -1, false,
          [] (juce::AlertWindow& w) {
              for (auto* child : w.getChildren())
                  if (auto* button = dynamic_cast<juce::TextButton*> (child))
                      button->triggerClick();
          } },
        { "escape key", -1, false,
          [] (juce::AlertWindow& w) {
              static_cast<juce::Component&> (w).keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto seen = std::make_shared<Seen>();
        TimedTask task (c.finishAfterMs, *seen);
        auto over = std::make_shared<std::atomic<bool>> (false);
        lookThenAct (seen, over, c.act);
        // A case whose act fails would otherwise never return.
        juce::Timer::callAfterDelay (5000, [over] {
            if (auto* w = modalAlert(); w != nullptr && ! over->load())
                w->exitModalState (7);
        });
        const uint32_t start = juce::Time::getMillisecondCounter();
        EXPECT_EQ (dialogs.runProgress (window, task), c.finished);
        const uint32_t took = juce::Time::getMillisecondCounter() - start;
        EXPECT_LT (took, 4000u);
        if (c.finished)
        {
            EXPECT_GE (took, 500u);
        }
        EXPECT_EQ (seen->title, "Tavik Controller Update");
        EXPECT_EQ (seen->buttons, juce::StringArray ("Cancel"));
        EXPECT_EQ (seen->progressBars, 1);
        EXPECT_EQ (seen->look, QMXDialogLookAndFeel::getInstance());
        EXPECT_EQ (modalAlert(), nullptr);
        over->store (true);
    }
    QMXDialogLookAndFeel::deleteInstance();
}

// Fonts that name no typeface find one through the default look. While no
// editor has made the product's look the default, the window's own look
// stands in for the framework's stock one, whose fonts are the system's;
// a default that someone set (an editor, before or while the window shows)
// is left as it is.
TEST (ProgressWindow, ItsLookStandsInForTheStockDefaultOnlyWhileItShows)
{
    auto* dialogLook = QMXDialogLookAndFeel::createInstance();
    auto* editorLook = QMXLookAndFeel::createInstance();
    FrameworkDialogs dialogs;
    QMXDialogs::ProgressWindow window;
    window.title = "Loading...";
    window.lookAndFeel = dialogLook;
    const auto isStock = [] { return typeid (juce::LookAndFeel::getDefaultLookAndFeel()) == typeid (juce::LookAndFeel_V4); };

    struct Case
    {
        const char* name;
        bool editorBefore, editorMeanwhile;
        juce::LookAndFeel* defaultWhileShown;
        bool stockAfter;
    };
    const Case cases[] = {
        { "no editor", false, false, dialogLook, true },
        { "an editor opens while it shows", false, true, dialogLook, false },
        { "an editor was open", true, false, editorLook, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::LookAndFeel::setDefaultLookAndFeel (c.editorBefore ? editorLook : nullptr);
        ASSERT_EQ (isStock(), ! c.editorBefore);
        auto seen = std::make_shared<Seen>();
        TimedTask task (100, *seen);
        auto over = std::make_shared<std::atomic<bool>> (false);
        juce::LookAndFeel* defaultWhileShown = nullptr;
        lookThenAct (seen, over, [&] (juce::AlertWindow&) {
            defaultWhileShown = &juce::LookAndFeel::getDefaultLookAndFeel();
            if (c.editorMeanwhile)
                juce::LookAndFeel::setDefaultLookAndFeel (editorLook);
        });
        juce::Timer::callAfterDelay (5000, [over] {
            if (auto* w = modalAlert(); w != nullptr && ! over->load())
                w->exitModalState (7);
        });
        EXPECT_TRUE (dialogs.runProgress (window, task));
        over->store (true);
        EXPECT_EQ (defaultWhileShown, c.defaultWhileShown);
        EXPECT_EQ (isStock(), c.stockAfter);
        if (! c.stockAfter)
        {
            EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), editorLook);
        }
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    QMXLookAndFeel::deleteInstance();
    QMXDialogLookAndFeel::deleteInstance();
}
