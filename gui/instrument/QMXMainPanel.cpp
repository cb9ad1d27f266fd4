/*
 * Assembles the instrument's main panel from section components and a few controls of its own, and
 * places nearly all of them from a shared placement table. Parameter values flow both ways: clicks
 * and the swing menu write through the GUI interface or the wheel handler, and parameterChanged
 * brings the buttons, layout and picture into line whoever made the change. The captions parameter
 * selects the skin, so layout, painting and the opaque area all read it afresh instead of keeping
 * a copy. A new kit enters through setKitPreset, which passes it to the sections and reloads the
 * panel's two encoders.
 */
#include "gui/instrument/QMXMainPanel.h"

#include "gui/editor/QMXAboutPanel.h"
#include "gui/editor/QMXLcdScreenComponent.h"
#include "gui/instrument/QMXInstrumentEditSection.h"
#include "gui/instrument/QMXInstrumentSelectSection.h"
#include "gui/instrument/QMXInstrumentSelector.h"
#include "gui/instrument/QMXLivePadSection.h"
#include "gui/instrument/QMXMainPanelButtons.h"
#include "gui/instrument/QMXMainSection.h"
#include "gui/sequencer/QMXPatternRecallSection.h"
#include "gui/sequencer/QMXSequencerSection.h"
#include "gui/toolkit/QMXKnobs.h"
#include "gui/toolkit/QMXPanelLayout.h"
#include "gui/toolkit/QMXResourceStore.h"
#include "gui/toolkit/QMXSection.h"

#include "controller/QMXWheelHandler.h"
#include "platform/QMXDialogs.h"

#include <cstring>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
namespace mainPanel
{
// All but the last two are engine parameter ids. aboutMessage is a GUI message id and
// wheelRadioGroup a JUCE button group, so their numbers belong to separate ranges.
constexpr int mainVolume = 0;
constexpr int shuffleAmount = 2;
constexpr int swingRange = 1635;
constexpr int velocityMode = 1636;
constexpr int wheelMode = 3223;
constexpr int captions = 3252;
constexpr int displayStyle = 2453;
constexpr int aboutMessage = 42;
constexpr int wheelRadioGroup = 1;

using namespace QMXPanelLayout;

juce::Rectangle<int> toRectangle (Box box)
{
    return { box.x, box.y, box.w, box.h };
}

/** A control of the panel itself from the placement table. */
const Control& panelControl (const char* name, Skin skin = Skin::both)
{
    // The first match wins. With the default Skin::both only entries marked for both skins
    // qualify, so a control whose place differs by skin has to be asked for with that skin, as
    // resized() does for the logo.
    for (const auto& control : controls())
        if (control.section == Section::panel && std::strcmp (control.name, name) == 0
            && (control.skin == skin || control.skin == Skin::both))
            return control;
    // A debug build stops here on an unknown name. A release build goes on with the table's first
    // entry, so a misspelt name shows up as a misplaced control, not as a null reference.
    jassertfalse;
    return controls().front();
}

juce::Point<int> topLeftOf (const char* name)
{
    const auto box = panelControl (name).bounds;
    return { box.x, box.y };
}
} // namespace mainPanel
} // namespace

