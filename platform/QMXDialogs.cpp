#include "platform/QMXDialogs.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <typeinfo>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
// Answers at once without a window: 0 for an alert, false for a folder. The other requests fall to
// the base class, whose answers are also 0 or false, so callers see the same as a cancelled
// dialog.
class UnattendedDialogs : public QMXDialogs
{
public:
    int runAlert (const Alert&) override { return 0; }
    bool chooseFolder (const juce::String&, const juce::File&, const juce::String&, juce::File&) override
    {
        return false;
    }
};

UnattendedDialogs gUnattended;
std::atomic<QMXDialogs*> gInstalled { nullptr };
std::atomic<juce::LookAndFeel*> gAlertLook { nullptr };
std::atomic<int> gRequests { 0 };
// A count rather than a flag, so that scopes can nest or overlap: with two open, closing one
// leaves 1 and requests stay unattended.
std::atomic<int> gUnattendedScopes { 0 };
// Guards gLastRequest, since a string cannot be swapped atomically like the pointers and counters
// above.
juce::SpinLock gLastRequestLock;
juce::String gLastRequest;

// Decided afresh for each request, so an install or a new scope takes effect from the next one. A
// dialog already running stays with the object it started on.
QMXDialogs& installedOrUnattended()
{
    auto* installed = gInstalled.load();
    return installed != nullptr && gUnattendedScopes.load() == 0 ? *installed : gUnattended;
}

// Called before the request is passed on, so a dialog that is still open, or one answered
// unattended, is already counted. The count rises before the text is set, so another thread may
// briefly see the new count with the previous text.
void noteRequest (const juce::String& what)
{
    gRequests.fetch_add (1);
    const juce::SpinLock::ScopedLockType lock (gLastRequestLock);
    gLastRequest = what;
}

/** Where every request passes on its way to the installed dialogs. */
class CountingFront final : public QMXDialogs
{
public:
    int runAlert (const Alert& alert) override
    {
        // Title and message are joined by a line break: "Save" and "Replace it?" are kept as
        // "Save\nReplace it?". The other requests keep their title alone, and menus, which have
        // none, the word "menu".
        noteRequest (alert.title + "\n" + alert.message);
        return installedOrUnattended().runAlert (alert);
    }
    bool chooseFolder (const juce::String& title, const juce::File& start, const juce::String& pattern,
                       juce::File& chosen) override
    {
        noteRequest (title);
        return installedOrUnattended().chooseFolder (title, start, pattern, chosen);
    }
    bool chooseFileToSave (const juce::String& title, const juce::File& start, const juce::String& pattern,
                           bool warnAboutOverwriting, juce::File& chosen) override
    {
        noteRequest (title);
        return installedOrUnattended().chooseFileToSave (title, start, pattern, warnAboutOverwriting, chosen);
    }
    bool chooseFilesToOpen (const juce::String& title, const juce::File& start, const juce::String& pattern,
                            juce::Array<juce::File>& chosen) override
    {
        noteRequest (title);
        return installedOrUnattended().chooseFilesToOpen (title, start, pattern, chosen);
    }
    bool chooseSampleFile (const juce::String& title, const juce::File& start, const juce::String& patterns,
                           const juce::String& description, juce::FilePreviewComponent* preview,
                           juce::File& chosen) override
    {
        noteRequest (title);
        return installedOrUnattended().chooseSampleFile (title, start, patterns, description, preview, chosen);
    }
    int runMenu (juce::PopupMenu& menu) override
    {
        noteRequest ("menu");
        return installedOrUnattended().runMenu (menu);
    }
    int runMenuAt (juce::PopupMenu& menu, juce::Component* target) override
    {
        noteRequest ("menu");
        return installedOrUnattended().runMenuAt (menu, target);
    }
    bool runProgress (const ProgressWindow& window, ProgressTask& task) override
    {
        noteRequest (window.title);
        return installedOrUnattended().runProgress (window, task);
    }
};

CountingFront gFront;

juce::MessageBoxIconType iconOf (int iconType)
{
    switch (iconType)
    {
        case 1: return juce::MessageBoxIconType::QuestionIcon;
        case 2: return juce::MessageBoxIconType::WarningIcon;
        case 3: return juce::MessageBoxIconType::InfoIcon;
        default: return juce::MessageBoxIconType::NoIcon;
    }
}
} // namespace

// Hands out the front, never the installed object, so callers may keep the reference across a
// later install() and their requests are still counted.
QMXDialogs& QMXDialogs::get()
{
    return gFront;
}

QMXDialogs::ScopedUnattended::ScopedUnattended() noexcept
{
    gUnattendedScopes.fetch_add (1);
}

