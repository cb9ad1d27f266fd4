/*
 * Declares a bubble with two nested parts: the panel it hosts and the clickable number label
 * inside that panel. The bubble passes the parameter id and its visibility on to the panel, and
 * the panel passes the id on to the label, so one setParameterId call on the bubble reaches each
 * level.
 */
#pragma once

#include "controller/KorvaneMidiManager.h"
#include "gui/toolkit/KWBubbles.h"

namespace KORVANE_TAVIK_LOWBREL
{

/** The MIDI-assignment bubble: the CC (mode 0) or note (mode 1) assigned to
    one parameter or pad target, a menu to pick another, and MIDI learn.
    Escape closes it while shown. Message thread. */
class KWBubbleMidiSettings : public KWBubbleComponent
{
public:
    // Pass one of these two: controllerLearned and noteLearned each test for an exact value, so
    // with another mode neither would react.
    static constexpr int controllerMode = 0, noteMode = 1;

    /** The number shown, chosen from the mapping manager's menu on a press. */
    class ValueSelect : public juce::Label
    {
    public:
        ValueSelect (KWGuiInterface* gui, int mode);
        void mouseDown (const juce::MouseEvent& event) override;

        // Written by MidiSettings::setParameterId; -1 until then.
        int mParameterId = -1;
        KWGuiInterface* mGui = nullptr;
        int mMode = 0;
    };

    // Stays registered with the manager from construction to destruction. The destructor asks the
    // GUI interface for the manager again, so that interface must outlive the panel.
    class MidiSettings : public juce::Component, public juce::Button::Listener, public KorvaneMidiManagerListener
    {
    public:
        MidiSettings (KWGuiInterface* gui, int mode);
        ~MidiSettings() override;

        void setParameterId (int parameterId);
        void setVisible (bool shouldBeVisible) override;
        void paint (juce::Graphics&) override {}
        void resized() override;
        void buttonClicked (juce::Button* button) override;
        void controllerLearned (int parameterId, int number) override;
        void noteLearned (int targetId, int number) override;

        juce::ImageButton* getCloseButton() const noexcept { return mCloseButton; }
        juce::TextButton* getLearnButton() const noexcept { return mLearnButton; }
        juce::Label* getNameLabel() const noexcept { return mNameLabel; }
        ValueSelect* getValueSelect() const noexcept { return mValueSelect; }
        juce::Label* getAssignmentCaption() const noexcept { return mAssignmentCaption; }

    private:
        KorvaneMidiManagerInterface* manager() const;
        void learned (int id, int number);
        void stopLearnButton();

        KWGuiInterface* mGui = nullptr;
        // The child pointers do not own by themselves; the destructor deletes the children through
        // the component tree.
        juce::ImageButton* mCloseButton = nullptr;
        juce::Label* mParameterCaption = nullptr;
        juce::Label* mAssignmentCaption = nullptr;
        juce::Label* mNameLabel = nullptr;
        ValueSelect* mValueSelect = nullptr;
        juce::TextButton* mLearnButton = nullptr;
        int mParameterId = -1;
        int mMode = 0;
    };

    KWBubbleMidiSettings (KWGuiInterface* gui, int mode);

    void setParameterId (int parameterId);
    void setVisible (bool shouldBeVisible) override;
    void getContentSize (int& width, int& height) override;
    MidiSettings* getPanel() const noexcept { return mPanel; }

private:
    // Also the base class's content component, whose destructor deletes it with the bubble's
    // children.
    MidiSettings* mPanel = nullptr;
};

} // namespace KORVANE_TAVIK_LOWBREL