QMXMainPanel::QMXMainPanel (KWGuiInterface* guiInterface, QMXWheelHandler* wheel, QMXPatternRecallInfoReader* patterns,
                            QMXPresetListing* listing, QMXPresetChunkManager* chunkManager,
                            QMXUIEventManager* hub)
    : UIEventSender (guiInterface, nullptr, nullptr), mWheel (wheel), mPatterns (patterns),
      mListing (listing), mChunkManager (chunkManager), mHub (hub)
{
    using namespace mainPanel;
    // Creation order is the z-order: later children on top.
    auto add = [this] (std::unique_ptr<juce::Component>& child, std::unique_ptr<juce::Component> made) {
        // The member takes ownership first, because addAndMakeVisible with a reference only links
        // the child into the panel and does not keep it alive.
        child = std::move (made);
        addAndMakeVisible (*child);
    };
    add (mSequencerSection, makeSequencerSection());
    add (mInstrumentSelectSection, makeInstrumentSelectSection());
    add (mInstrumentEditSection, makeInstrumentEditSection());
    add (mPatternRecallSection, makePatternRecallSection());
    add (mLivePadSection, makeLivePadSection());
    add (mLcdScreen, makeLcdScreen());
    add (mMainSection, makeMainSection());
    add (mInstrumentSelector, makeInstrumentSelector());

    mInstrumentButton = std::make_unique<QMXWheelModeSelectionButton> (1, "Instr");
    mKitButton = std::make_unique<QMXWheelModeSelectionButton> (2, "Kit");
    for (auto* button : { mInstrumentButton.get(), mKitButton.get() })
    {
        button->setClickingTogglesState (true);
        button->setRadioGroupId (wheelRadioGroup);
        button->addListener (this);
        addAndMakeVisible (*button);
    }
    // This button's listener is already attached, so a notified change would reach buttonClicked
    // and set the wheel's browse mode while the panel is still being built.
    mInstrumentButton->setToggleState (true, juce::dontSendNotification);

    mLogoButton = std::make_unique<juce::ImageButton> ("About");
    // Without a picture the button still exists, since resized() and buttonClicked use it. The
    // empty down image makes JUCE fall back to the hover one, and the alpha threshold of 0 lets
    // the whole rectangle take clicks.
    if (auto* logo = picture (0))
        mLogoButton->setImages (false, true, true, *logo, 1.0f, juce::Colours::transparentBlack, *logo, 0.5f,
                                juce::Colours::transparentBlack, juce::Image(), 0.7f, juce::Colours::transparentBlack,
                                0.0f);
    mLogoButton->addListener (this);
    addAndMakeVisible (*mLogoButton);

    mShuffle = std::make_unique<QMXEncoder> (gui, (int16_t) shuffleAmount, false, (int16_t) -1);
    // Shuffle ends at 0.5, not 1; at 0.001 a step that is 500 steps, against about 5000 for the
    // main volume below.
    mShuffle->setRange (0.0, 0.5, 0.001);
    addAndMakeVisible (*mShuffle);

    mInfoButton = std::make_unique<QMXInfoButton> ("?");
    // Placed once here because resized() does not touch this button; a placement that varied with
    // the skin would have to move there.
    mInfoButton->setBounds (toRectangle (panelControl ("info").bounds));
    mInfoButton->setClickingTogglesState (true);
    mInfoButton->setToggleState (parameter (captions) != 0.0f, juce::dontSendNotification);
    mInfoButton->addListener (this);
    addAndMakeVisible (*mInfoButton);

    mMainVolume = std::make_unique<QMXEncoder> (gui, (int16_t) mainVolume, false, (int16_t) -1);
    mMainVolume->setRange (0.0, 1.0, (double) 0.0002f);
    addAndMakeVisible (*mMainVolume);

    mAboutPanel = makeAboutPanel();
    // addChildComponent leaves the page hidden. Being added last it lies above the other children,
    // so it covers them once it is shown at full panel size.
    addChildComponent (*mAboutPanel);

    if (gui != nullptr)
    {
        gui->addGuiMessageListener (aboutMessage, this);
        gui->addParameterListener (wheelMode, this);
        gui->addParameterListener (captions, this);
    }
    // Kept as the panel's picture; painting chooses between the two skins itself.
    setBackgroundImage (picture (1), false);
    if (gui != nullptr)
        gui->addParameterListener (displayStyle, this);
    // Has to stay last: the size change calls resized(), which dereferences every child without a
    // null check.
    setSize (kWidth, kHeight);
}

QMXMainPanel::~QMXMainPanel()
{
    using namespace mainPanel;
    // The listener is added in setKitPreset, which may not have run; JUCE ignores the removal of a
    // listener it does not hold.
    if (mShuffle != nullptr)
        mShuffle->removeMouseListener (this);
    if (gui == nullptr)
        return;
    gui->removeGuiMessageListener (aboutMessage, this);
    // Must name the same ids the constructor registered, or the interface would keep a pointer to
    // a destroyed panel.
    for (const int id : { wheelMode, captions, displayStyle })
        gui->removeParameterListener (id, this);
}

//==============================================================================
std::unique_ptr<juce::Component> QMXMainPanel::makeSequencerSection()
{
    return std::make_unique<QMXSequencerSection> (gui, mSenderA, mSenderB, mPatterns);
}

std::unique_ptr<juce::Component> QMXMainPanel::makeInstrumentSelectSection()
{
    return std::make_unique<QMXInstrumentSelectSection> (gui, mSenderA, mSenderB, mListing);
}

std::unique_ptr<juce::Component> QMXMainPanel::makeInstrumentEditSection()
{
    return std::make_unique<QMXInstrumentEditSection> (gui, mSenderA, mSenderB, nullptr);
}

std::unique_ptr<juce::Component> QMXMainPanel::makePatternRecallSection()
{
    return std::make_unique<QMXPatternRecallSection> (gui, mSenderA, mSenderB, mPatterns, mHub);
}

std::unique_ptr<juce::Component> QMXMainPanel::makeLivePadSection()
{
    return std::make_unique<QMXLivePadSection> (gui, mChunkManager, mSenderA, mSenderB);
}

std::unique_ptr<juce::Component> QMXMainPanel::makeLcdScreen()
{
    return std::make_unique<QMXLcdScreenComponent> (gui, mListing);
}