QMXDialogs::ScopedUnattended::~ScopedUnattended()
{
    gUnattendedScopes.fetch_sub (1);
}

bool QMXDialogs::isUnattended() noexcept
{
    return gUnattendedScopes.load() != 0;
}

int QMXDialogs::requestsMade() noexcept
{
    return gRequests.load();
}

// Returns a copy made under the lock, so the caller's text does not change with the next request.
juce::String QMXDialogs::lastRequest()
{
    const juce::SpinLock::ScopedLockType lock (gLastRequestLock);
    return gLastRequest;
}

// Takes no ownership: the object must live until another is installed and no request is still
// running in it. Null brings back the unattended answers. The front from get() must not be
// installed, as it would then forward to itself without end.
void QMXDialogs::install (QMXDialogs* dialogs)
{
    gInstalled.store (dialogs);
}

// Not owned either: the look must outlive its time here and any dialog drawn with it. It serves
// dialogs that name no look of their own.
void QMXDialogs::setAlertLookAndFeel (juce::LookAndFeel* lookAndFeel)
{
    gAlertLook.store (lookAndFeel);
}

juce::LookAndFeel* QMXDialogs::getAlertLookAndFeel()
{
    return gAlertLook.load();
}

namespace
{
/** The look a dialog is drawn with: the one it names, else the seam's alert look. */
juce::LookAndFeel* lookOf (juce::LookAndFeel* named)
{
    return named != nullptr ? named : QMXDialogs::getAlertLookAndFeel();
}

/** A font that names no typeface of its own finds one through the
    framework's default look, whatever look its component has. Until an
    editor makes the product's look the default, that is the framework's
    stock look, which reads every system font file (a second's stall, and
    the product's dialogs in a system font). While a dialog lives, its own
    look stands in as the default then; a default set by anyone else is left
    alone. Message thread. */
class ScopedDialogDefaultLook
{
public:
    explicit ScopedDialogDefaultLook (juce::LookAndFeel* look)
    {
        auto& current = juce::LookAndFeel::getDefaultLookAndFeel();
        // The exact type is compared, so a look derived from LookAndFeel_V4 counts as someone's
        // own choice and stays. Both members are then left null, and the destructor does nothing.
        if (look == nullptr || typeid (current) != typeid (juce::LookAndFeel_V4))
            return;
        mStock = &current;
        mLook = look;
        juce::LookAndFeel::setDefaultLookAndFeel (look);
    }
    ~ScopedDialogDefaultLook()
    {
        // An editor opened meanwhile has made the product's look the default: it stays.
        if (mStock != nullptr && mLook != nullptr && &juce::LookAndFeel::getDefaultLookAndFeel() == mLook.get())
            juce::LookAndFeel::setDefaultLookAndFeel (mStock.get());
    }
    ScopedDialogDefaultLook (const ScopedDialogDefaultLook&) = delete;
    ScopedDialogDefaultLook& operator= (const ScopedDialogDefaultLook&) = delete;

private:
    // Weak, because either look may be deleted while the dialog is open; a look that is gone reads
    // as null and nothing is put back.
    juce::WeakReference<juce::LookAndFeel> mStock, mLook;
};

// A host without a screen (a render server, a test run) gets the unattended
// answers instead of a window nobody can close. So does a caller off the
// message thread: a modal loop there runs the window system's events on a
// thread that does not own them (hosts die of it at their plug-in scan).
bool canRunModal()
{
    // The thread is checked before the desktop is touched, so a caller on another thread never
    // reaches the window system. Asking without creating keeps a mere question from starting a
    // message manager.
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (messages == nullptr || ! messages->isThisTheMessageThread())
        return false;
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}
} // namespace

int FrameworkDialogs::runAlert (const Alert& alert)
{
    // This early return leaves toggleTicked untouched, so the caller should set its value
    // beforehand.
    if (! canRunModal())
        return 0;
    auto* look = lookOf (alert.lookAndFeel);
    // Before the window, which measures its texts as it is made.
    const ScopedDialogDefaultLook fonts (look);
    // Declared first: the window holds it without owning it.
    juce::ToggleButton toggle (alert.toggleText);
    juce::AlertWindow window (alert.title, alert.message, iconOf (alert.iconType));
    if (look != nullptr)
        window.setLookAndFeel (look);
    // The rounded body shows what is behind its corners.
    window.setOpaque (false);
    if (alert.toggleText.isNotEmpty())
    {
        toggle.setSize (alert.toggleWidth, alert.toggleHeight);
        toggle.setColour (juce::ToggleButton::textColourId, juce::Colour (alert.toggleTextArgb));
        window.addCustomComponent (&toggle);
    }
    // A button without a matching result answers 0: three buttons with the results 1 and 2 give 1,
    // 2 and 0.
    for (int i = 0; i < alert.buttons.size(); ++i)
        window.addButton (alert.buttons[i], i < alert.results.size() ? alert.results[i] : 0);
    const int result = window.runModalLoop();
    // Written whichever button closed the window, so a caller that should ignore the tick on a
    // cancel must look at the result as well. Without a toggle text the answer is false.
    if (alert.toggleTicked != nullptr)
        *alert.toggleTicked = alert.toggleText.isNotEmpty() && toggle.getToggleState();
    // Lets go of the look, which belongs to someone else, before the window is destroyed.
    window.setLookAndFeel (nullptr);
    return result;
}

