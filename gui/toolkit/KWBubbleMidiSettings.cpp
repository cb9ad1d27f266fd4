/*
 * Shows which MIDI controller or note is assigned to one parameter and lets the user change it by
 * menu or MIDI learn. The bubble hosts one panel, and the mode given at construction picks
 * controller or note calls throughout. setParameterId loads the name and number, a press on the
 * number opens the manager's menu, and the Learn button arms the manager, which answers through
 * controllerLearned or noteLearned. The button's toggle state is the panel's only record of a
 * running learn.
 */
#include "gui/toolkit/KWBubbleMidiSettings.h"

#include "gui/toolkit/KWGuiInterface.h"
#include "gui/toolkit/QMXCloseButton.h"

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
// Only negative numbers read as none: -1 gives "none", while 0 is a real number and gives "0".
juce::String numberText (int number)
{
    return number < 0 ? juce::String ("none") : juce::String (number);
}

juce::Label* captionLabel (const juce::String& text)
{
    auto* label = new juce::Label ({}, text);
    label->setFont (juce::Font (11.0f, juce::Font::plain));
    label->setJustificationType (juce::Justification::centredRight);
    return label;
}
} // namespace

KWBubbleMidiSettings::ValueSelect::ValueSelect (KWGuiInterface* gui, int mode) : mGui (gui), mMode (mode)
{
    setFont (juce::Font (11.0f, juce::Font::plain));
}

void KWBubbleMidiSettings::ValueSelect::mouseDown (const juce::MouseEvent&)
{
    auto* manager = mGui != nullptr ? mGui->getMidiManager() : nullptr;
    if (manager == nullptr)
        return;
    if (mMode == noteMode)
        manager->showNoteMenu (mParameterId, &juce::LookAndFeel::getDefaultLookAndFeel());
    else
        manager->showControllerMenu (mParameterId, &juce::LookAndFeel::getDefaultLookAndFeel());
}

KWBubbleMidiSettings::MidiSettings::MidiSettings (KWGuiInterface* gui, int mode) : mGui (gui), mMode (mode)
{
    mParameterCaption = captionLabel ("Parameter : ");
    mAssignmentCaption = captionLabel (mode == noteMode ? "Midi Note : " : "Midi CC : ");
    mNameLabel = new juce::Label ("name", "name");
    mNameLabel->setFont (juce::Font (11.0f, juce::Font::plain));
    mValueSelect = new ValueSelect (gui, mode);
    mLearnButton = new juce::TextButton ("Learn", {});
    mLearnButton->addListener (this);
    mCloseButton = new QMXCloseButton (juce::Colour (100, 100, 100));
    // Escape belongs to the bubble only while it is shown.
    mCloseButton->clearShortcuts();
    mCloseButton->addListener (this);
    for (auto* child : std::initializer_list<juce::Component*> { mCloseButton, mParameterCaption, mAssignmentCaption,
                                                                  mNameLabel, mValueSelect, mLearnButton })
        addAndMakeVisible (child);
    // Both listener kinds are registered whatever the mode; controllerLearned and noteLearned drop
    // the kind that does not match.
    if (auto* m = manager())
    {
        m->addControllerLearnedListener (this);
        m->addNoteLearnedListener (this);
    }
    // Sizing comes last because it runs resized, which uses the child pointers created above.
    setSize (150, 120);
}

KWBubbleMidiSettings::MidiSettings::~MidiSettings()
{
    if (auto* m = manager())
    {
        m->removeControllerLearnedListener (this);
        m->removeNoteLearnedListener (this);
    }
    deleteAllChildren();
}

KorvaneMidiManagerInterface* KWBubbleMidiSettings::MidiSettings::manager() const
{
    return mGui != nullptr ? mGui->getMidiManager() : nullptr;
}

void KWBubbleMidiSettings::MidiSettings::resized()
{
    // In the bubble the panel is 174 wide, so the name gets 174 - 65 = 109 and ends 5 short of the
    // right edge, and the Learn button gets 144 with 15 free on either side.
    const int w = getWidth();
    mCloseButton->setTopLeftPosition (w - 10 - mCloseButton->getWidth(), 5);
    mParameterCaption->setBounds (8, 25, 50, 15);
    mNameLabel->setBounds (60, 25, w - 65, 15);
    mAssignmentCaption->setBounds (8, 45, 50, 15);
    mValueSelect->setBounds (60, 45, w - 65, 15);
    mLearnButton->setBounds (15, 67, w - 30, 18);
}