std::unique_ptr<juce::Component> QMXMainPanel::makeMainSection()
{
    // The transport is the main section's.
    return std::make_unique<QMXMainSection> (gui, mSenderA, mSenderB);
}

std::unique_ptr<juce::Component> QMXMainPanel::makeInstrumentSelector()
{
    return std::make_unique<QMXInstrumentSelector> (gui, mWheel);
}

std::unique_ptr<juce::Component> QMXMainPanel::makeAboutPanel()
{
    return std::make_unique<QMXAboutPanel> (gui);
}

//==============================================================================
float QMXMainPanel::parameter (int id) const
{
    // Without a GUI interface every parameter reads as 0, which gives the normal skin with
    // captions off.
    return gui != nullptr ? gui->getParameter (id) : 0.0f;
}

juce::Image* QMXMainPanel::picture (int id) const
{
    // The result can be null; the logo setup and backgroundPicture() test for that before using
    // the image.
    return getResourceStore()->getResourceImage (id, gui != nullptr ? gui->getImageVariantIndex() : imageVariantIndex());
}

void QMXMainPanel::setKitPreset (KorvanePreset* preset)
{
    using namespace mainPanel;
    mKitPreset = preset;
    // The members are held as plain components, so the cast finds those that are sections and
    // skips the rest. Each gets the preset before its refresh, so that a refresh reading the
    // preset meets the new one.
    for (auto* section : { mSequencerSection.get(), mInstrumentSelectSection.get(), mInstrumentEditSection.get(),
                           mPatternRecallSection.get(), mMainSection.get(), mLivePadSection.get() })
        if (auto* built = dynamic_cast<QMXSection*> (section))
        {
            built->setKitPreset (preset);
            built->refreshFromEngine();
        }
    // These two encoders belong to the panel itself, so no section's refresh would bring them up
    // to date.
    mMainVolume->setNormalisedValue (parameter (mainVolume), false, false);
    mShuffle->setNormalisedValue (parameter (shuffleAmount), false, false);
    // A listener already there is not added twice.
    mShuffle->addMouseListener (this, true);
}

void QMXMainPanel::toggleLcdColourScheme()
{
    mAlternateColours = ! mAlternateColours;
    // If the screen is of another type only the panel's own background changes colour.
    if (auto* screen = dynamic_cast<QMXLcdScreenComponent*> (mLcdScreen.get()))
        screen->setAlternateColours (mAlternateColours);
    repaint();
}

void QMXMainPanel::resized()
{
    using namespace mainPanel;
    using S = Section;
    mSequencerSection->setBounds (toRectangle (sectionBounds (S::sequencer)));
    mInstrumentSelectSection->setBounds (toRectangle (sectionBounds (S::instrumentSelect)));
    mInstrumentEditSection->setBounds (toRectangle (sectionBounds (S::instrumentEdit)));
    mPatternRecallSection->setBounds (toRectangle (sectionBounds (S::patternRecall)));
    mLivePadSection->setBounds (toRectangle (sectionBounds (S::livePad)));
    mLcdScreen->setBounds (toRectangle (panelControl ("screen").bounds));
    mMainSection->setBounds (toRectangle (sectionBounds (S::main)));
    // Only the position comes from the table for the wheel, the two mode buttons and the encoders;
    // they keep the size they already have.
    mInstrumentSelector->setTopLeftPosition (topLeftOf ("jog wheel"));
    mInstrumentButton->setTopLeftPosition (topLeftOf ("instr"));
    mKitButton->setTopLeftPosition (topLeftOf ("kit"));
    const bool captionsOn = parameter (captions) != 0.0f;
    // The logo sits elsewhere in the captions skin, which is why parameterChanged calls resized()
    // when that parameter changes.
    mLogoButton->setBounds (toRectangle (panelControl ("logo", captionsOn ? Skin::captions : Skin::normal).bounds));
    mShuffle->setTopLeftPosition (topLeftOf ("shuffle"));
    mMainVolume->setTopLeftPosition (topLeftOf ("main volume"));
    mAboutPanel->setBounds (getLocalBounds());
}

const juce::Image* QMXMainPanel::backgroundPicture() const
{
    // Picture 2 belongs to captions mode and picture 1 to the normal skin. A missing and an
    // invalid image both come back as null, so callers need one test.
    const auto* image = picture (parameter (mainPanel::captions) != 0.0f ? 2 : 1);
    return image != nullptr && image->isValid() ? image : nullptr;
}

juce::Rectangle<int> QMXMainPanel::getOpaqueArea() const
{
    // Drawn as a mask the picture still fills its whole rectangle.
    using namespace mainPanel;
    const auto* image = backgroundPicture();
    // An empty rectangle promises no coverage. The picture and its origin must remain the ones
    // paint() uses, or the promised area would differ from the painted one.
    if (image == nullptr || image->hasAlphaChannel())
        return {};
    return image->getBounds().withPosition (backgroundX, backgroundY).getIntersection (getLocalBounds());
}