bool FrameworkDialogs::chooseFolder (const juce::String& title, const juce::File& start, const juce::String& pattern,
                                     juce::File& chosen)
{
    if (! canRunModal())
        return false;
    // Made before the chooser and so destroyed after it: the default look holds for the chooser's
    // whole life.
    const ScopedDialogDefaultLook fonts (lookOf (nullptr));
    juce::FileChooser chooser (title, start, pattern, true);
    if (! chooser.browseForDirectory())
        return false;
    chosen = chooser.getResult();
    return true;
}

bool QMXDialogs::chooseFileToSave (const juce::String&, const juce::File&, const juce::String&, bool, juce::File&)
{
    return false;
}

// False leaves the caller's list as it was, as with the other default answers here.
bool QMXDialogs::chooseFilesToOpen (const juce::String&, const juce::File&, const juce::String&,
                                    juce::Array<juce::File>&)
{
    return false;
}

bool QMXDialogs::chooseSampleFile (const juce::String&, const juce::File&, const juce::String&, const juce::String&,
                                   juce::FilePreviewComponent*, juce::File&)
{
    return false;
}

bool FrameworkDialogs::chooseSampleFile (const juce::String& title, const juce::File& start,
                                         const juce::String& patterns, const juce::String& description,
                                         juce::FilePreviewComponent* preview, juce::File& chosen)
{
    if (! canRunModal())
        return false;
    auto* look = lookOf (nullptr);
    const ScopedDialogDefaultLook fonts (look);
    // Filter, browser and box each refer to the one before, so they are declared in this order and
    // destroyed in reverse.
    juce::WildcardFileFilter filter (patterns, {}, description);
    juce::FileBrowserComponent browser (juce::FileBrowserComponent::openMode
                                            | juce::FileBrowserComponent::canSelectFiles,
                                        start, &filter, preview);
    juce::FileChooserDialogBox box (title, {}, browser, true, juce::Colours::white);
    if (look != nullptr)
    {
        browser.setLookAndFeel (look);
        box.setLookAndFeel (look);
    }
    box.setOpaque (false);
    box.setAlwaysOnTop (true);
    const bool confirmed = box.show();
    // The looks come off on both paths, before the confirmed answer is examined.
    box.setLookAndFeel (nullptr);
    browser.setLookAndFeel (nullptr);
    if (! confirmed)
        return false;
    chosen = browser.getSelectedFile (0);
    // A confirmed name may be typed and match no file. `chosen` is then already overwritten, so
    // only the return value tells whether it can be used.
    return chosen.existsAsFile();
}

int QMXDialogs::runMenu (juce::PopupMenu&)
{
    return 0;
}

// Drops the target and shows a plain menu, so dialogs that override only runMenu() answer both
// kinds of request.
int QMXDialogs::runMenuAt (juce::PopupMenu& menu, juce::Component*)
{
    return runMenu (menu);
}

bool QMXDialogs::runProgress (const ProgressWindow&, ProgressTask&)
{
    return false;
}

// Shows the task's progress until it finishes (true) or the user cancels (false). It neither
// starts the task nor tells it to stop: after a false the caller has to end it. A task finished
// beforehand still opens the window, which closes at the first tick.
bool FrameworkDialogs::runProgress (const ProgressWindow& progressWindow, ProgressTask& task)
{
    if (! canRunModal())
        return false;
    auto* look = lookOf (progressWindow.lookAndFeel);
    const ScopedDialogDefaultLook fonts (look);
    // The bar reads this value; the watch below copies the task's into it.
    double shown = 0.0;
    juce::AlertWindow window (progressWindow.title, {}, juce::MessageBoxIconType::NoIcon);
    if (look != nullptr)
        window.setLookAndFeel (look);
    window.setOpaque (false);
    window.addProgressBarComponent (shown);
    window.addButton (progressWindow.cancelText.isNotEmpty() ? progressWindow.cancelText : juce::String ("Cancel"), 0,
                      juce::KeyPress (juce::KeyPress::escapeKey));

    // Polls the task from the modal loop's own timer, on the message thread, so the task needs to
    // know nothing of the window. It holds references to this method's locals and must not tick
    // after they are gone.
    struct Watch : juce::Timer
    {
        Watch (juce::AlertWindow& w, ProgressTask& t, double& v) : window (w), task (t), value (v) {}
        void timerCallback() override
        {
            if (task.isFinished())
                window.exitModalState (1);
            else
                value = task.progress();
        }
        juce::AlertWindow& window;
        ProgressTask& task;
        double& value;
    } watch (window, task, shown);
    // Some twenty looks a second: the end of the task is noticed about 50 ms late at most while
    // the message thread is free.
    constexpr int kWatchMs = 50;
    watch.startTimer (kWatchMs);

    const int result = window.runModalLoop();
    // Stopped as soon as the loop ends, so that no later tick tries to close a window that has
    // already been left.
    watch.stopTimer();
    window.setLookAndFeel (nullptr);
    return result == 1;
}

