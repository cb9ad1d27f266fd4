#pragma once

#include "gui/toolkit/KWGuiListeners.h"
#include "plugin/QMXProjectServices.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

class KorvanePreset;
class KWGuiInterface;
class QMXPresetListing;

/** One line of the screen: a line longer than its 16 characters scrolls by
    one character every 180 ms, holding 500 ms at either end. Message
    thread. */
class QMXLcdScreenLabel : public juce::Label, public juce::Timer
{
public:
    static constexpr int kColumns = 16;
    static constexpr int kHoldMs = 500;
    static constexpr int kStepMs = 180;

    QMXLcdScreenLabel (const juce::String& name, const juce::String& text);

    /** Stops a running scroll and shows the whole text unscrolled. */
    void setTextNoScroll (const juce::String& text, juce::NotificationType notification);
    /** Stops a running scroll and shows the text's first line, scrolling it
        when it is longer than 16 characters. */
    void showText (const juce::String& text, juce::NotificationType notification);

    /** One scroll step. */
    void timerCallback() override;

    /** The line being scrolled (empty while none is). */
    const juce::String& getScrolledText() const noexcept { return mFullText; }
    int getScrollPosition() const noexcept { return mPosition; }

private:
    void stopScrolling();

    juce::String mFullText;
    int mPosition = 0;
};

/** The two-line text display over the main panel's LCD window: the text
    the system composes for the controller's display (engine event 3), the
    current project's name when it is renamed or saved, and the results of
    MIDI and REX imports (messages 18, 24) and texts sent to it (27).
    Message thread. */
class QMXLcdScreenComponent : public juce::Component,
                              public QMXProjectListener,
                              public KWParameterListener,
                              public KWGuiMessageListener,
                              public KWKernelListener
{
public:
    static constexpr int kControllerTextEvent = 3;
    static constexpr int kMidiImportMessage = 18;
    static constexpr int kRexImportMessage = 24;
    static constexpr int kTextMessage = 27;
    static constexpr float kFontHeight = 16.5f;

    QMXLcdScreenComponent (KWGuiInterface* gui, QMXPresetListing* listing);
    ~QMXLcdScreenComponent() override;

    /** Black text for the alternate display, white otherwise (both at 0.8). */
    void setAlternateColours (bool on);

    QMXLcdScreenLabel& getLine1() const noexcept { return *mLine1; }
    QMXLcdScreenLabel& getLine2() const noexcept { return *mLine2; }
    KorvanePreset* getCurrentPreset() const noexcept { return mCurrentPreset; }

    void resized() override;
    void paint (juce::Graphics&) override {}
    void handleGuiMessage (int messageId, KWGuiMessage* message) override;
    void projectChanged (Change change, int a, int b, KorvanePreset* preset) override;
    void handleKernelEvent (int eventCode, const int32_t* words) override;
    void parameterChanged (int, float) override {}

private:
    std::unique_ptr<QMXLcdScreenLabel> mLine1, mLine2;
    KWGuiInterface* mGui;
    KorvanePreset* mCurrentPreset = nullptr;
    QMXPresetListing* mListing;
};

} // namespace KORVANE_TAVIK_LOWBREL
