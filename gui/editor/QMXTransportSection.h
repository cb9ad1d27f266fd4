#pragma once

#include "gui/toolkit/KWSwitchButton.h"
#include "gui/toolkit/QMXSection.h"
#include "gui/toolkit/UIEventSender.h"
#include "plugin/QMXTimer.h"

#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

/** A transport key that writes no parameter itself: the section acts on its
    clicks. A Ctrl+click opens the note-learn bubble of its trigger
    parameter instead and does not complete the click. Message thread. */
class QMXTransportKey : public KWSwitchButton
{
public:
    QMXTransportKey (KWGuiInterface* gui, const Images& images, int learnParameterId);

    int getLearnParameterId() const noexcept { return mLearnParameterId; }

    void mouseUp (const juce::MouseEvent& event) override;

private:
    int mLearnParameterId;
};

/** Play/Pause; learns its trigger 2570. */
class QMXPlayPauseButton : public QMXTransportKey
{
public:
    explicit QMXPlayPauseButton (KWGuiInterface* gui);
};

/** Stop; learns its trigger 2571. */
class QMXStopButton : public QMXTransportKey
{
public:
    explicit QMXStopButton (KWGuiInterface* gui);
};

/** Record, bound to 2568 (a click toggles recording). A right-click opens
    the menu that chooses quantized or unquantized recording (2413) and
    leaves recording as it is; a Shift+click does nothing. Message thread. */
class QMXRecordButton : public QMXSwitchButton
{
public:
    explicit QMXRecordButton (KWGuiInterface* gui);

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;

private:
    void showRecordMenu();

    /** Whether the press went to the switch, so only its release does. */
    bool mPressTaken = false;
};

/** Record, Stop and Play/Pause of the main section: writes and shows the
    transport state (2569: 0 stopped, 1 playing, 2 paused), follows the
    controller's play LED (50) and, in the standalone host kind, takes the
    space bar for Play/Pause and backspace for Stop. Message thread. */
class QMXTransportSection : public UIEventSender,
                            public QMXSection,
                            public QMXTimerListener,
                            public juce::Button::Listener,
                            public KWKernelListener,
                            public KWParameterListener
{
public:
    QMXTransportSection (KWGuiInterface* gui, void* senderA, void* senderB);
    ~QMXTransportSection() override;

    /** Stop lit for 0; for any other state Stop dark, and Play/Pause lit for 1
        (left as it is otherwise). Nothing is sent. */
    void showTransportState (int state);

    QMXPlayPauseButton& getPlayPauseButton() const noexcept { return *mPlayPause; }
    QMXStopButton& getStopButton() const noexcept { return *mStop; }
    QMXRecordButton& getRecordButton() const noexcept { return *mRecord; }

    void resized() override;
    void refreshFromEngine() override;
    void timerTick (int group, bool phase) override;
    void buttonClicked (juce::Button* button) override;
    void handleKernelEvent (int eventCode, const int32_t* words) override;
    void parameterChanged (int parameterId, float value) override;

private:
    float parameter (int id) const;

    std::unique_ptr<QMXPlayPauseButton> mPlayPause;
    std::unique_ptr<QMXStopButton> mStop;
    std::unique_ptr<QMXRecordButton> mRecord;
};

} // namespace KORVANE_TAVIK_LOWBREL