void KWBubbleMidiSettings::MidiSettings::setParameterId (int parameterId)
{
    mParameterId = parameterId;
    auto* m = manager();
    const int number = m == nullptr ? -1
                       : mMode == noteMode ? m->getNoteForTarget (parameterId)
                                           : m->getControllerForParameter (parameterId);
    mNameLabel->setText (mGui != nullptr ? mGui->getParameterName (parameterId) : juce::String(),
                         juce::dontSendNotification);
    mValueSelect->setText (numberText (number), juce::dontSendNotification);
    mValueSelect->mParameterId = parameterId;
}

void KWBubbleMidiSettings::MidiSettings::setVisible (bool shouldBeVisible)
{
    // Clearing first keeps a second show from registering Escape twice, and leaves a hidden panel
    // without the shortcut.
    mCloseButton->clearShortcuts();
    if (shouldBeVisible)
        mCloseButton->addShortcut (juce::KeyPress (juce::KeyPress::escapeKey));
    juce::Component::setVisible (shouldBeVisible);
}

// Resets the button's look only; buttonClicked clears the manager's target itself.
void KWBubbleMidiSettings::MidiSettings::stopLearnButton()
{
    mLearnButton->setToggleState (false, juce::dontSendNotification);
    mLearnButton->setButtonText ("Learn");
}

void KWBubbleMidiSettings::MidiSettings::buttonClicked (juce::Button* button)
{
    auto* m = manager();
    if (button == mLearnButton)
    {
        // A click does not flip the toggle state by itself, so here it still tells whether a learn
        // was running before the click.
        if (mLearnButton->getToggleState())
        {
            stopLearnButton();
            if (m != nullptr)
                mMode == noteMode ? m->clearNoteLearnTarget() : m->clearControllerLearnTarget();
        }
        else
        {
            mLearnButton->setToggleState (true, juce::dontSendNotification);
            mLearnButton->setButtonText ("Learning ...");
            if (m != nullptr)
                mMode == noteMode ? m->setNoteLearnTarget (mParameterId) : m->setControllerLearnTarget (mParameterId);
        }
        return;
    }
    if (button != mCloseButton)
        return;
    // Escape arrives here too, as a click on the close button. The learn is disarmed before the
    // bubble hides, so none stays pending behind it.
    stopLearnButton();
    if (mMode == noteMode)
    {
        if (m != nullptr)
            m->clearNoteLearnTarget();
        if (mGui != nullptr)
            mGui->hideMidiLearnBubbleAlt();
    }
    else
    {
        if (m != nullptr)
            m->clearControllerLearnTarget();
        if (mGui != nullptr)
            mGui->hideMidiLearnBubble();
    }
}

// With parameter 7 shown, learned (9, 64) leaves the number alone but still puts the button back
// to Learn.
void KWBubbleMidiSettings::MidiSettings::learned (int id, int number)
{
    // Only an assignment of this panel's own kind ends its learn, and only
    // one for its own parameter changes the number it shows.
    if (id == mParameterId)
        mValueSelect->setText (numberText (number), juce::dontSendNotification);
    stopLearnButton();
    repaint();
}

void KWBubbleMidiSettings::MidiSettings::controllerLearned (int parameterId, int number)
{
    if (mMode == controllerMode)
        learned (parameterId, number);
}

void KWBubbleMidiSettings::MidiSettings::noteLearned (int targetId, int number)
{
    if (mMode == noteMode)
        learned (targetId, number);
}

KWBubbleMidiSettings::KWBubbleMidiSettings (KWGuiInterface* gui, int mode)
{
    mPanel = new MidiSettings (gui, mode);
    setContentComponent (mPanel);
    // Adding the content showed it; it must follow the bubble, which starts hidden.
    mPanel->setVisible (isVisible());
    // 12 is 4 + 8: the bubble goes only left or right of its target.
    setAllowedPlacement (12);
}

void KWBubbleMidiSettings::setParameterId (int parameterId)
{
    mPanel->setParameterId (parameterId);
}

// Hiding a parent does not change a child's own visible flag, so the panel is told separately;
// that call adds or removes its Escape shortcut.
void KWBubbleMidiSettings::setVisible (bool shouldBeVisible)
{
    KWBubbleComponent::setVisible (shouldBeVisible);
    mPanel->setVisible (shouldBeVisible);
}

// These fixed numbers give a bubble of 210 by 130 once placeBubble adds 30, and a panel of 174 by
// 94 once resized trims 3 from each side.
void KWBubbleMidiSettings::getContentSize (int& width, int& height)
{
    width = 180;
    height = 100;
}

} // namespace KORVANE_TAVIK_LOWBREL
