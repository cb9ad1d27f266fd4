// The framework's modal progress window of the dialogs, on a private
// display: it closes by itself when its task finishes, its cancel button and
// the escape key close it early.

#include "gui/toolkit/QMXDialogLookAndFeel.h"
#include "platform/QMXDialogs.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
class TimedTask : public QMXDialogs::ProgressTask
{
public:
    /** Finishes that long after it was made; never with a negative time. */
    explicit TimedTask (int finishAfterMs) : finishAfter (finishAfterMs), start (juce::Time::getMillisecondCounter()) {}
    double progress() override { return 0.5; }
    bool isFinished() override
    {
        return finishAfter >= 0 && juce::Time::getMillisecondCounter() - start >= static_cast<uint32_t> (finishAfter);
    }

private:
    const int finishAfter;
    const uint32_t start;
};

/** What the modal window held when it was looked at. */
struct Seen
{
    juce::String title;
    juce::StringArray buttons;
    int progressBars = 0;
    juce::LookAndFeel* look = nullptr;
};

juce::AlertWindow* modalAlert()
{
    return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
}

/** 300 ms after the window opened: looks at it, then acts on it. */
void lookThenAct (Seen& seen, std::function<void (juce::AlertWindow&)> act)
{
    juce::Timer::callAfterDelay (300, [&seen, act] {
        auto* window = modalAlert();
        if (window == nullptr)
            return;
        seen.title = window->getName();
        seen.look = &window->getLookAndFeel();
        for (auto* child : window->getChildren())
        {
            if (auto* button = dynamic_cast<juce::TextButton*> (child))
                seen.buttons.add (button->getButtonText());
            if (dynamic_cast<juce::ProgressBar*> (child) != nullptr)
                ++seen.progressBars;
        }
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
        { "finishes", 800, true, nullptr },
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
        TimedTask task (c.finishAfterMs);
        Seen seen;
        lookThenAct (seen, c.act);
        // A case whose act fails would otherwise never return.
        auto over = std::make_shared<std::atomic<bool>> (false);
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
            EXPECT_GE (took, 750u);
        }
        EXPECT_EQ (seen.title, "Tavik Controller Update");
        EXPECT_EQ (seen.buttons, juce::StringArray ("Cancel"));
        EXPECT_EQ (seen.progressBars, 1);
        EXPECT_EQ (seen.look, QMXDialogLookAndFeel::getInstance());
        EXPECT_EQ (modalAlert(), nullptr);
        over->store (true);
    }
    QMXDialogLookAndFeel::deleteInstance();
}
