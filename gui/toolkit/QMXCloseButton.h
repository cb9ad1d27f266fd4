#pragma once

#include "gui/toolkit/KWSwitchButton.h"
#include "gui/toolkit/UIEventSender.h"

#include <array>

namespace KORVANE_TAVIK_LOWBREL
{

/** The close button of the pop-up pages: one picture in the owner's colour,
    brighter when hovered and more when pressed; Escape clicks it. */
class QMXCloseButton : public juce::ImageButton
{
public:
    explicit QMXCloseButton (juce::Colour colour);
};

/** A mute or solo switch that writes its text over its picture. */
class QMXMuteSoloButton : public QMXSwitchButton
{
public:
    using QMXSwitchButton::QMXSwitchButton;

    void paintOverChildren (juce::Graphics& g) override;
};

/** The "M" and "S" buttons of one track (mute 7 + track, solo 23 + track);
    the owner places them. Tracks 16 and 17 (the mixer's returns) keep them
    hidden. */
class QMXMuteSoloButtonHandler : public UIEventSender, public juce::Component, public KWParameterListener
{
public:
    QMXMuteSoloButtonHandler (KWGuiInterface* gui, int track, void* senderA, void* senderB);
    ~QMXMuteSoloButtonHandler() override;

    void setMuteState (bool on);
    void setSoloState (bool on);
    void parameterChanged (int, float) override {}

    QMXMuteSoloButton* muteButton = nullptr;
    QMXMuteSoloButton* soloButton = nullptr;
    juce::uint8 track = 0;
};

/** Views holding the 16 pairs of a kit. */
class QMXMuteSoloButtonHandlerOwner : public UIEventSender
{
public:
    using UIEventSender::UIEventSender;

    /** Lights every pair from its parameters: any value but zero is on. */
    void refreshMuteSoloButtons (void* context);

    std::array<QMXMuteSoloButtonHandler*, 16> handlers {};
    void* refreshContext = nullptr;
};

} // namespace KORVANE_TAVIK_LOWBREL