int FrameworkDialogs::runMenu (juce::PopupMenu& menu)
{
    if (! canRunModal())
        return 0;
    const ScopedDialogDefaultLook fonts (lookOf (nullptr));
    return menu.show();
}

int FrameworkDialogs::runMenuAt (juce::PopupMenu& menu, juce::Component* target)
{
    // Without a target this is a plain menu; runMenu() makes its own check for a screen and the
    // thread.
    if (target == nullptr)
        return runMenu (menu);
    if (! canRunModal())
        return 0;
    const ScopedDialogDefaultLook fonts (lookOf (nullptr));
    return menu.showMenu (juce::PopupMenu::Options().withTargetComponent (target));
}

bool FrameworkDialogs::chooseFileToSave (const juce::String& title, const juce::File& start,
                                         const juce::String& pattern, bool warnAboutOverwriting, juce::File& chosen)
{
    if (! canRunModal())
        return false;
    const ScopedDialogDefaultLook fonts (lookOf (nullptr));
    juce::FileChooser chooser (title, start, pattern, true);
    // With warnAboutOverwriting set, the chooser itself asks before an existing file is accepted.
    // A cancel returns before `chosen` is written.
    if (! chooser.browseForFileToSave (warnAboutOverwriting))
        return false;
    chosen = chooser.getResult();
    return true;
}

bool FrameworkDialogs::chooseFilesToOpen (const juce::String& title, const juce::File& start,
                                          const juce::String& pattern, juce::Array<juce::File>& chosen)
{
    if (! canRunModal())
        return false;
    const ScopedDialogDefaultLook fonts (lookOf (nullptr));
    juce::FileChooser chooser (title, start, pattern, true);
    if (! chooser.browseForMultipleFilesToOpen())
        return false;
    // Replaces whatever the list held rather than adding to it. An empty selection counts as a
    // cancel.
    chosen = chooser.getResults();
    return ! chosen.isEmpty();
}

void showMessageBox (int iconType, const juce::String& title, const juce::String& message,
                     const juce::String& buttonText, juce::LookAndFeel* lookAndFeel)
{
    QMXDialogs::Alert alert;
    alert.iconType = iconType;
    alert.title = title;
    alert.message = message;
    juce::ignoreUnused (buttonText);
    alert.buttons.add ("Ok");
    alert.results.add (1);
    // The look is settled here, so installed dialogs of another kind also receive it in the alert
    // and need not ask for the default.
    alert.lookAndFeel = lookAndFeel != nullptr ? lookAndFeel : QMXDialogs::getAlertLookAndFeel();
    QMXDialogs::get().runAlert (alert);
}

// True only for the OK button. Cancel gives 0, the same as the unattended answer, so a question
// nobody can see counts as declined: callers should put the harmless choice on Cancel.
bool showOkCancelBox (int iconType, const juce::String& title, const juce::String& message,
                      const juce::String& okText, const juce::String& cancelText, juce::LookAndFeel* lookAndFeel)
{
    QMXDialogs::Alert alert;
    alert.iconType = iconType;
    alert.title = title;
    alert.message = message;
    // An empty text falls back to a standard label, so a button is never blank. Texts and results
    // are added in pairs, since runAlert() matches them by position.
    alert.buttons.add (okText.isNotEmpty() ? okText : juce::String ("Ok"));
    alert.results.add (1);
    alert.buttons.add (cancelText.isNotEmpty() ? cancelText : juce::String ("Cancel"));
    alert.results.add (0);
    alert.lookAndFeel = lookAndFeel != nullptr ? lookAndFeel : QMXDialogs::getAlertLookAndFeel();
    return QMXDialogs::get().runAlert (alert) == 1;
}

} // namespace KORVANE_TAVIK_LOWBREL
