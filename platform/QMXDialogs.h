#pragma once

#include <juce_core/juce_core.h>

namespace juce { class Component; class FilePreviewComponent; class LookAndFeel; class PopupMenu; }

namespace KORVANE_TAVIK_LOWBREL
{

/** Every modal alert and file chooser of the system goes through this one
    interface, so a test can answer it and a process without a screen never
    waits on a window nobody sees. Message thread only. */
class QMXDialogs
{
public:
    /** A modal alert: buttons in order, each with the result it returns. */
    struct Alert
    {
        int iconType = 0;   // 0 shows no icon
        juce::String title;
        juce::String message;
        juce::StringArray buttons;
        juce::Array<int> results;
        juce::LookAndFeel* lookAndFeel = nullptr;   // null: the alert look (setAlertLookAndFeel)
        /** A toggle button under the message; none when the text is empty. */
        juce::String toggleText;
        int toggleWidth = 100;
        int toggleHeight = 20;
        uint32_t toggleTextArgb = 0xff000000;
        /** Receives the toggle's state when the alert closes; may be null. */
        bool* toggleTicked = nullptr;
    };

    virtual ~QMXDialogs() = default;

    /** Runs the alert until it is closed; the result of the button that closed
        it, or 0 when it was dismissed otherwise. */
    virtual int runAlert (const Alert& alert) = 0;

    /** A folder chooser; true with the chosen folder, false when dismissed. */
    virtual bool chooseFolder (const juce::String& title, const juce::File& start, const juce::String& pattern,
                               juce::File& chosen) = 0;

    /** File choosers to save and to open one or more files; false when
        dismissed. Without an override they are dismissed. */
    virtual bool chooseFileToSave (const juce::String& title, const juce::File& start, const juce::String& pattern,
                                   bool warnAboutOverwriting, juce::File& chosen);
    virtual bool chooseFilesToOpen (const juce::String& title, const juce::File& start, const juce::String& pattern,
                                    juce::Array<juce::File>& chosen);
    /** The sample chooser: a browser of the files that match `patterns`
        (";"-separated wildcards, described as `description`), starting in
        `start`, with `preview` (not owned, may be null) told of every file
        the user highlights. True with the confirmed file; false when
        dismissed, as it is without an override. */
    virtual bool chooseSampleFile (const juce::String& title, const juce::File& start, const juce::String& patterns,
                                   const juce::String& description, juce::FilePreviewComponent* preview,
                                   juce::File& chosen);
    /** A popup menu at the mouse, run until it closes: the chosen item's id, 0
        when dismissed. Without an override it is dismissed. */
    virtual int runMenu (juce::PopupMenu& menu);
    /** The same menu attached to a component (null: at the mouse). Without
        an override it is the menu at the mouse. */
    virtual int runMenuAt (juce::PopupMenu& menu, juce::Component* target);

    /** Work that a thread of its owner does while a progress window shows. */
    class ProgressTask
    {
    public:
        virtual ~ProgressTask() = default;
        /** 0 to 1; asked on the message thread while the window shows. */
        virtual double progress() = 0;
        /** The window closes by itself once this holds. */
        virtual bool isFinished() = 0;
    };

    struct ProgressWindow
    {
        juce::String title;
        juce::String cancelText;
        juce::LookAndFeel* lookAndFeel = nullptr;   // null: the alert look (setAlertLookAndFeel)
    };

    /** A modal progress window with a cancel button, shown until the task
        finishes (true) or the user cancels (false). Without an override it
        is cancelled at once: a window nobody sees could never be closed. */
    virtual bool runProgress (const ProgressWindow& window, ProgressTask& task);

    /** The installed dialogs, or the unattended ones: every alert answers 0
        (the cancelling button of this system's alerts) and every chooser is
        dismissed. Every dialog is asked for through this; each request is
        counted on its way. */
    static QMXDialogs& get();
    /** While one lives (on any thread), every dialog gets the unattended
        answer: an instance is being made, on a host's thread that is the
        framework's message thread inside the plug-in's entry, where a modal
        loop kills or hangs hosts at their plug-in scan. */
    class ScopedUnattended
    {
    public:
        ScopedUnattended() noexcept;
        ~ScopedUnattended();
        ScopedUnattended (const ScopedUnattended&) = delete;
        ScopedUnattended& operator= (const ScopedUnattended&) = delete;
    };
    static bool isUnattended() noexcept;

    /** Dialogs asked for in this process so far, answered or not, and the
        last one's title and message: what a test that loads the built
        plug-in, and so cannot answer them, sees of them. Any thread. */
    static int requestsMade() noexcept;
    static juce::String lastRequest();
    /** Not owned; null restores the unattended dialogs. */
    static void install (QMXDialogs* dialogs);

    /** The look of alerts and progress windows that name none (not owned;
        null: the framework's default). The dialog look-and-feel sets itself
        while it lives. While one of the framework's dialogs shows before an
        editor has made the product's look the default, this look stands in
        as the default, so no text of it resolves to a system font. */
    static void setAlertLookAndFeel (juce::LookAndFeel* lookAndFeel);
    static juce::LookAndFeel* getAlertLookAndFeel();
};

/** Alerts with the framework's own windows, modal loops. Off the message
    thread (a constructor or a state call on the host's thread) or without a
    screen nothing shows: the unattended answers are given. */
class FrameworkDialogs : public QMXDialogs
{
public:
    int runAlert (const Alert& alert) override;
    bool chooseFolder (const juce::String& title, const juce::File& start, const juce::String& pattern,
                       juce::File& chosen) override;
    bool chooseFileToSave (const juce::String& title, const juce::File& start, const juce::String& pattern,
                           bool warnAboutOverwriting, juce::File& chosen) override;
    bool chooseFilesToOpen (const juce::String& title, const juce::File& start, const juce::String& pattern,
                            juce::Array<juce::File>& chosen) override;
    /** The framework's file chooser dialog box, modal, always on top. */
    bool chooseSampleFile (const juce::String& title, const juce::File& start, const juce::String& patterns,
                           const juce::String& description, juce::FilePreviewComponent* preview,
                           juce::File& chosen) override;
    int runMenu (juce::PopupMenu& menu) override;
    int runMenuAt (juce::PopupMenu& menu, juce::Component* target) override;
    bool runProgress (const ProgressWindow& window, ProgressTask& task) override;
};

/** One button "Ok" (buttonText is not shown); returns when it is closed. */
void showMessageBox (int iconType, const juce::String& title, const juce::String& message,
                     const juce::String& buttonText, juce::LookAndFeel* lookAndFeel = nullptr);

/** Two buttons, "Ok" and "Cancel" for empty texts; true when the OK button
    closed it. */
bool showOkCancelBox (int iconType, const juce::String& title, const juce::String& message,
                      const juce::String& okText, const juce::String& cancelText,
                      juce::LookAndFeel* lookAndFeel = nullptr);

} // namespace KORVANE_TAVIK_LOWBREL