void QMXMainPanel::paint (juce::Graphics& g)
{
    using namespace mainPanel;
    const auto* image = backgroundPicture();
    if (image == nullptr)
        return;
    if (mAlternateColours)
    {
        // The last argument of drawImageAt makes JUCE use the picture's alpha alone and fill it
        // with this white to light grey gradient, so the picture's own colours do not appear.
        g.setGradientFill (juce::ColourGradient (juce::Colours::white, 0.0f, 0.0f, juce::Colour (245, 245, 245),
                                                 (float) image->getWidth(), (float) image->getHeight(), false));
        g.drawImageAt (*image, backgroundX, backgroundY, true);
        return;
    }
    g.drawImageAt (*image, backgroundX, backgroundY);
}

void QMXMainPanel::mouseDown (const juce::MouseEvent& event)
{
    // Clicks on the encoder arrive through the mouse listener added in setKitPreset, with
    // coordinates relative to the component that was hit, so they are converted first. The menu
    // then opens only for a popup click inside the encoder's bounds and its hit shape.
    const auto at = event.getEventRelativeTo (mShuffle.get()).getPosition();
    if (event.mods.isPopupMenu() && mShuffle->getLocalBounds().contains (at) && mShuffle->hitTest (at.x, at.y))
        showSwingMenu();
}

void QMXMainPanel::showSwingMenu()
{
    using namespace mainPanel;
    const int range = (int) parameter (swingRange);
    juce::PopupMenu ranges;
    // For i = 0, 1, 2 the shift gives 8, 16 and 32, so the labels read 1/8, 1/16 and 1/32. Item
    // ids start at 1 because JUCE returns 0 for a dismissed menu.
    for (int i = 0; i < 3; ++i)
        ranges.addItem (i + 1, " 1/" + juce::String (4 << (i + 1)), true, i == range);
    juce::PopupMenu menu;
    menu.addSubMenu ("Swing range", ranges);
    menu.addItem (4, "Velocity mode", true, (int) parameter (velocityMode) != 0);
    // The panel can be deleted while the menu is open, so after it closes no member may be touched
    // until this pointer has been tested.
    const juce::Component::SafePointer<QMXMainPanel> alive (this);
    const int result = QMXDialogs::get().runMenu (menu);
    if (alive == nullptr || gui == nullptr)
        return;
    // Undoes the offset of the item ids: choosing 1/16 returns 2 and stores 1.
    if (result >= 1 && result <= 3)
        gui->setParameter (2, swingRange, (float) (result - 1), true, false, false);
    else if (result == 4)
        gui->setParameter (2, velocityMode, (float) (1 - (int) parameter (velocityMode)), true, false, false);
}

void QMXMainPanel::buttonClicked (juce::Button* button)
{
    using namespace mainPanel;
    if (button == mLogoButton.get())
        mAboutPanel->setVisible (! mAboutPanel->isVisible());
    else if (button == mKitButton.get() && mWheel != nullptr)
        mWheel->setBrowseMode (2, true);
    else if (button == mInstrumentButton.get() && mWheel != nullptr)
        mWheel->setBrowseMode (1, true);
    else if (button == mInfoButton.get() && gui != nullptr)
        gui->setParameter (2, captions, parameter (captions) != 0.0f ? 0.0f : 1.0f, true, false, false);
}

void QMXMainPanel::parameterChanged (int parameterId, float value)
{
    using namespace mainPanel;
    if (parameterId == wheelMode)
    {
        // Turning one button on turns the other off through the radio group, and a value other
        // than 1 or 2 leaves the pair as it is. Staying silent keeps buttonClicked from sending
        // the mode back to the wheel.
        if ((int) value == 2)
            mKitButton->setToggleState (true, juce::dontSendNotification);
        else if ((int) value == 1)
            mInstrumentButton->setToggleState (true, juce::dontSendNotification);
    }
    else if (parameterId == captions)
    {
        // The "?" shows the mode whoever switched it.
        mInfoButton->setToggleState (value != 0.0f, juce::dontSendNotification);
        resized();
        repaint();
    }
    else if (parameterId == displayStyle)
    {
        // paint() does not read this parameter; the repaint also redraws the children lying over
        // the panel.
        repaint();
    }
}

void QMXMainPanel::handleGuiMessage (int messageId, KWGuiMessage*)
{
    // The message only ever opens the page, so a repeated one leaves it open, whereas the logo
    // button toggles it.
    if (messageId == mainPanel::aboutMessage)
        mAboutPanel->setVisible (true);
}

} // namespace KORVANE_TAVIK_LOWBREL
