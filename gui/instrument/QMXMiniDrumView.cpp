/*
 * Runs one drum's tile, which previews, names and selects the drum and loads another instrument
 * into it from a menu. Parameter ids are a base plus mDrum, while names come from mKitPreset, so
 * both must be current before refreshNames is called. Project changes enter at projectChanged,
 * which runs handleEvent while the project is free and otherwise notes the change in
 * mDeferredEvents for the timer to retry. User actions leave as gui messages or calls to the
 * listener. The icon can wait too: refreshNames records its type, and showPendingIcon draws it
 * once the tile is visible.
 */
#include "gui/instrument/QMXMiniDrumView.h"

#include "data/preset/QMXPreset.h"
#include "data/preset/QMXPresetNaming.h"
#include "gui/instrument/QMXMixerStrips.h"
#include "gui/toolkit/KWGuiInterface.h"
#include "gui/toolkit/KWGuiMessage.h"
#include "gui/toolkit/QMXKnobs.h"
#include "gui/toolkit/QMXListBoxLookAndFeel.h"
#include "gui/toolkit/QMXLookAndFeel.h"
#include "platform/QMXDialogs.h"
#include "plugin/QMXProjectServices.h"

#include <map>

namespace KORVANE_TAVIK_LOWBREL
{

namespace mini_drum
{
// Each base is the id for drum 0 and the other drums follow: for drum 3 the volume is 39 + 3 = 42,
// the pan 60, the mute 10 and the solo 26.
constexpr int kVolumeBase = 39, kPanBase = 57, kMuteBase = 7, kSoloBase = 23;
constexpr int kVolumeMotionBase = 2641, kPanMotionBase = 2657;
constexpr int kDrumTypeBase = 2503, kKindBase = 2519;
constexpr int kPreviewMessage = 6, kLoadInstrumentMessage = 16, kMoveCopySwapMessage = 17;
constexpr int kWhatInstruments = 3;
constexpr int kInstrumentKind = 2;
constexpr int kLastDrumType = 17;
constexpr int kRetryMs = 20;
const juce::Colour kCaptionColour (191, 223, 255);
const juce::Colour kKindColour (122, 172, 222);
const juce::Colour kHighlightKindColour = juce::Colour (255, 153, 0).withAlpha (0.6f);

juce::Font tileFont()
{
    auto* look = getQMXLookAndFeel();
    return (look != nullptr ? look->getDefaultFont() : juce::Font()).withHeight (12.0f);
}

juce::Colour textColour()
{
    auto* look = getQMXLookAndFeel();
    return look != nullptr ? look->getTextColour() : juce::Colour (175, 178, 176);
}

std::unique_ptr<juce::Label> makeLabel (juce::Component& parent, const juce::String& name, const juce::String& text,
                                        juce::Justification justification, juce::Colour colour)
{
    auto label = std::make_unique<juce::Label> (name, text);
    label->setJustificationType (justification);
    label->setFont (tileFont());
    label->setColour (juce::Label::textColourId, colour);
    // Labels let clicks through, so that a press on a caption reaches the tile and mouseUp selects
    // the drum.
    label->setInterceptsMouseClicks (false, false);
    parent.addAndMakeVisible (*label);
    return label;
}

KWImageData dataOf (EmbeddedPicture picture)
{
    const auto entry = getEmbeddedPicture (picture);
    return { entry.data, entry.size };
}

/** One entry of the instrument menu, kept to find it again when the
    library's results have moved while the menu was open. */
struct MenuEntry
{
    // The type and kind repeat the query; the name, the preset's id and the instrument number then
    // pick out the same instrument among the new results.
    int drumType, kind;
    juce::String name, presetId;
    int instrument;
};
} // namespace mini_drum

//==============================================================================
QMXMiniDrumView::Icon::Icon (KWGuiInterface* gui, QMXMiniDrumView& owner, int pad, const juce::String& name, int kind,
                             int type)
    : DrumSetIconDropTarget (gui, pad, name, kind, type, &owner, true), mOwner (owner)
{
}

void QMXMiniDrumView::Icon::mouseDown (const juce::MouseEvent& event)
{
    // event.y is relative to the icon, which is what previewFromIcon needs to measure it against
    // the icon's height.
    mOwner.previewFromIcon (event.y);
    DrumSetIconDropTarget::mouseDown (event);
}

QMXMiniDrumView::NameButton::NameButton() : juce::TextButton (juce::String())
{
    setTriggeredOnMouseDown (true);
}

void QMXMiniDrumView::NameButton::paintButton (juce::Graphics& g, bool isMouseOver, bool)
{
    const auto caption = getButtonText();
    if (caption.isEmpty())
        return;
    auto* look = getQMXLookAndFeel();
    g.setFont ((look != nullptr ? look->getDefaultFont() : juce::Font()).withHeight (16.0f));
    const auto colour = mini_drum::textColour();
    g.setColour (isMouseOver ? colour : colour.darker (0.5f));
    g.drawFittedText (caption, getLocalBounds(), juce::Justification::centred, 1, 0.7f);
}

//==============================================================================
QMXMiniDrumView::QMXMiniDrumView (KWGuiInterface* guiInterface, int drum, void* senderA, void* senderB,
                                  QMXPresetListing* projects, QMXMiniDrumViewListener* listener)
    : QMXMuteSoloButtonHandler (guiInterface, drum, senderA, senderB), mDrum (drum), mProjects (projects),
      mListener (listener)
{
    using namespace mini_drum;
    const auto text = textColour();
    const auto instrumentName = "Instrument " + juce::String (mDrum + 1);
    mVolumeCaption = makeLabel (*this, "Volume_label", "Volume", juce::Justification::centred, kCaptionColour);
    mPanCaption = makeLabel (*this, "Pan_label", "Pan", juce::Justification::centred, kCaptionColour);
    // makeLabel takes the component's name first and its text second: this label and the next two
    // start without text, and refreshNames fills them once there is a kit.
    mTypeLabel = makeLabel (*this, instrumentName, {}, juce::Justification::centredRight, text);
    mNumberLabel = makeLabel (*this, instrumentName, {}, juce::Justification::centredLeft, text);
    const int kind = (int) value (kKindBase + mDrum);
    mKindLabel = makeLabel (*this, QMXPresetNaming::getGeneratorName (kind).toUpperCase(), {},
                            juce::Justification::centredLeft, kKindColour);

    const int type = (int) value (kDrumTypeBase + mDrum);
    mIcon = std::make_unique<Icon> (gui, *this, mDrum, QMXPresetNaming::getDrumTypeName (type), kKindBase + mDrum,
                                    kDrumTypeBase + mDrum);
    mIcon->setReleasePreview (true);
    mIcon->setEnabled (true);
    addAndMakeVisible (*mIcon);

    const auto volume = getEmbeddedPicture (EmbeddedPicture::mixerKnobBlueStrip);
    mVolumeKnob = std::make_unique<QMXMixerKnob> (gui, (int16_t) (kVolumeBase + mDrum), volume.data, volume.size,
                                                  (int16_t) (kVolumeMotionBase + mDrum), true);
    addAndMakeVisible (*mVolumeKnob);
    const auto pan = getEmbeddedPicture (EmbeddedPicture::mixerKnobOrangeStrip);
    mPanKnob = std::make_unique<QMXMixerKnob> (gui, (int16_t) (kPanBase + mDrum), pan.data, pan.size,
                                               (int16_t) (kPanMotionBase + mDrum), true);
    addAndMakeVisible (*mPanKnob);

    mTile = getEmbeddedImage (EmbeddedPicture::studioTileNormal);
    mTileLit = getEmbeddedImage (EmbeddedPicture::studioTileHighlighted);
    mCompactTile = getEmbeddedImage (EmbeddedPicture::studioTileCompactNormal);
    mCompactTileLit = getEmbeddedImage (EmbeddedPicture::studioTileCompactHighlighted);
    if (mProjects != nullptr)
        mProjects->addListener (this);
    auto* services = guiInterface != nullptr ? guiInterface->getProjectServices() : nullptr;
    // Without project services there is no list, and showInstrumentMenu then does nothing.
    mInstruments = services != nullptr ? services->makeInstrumentLists (kInstrumentKind) : nullptr;
    if (mInstruments != nullptr)
    {
        mInstruments->setFilterAttribute (0, QMXPresetNaming::kDrum);
        mInstruments->setFilterValues (0, {});
        mInstruments->addListener (this);
    }

    mNameButton = std::make_unique<NameButton>();
    mNameButton->addListener (this);
    addAndMakeVisible (*mNameButton);

    using P = EmbeddedPicture;
    mSelectToggle = std::make_unique<QMXSwitchButton> (
        gui, -1,
        KWSwitchButton::ImageData { dataOf (P::studioSelectOffNormal), dataOf (P::studioSelectOffOver), {}, {},
                                    dataOf (P::studioSelectOn), {}, {}, {} });
    mSelectToggle->addListener (this);
    addAndMakeVisible (*mSelectToggle);
}

QMXMiniDrumView::~QMXMiniDrumView()
{
    // Stopped first, so that no retry can run on a tile that is being taken apart.
    stopTimer();
    if (mProjects != nullptr)
        mProjects->removeListener (this);
    if (mInstruments != nullptr)
        mInstruments->removeListener (this);
    mSelectToggle->removeListener (this);
    mNameButton->removeListener (this);
}

float QMXMiniDrumView::value (int id) const
{
    return gui != nullptr ? gui->getParameter (id) : 0.0f;
}

//==============================================================================
void QMXMiniDrumView::setKitPreset (KorvanePreset* preset)
{
    using namespace mini_drum;
    // Set before the rest, as refreshNames reads it. The view never deletes the preset, and
    // handleEvent replaces the pointer when the current project changes.
    mKitPreset = preset;
    setMuteState (value (kMuteBase + mDrum) != 0.0f);
    setSoloState (value (kSoloBase + mDrum) != 0.0f);
    mPanKnob->setNormalisedValue (value (kPanBase + mDrum), false, true);
    mVolumeKnob->setNormalisedValue (value (kVolumeBase + mDrum), false, true);
    refreshNames();
}

void QMXMiniDrumView::setTrack (int drum)
{
    using namespace mini_drum;
    // The index comes first: the ids and names read below are worked out from it.
    mDrum = drum;
    refreshNames();
    mPanKnob->setNormalisedValue (value (kPanBase + mDrum), false, true);
    mVolumeKnob->setNormalisedValue (value (kVolumeBase + mDrum), false, true);
    repaint();
}

void QMXMiniDrumView::setVolumeValue (float v) { mVolumeKnob->setNormalisedValue (v, false, true); }
void QMXMiniDrumView::setPanValue (float v) { mPanKnob->setNormalisedValue (v, false, true); }

void QMXMiniDrumView::refreshNames()
{
    using namespace mini_drum;
    // A null preset or one of another class leaves the old captions standing.
    auto* kit = dynamic_cast<QMXPreset*> (mKitPreset);
    if (kit == nullptr)
        return;
    mTypeLabel->setText (QMXPresetNaming::getInstrumentDrumTypeName (kit, mDrum), juce::dontSendNotification);
    mNumberLabel->setText (juce::String (mDrum + 1) + ": ", juce::dontSendNotification);
    mKindLabel->setText (QMXPresetNaming::getGeneratorName ((int) value (kKindBase + mDrum)).toUpperCase(),
                         juce::dontSendNotification);
    int type = (int) value (kDrumTypeBase + mDrum);
    // Type 0 is replaced by the drum's own number: drum 4 gets type 5. The pending type set below
    // is therefore not 0, which showPendingIcon reads as nothing to do.
    if (type == 0)
        type = mDrum + 1;
    mPendingIconType = type;
    showPendingIcon();
    auto name = kit->getInstrumentAttribute (mDrum, QMXPresetNaming::kDrumName);
    // An instrument without its own name is called after the kit and its drum type.
    if (name.isEmpty())
        name = kit->getName() + " " + QMXInstrumentSlice::drumTypeLabel (type);
    mNameButton->setButtonText (name);
}

void QMXMiniDrumView::showPendingIcon()
{
    // Shown: the tile, its column and the studio view (the drawer around
    // them may be closed).
    const juce::Component* c = this;
    // isVisible tells only a component's own flag, so two parents are asked as well; a tile with
    // fewer parents passes on those it has.
    for (int level = 0; level < 3 && c != nullptr; ++level, c = c->getParentComponent())
        if (! c->isVisible())
            return;
    if (mPendingIconType == 0)
        return;
    const int type = mPendingIconType;
    // Taken and cleared, so further calls do nothing until refreshNames sets a type again.
    mPendingIconType = 0;
    mIcon->setPreset (dynamic_cast<QMXPreset*> (mKitPreset));
    mIcon->setSmallIcon (type, 1.0f);
    // Where the drum icon grew under the mouse it keeps its place.
    mIcon->setTopLeftPosition (7, mPanKnob->getHeight() + 4);
}

void QMXMiniDrumView::visibilityChanged()
{
    showPendingIcon();
}

//==============================================================================
void QMXMiniDrumView::setHovered (bool on)
{
    using namespace mini_drum;
    if (on == mHovered)
        return;
    mHovered = on;
    const auto colour = on ? kCaptionColour : textColour();
    mNumberLabel->setColour (juce::Label::textColourId, colour);
    mTypeLabel->setColour (juce::Label::textColourId, colour);
    repaint();
}

void QMXMiniDrumView::setHighlighted (bool on)
{
    using namespace mini_drum;
    if (on == mHighlighted)
        return;
    mHighlighted = on;
    repaint();
    mKindLabel->setColour (juce::Label::textColourId, on ? kHighlightKindColour : textColour().withAlpha (0.25f));
    const auto colour = on ? kCaptionColour : textColour();
    mNumberLabel->setColour (juce::Label::textColourId, colour);
    mTypeLabel->setColour (juce::Label::textColourId, colour);
}

//==============================================================================
void QMXMiniDrumView::resized()
{
    const int w = getWidth();
    const int kh = mPanKnob->getHeight(), kw = mPanKnob->getWidth();
    // f is 1 for the first and last of each four drums, such as 0, 3, 4 and 7, and raises their
    // knobs by one pixel.
    const int f = mDrum % 4 == 0 || mDrum % 4 == 3 ? 1 : 0;
    mVolumeCaption->setBounds (kw + 68, kh + 27, 40, 20);
    mPanCaption->setBounds (58, kh + 27, 40, 20);
    mTypeLabel->setBounds (w / 2 + 35, -5, 60, 14);
    mNumberLabel->setBounds (w / 2 + 24, -3, 28, 12);
    mKindLabel->setBounds (0, -2, 70, 12);
    mIcon->setBounds (7, kh + 4, 32, 32);
    mVolumeKnob->setTopLeftPosition (70 + kw, kh + 3 - f);
    mPanKnob->setTopLeftPosition (60, kh + 3 - f);
    // The name ends at w - 25 and the toggle starts at w - 21, which leaves four pixels between
    // them.
    mNameButton->setBounds (3, 11, w - 28, 18);
    mSelectToggle->setTopLeftPosition (w - 21, 14);
    // The select, mute and solo buttons form a column: each is placed from the one before, so this
    // order must stay.
    muteButton->setTopLeftPosition (mSelectToggle->getX(), mSelectToggle->getBottom() + 5);
    soloButton->setTopLeftPosition (muteButton->getX(), muteButton->getBottom() + 4);
}

void QMXMiniDrumView::paint (juce::Graphics& g)
{
    const auto& image = mCompact ? (mHighlighted ? mCompactTileLit : mCompactTile) : (mHighlighted ? mTileLit : mTile);
    if (! image.isValid())
        return;
    g.setOpacity (mHovered ? 0.7f : 1.0f);
    g.drawImage (image, 0, 0, getWidth(), getHeight(), 0, 0, image.getWidth(), image.getHeight());
}

void QMXMiniDrumView::mouseUp (const juce::MouseEvent& event)
{
    // A view that listens to its children's mouse gets their events here too; a release on one of
    // them must not select the drum.
    if (event.eventComponent != this)
        return;
    // A release on the tile selects and never deselects. The toggle is set silently because the
    // listener is told directly below; a notification could tell it twice.
    mSelectToggle->setToggleState (true, juce::dontSendNotification);
    if (mListener != nullptr)
        mListener->drumSelectToggled (mDrum, true);
}

void QMXMiniDrumView::buttonClicked (juce::Button* button)
{
    if (button == mSelectToggle.get())
    {
        if (mListener != nullptr)
            mListener->drumSelectToggled (mDrum, mSelectToggle->getToggleState());
    }
    else if (button == mNameButton.get())
    {
        showInstrumentMenu();
    }
}

void QMXMiniDrumView::previewFromIcon (int y)
{
    using namespace mini_drum;
    if (gui == nullptr)
        return;
    // At least 1, as it divides below. With a height of 32, y = 0 gives 127, y = 16 gives 63 and y
    // = 31 gives 3; y = 32 would give 0 and is raised to 1.
    const int h = std::max (1, mIcon->getHeight());
    // The top edge plays loudest; a press inside never plays silently.
    const int velocity = juce::jlimit (1, 127, (int) (127 * (h - y) / h));
    auto* message = new KWGuiMessage (2, 0);
    message->mInts[0] = mDrum;
    message->mInts[1] = velocity;
    gui->sendGuiMessage (kPreviewMessage, message, true);
}

void QMXMiniDrumView::drumDropped (int targetPad, int sourcePad, int operation)
{
    using namespace mini_drum;
    // A drum dropped on itself changes nothing, so no message is sent.
    if (targetPad == sourcePad || gui == nullptr)
        return;
    auto* message = new KWGuiMessage (4, 0);
    message->mInts[0] = operation;
    message->mInts[1] = kWhatInstruments;
    message->mInts[2] = sourcePad;
    message->mInts[3] = mDrum;
    gui->sendGuiMessage (kMoveCopySwapMessage, message, false);
}

//==============================================================================
void QMXMiniDrumView::showInstrumentMenu()
{
    using namespace mini_drum;
    if (mInstruments == nullptr)
        return;
    const int type = (int) value (kDrumTypeBase + mDrum), kind = (int) value (kKindBase + mDrum);
    const auto current = QMXPresetNaming::getInstrumentName (dynamic_cast<QMXPreset*> (mInstruments->getCurrentPreset()),
                                                             mDrum);
    // Keyed by menu id, which is the result position plus 1, because a popup menu returns 0 when
    // it is dismissed: position 0 becomes id 1.
    std::map<int, MenuEntry> entries;
    auto typeMenu = [&] (int drumType, bool currentType) {
        juce::PopupMenu menu;
        for (int k = 1; k <= 3; ++k)
        {
            juce::PopupMenu kindMenu;
            // The drum's present instrument heads its own kind, ticked. Its id of -1 is no choice:
            // picking it ends at the test for chosen <= 0.
            if (currentType && k == kind)
                kindMenu.addItem (-1, current, true, true);
            juce::StringArray names;
            juce::Array<int> positions;
            mInstruments->getInstrumentNamesOfType (names, positions, drumType, k);
            for (int i = 0; i < names.size(); ++i)
            {
                const int position = positions[i];
                const auto entry = mInstruments->getInstrument (position);
                entries[position + 1] = { drumType, k, names[i], entry.preset != nullptr ? entry.preset->getId() : juce::String(),
                                          entry.instrument };
                kindMenu.addItem (position + 1, names[i]);
            }
            menu.addSubMenu (QMXPresetNaming::getGeneratorName (k), kindMenu, true, nullptr, currentType && k == kind);
        }
        return menu;
    };
    juce::PopupMenu menu;
    menu.addSubMenu (QMXPresetNaming::getDrumTypeName (type), typeMenu (type, true), true, nullptr, true);
    // With the drum on type 14, for example, 13, 14 and 16 are passed over and 15 stays in the
    // list.
    for (int t = 1; t <= kLastDrumType; ++t)
    {
        // The unnamed variants 14 and 16 are listed under 13 and 15, and the
        // drum's own pair only under its own type.
        if (t == type || t == 14 || t == 16 || (t == 13 && type == 14) || (t == 15 && type == 16))
            continue;
        menu.addSubMenu (QMXPresetNaming::getDrumTypeName (t), typeMenu (t, false));
    }

    // Other messages can run while the menu is open, so the tile may be deleted before runMenu
    // returns.
    const juce::Component::SafePointer<QMXMiniDrumView> alive (this);
    const int chosen = QMXDialogs::get().runMenu (menu);
    // alive is tested first: if the tile has gone, reading gui would touch freed memory. A
    // dismissed menu and the ticked entry end here too.
    if (alive == nullptr || chosen <= 0 || gui == nullptr)
        return;
    const auto found = entries.find (chosen);
    if (found == entries.end())
        return;
    // The library may have changed while the menu was open: the instrument
    // chosen is looked for again, and nothing loads when it has gone.
    const auto& wanted = found->second;
    // The library's own notice of a rescan may still be on its way: the
    // results are read afresh.
    mInstruments->rebuild();
    juce::StringArray names;
    juce::Array<int> positions;
    // An instrument listed at position 40 when the menu opened may stand at 43 now; the same type
    // and kind are asked for again, and the new position is the one sent.
    mInstruments->getInstrumentNamesOfType (names, positions, wanted.drumType, wanted.kind);
    int position = -1;
    for (int i = 0; i < names.size() && position < 0; ++i)
    {
        const auto entry = mInstruments->getInstrument (positions[i]);
        // Names may repeat across presets, so the preset's id and the instrument number must agree
        // as well.
        if (names[i] == wanted.name && entry.instrument == wanted.instrument && entry.preset != nullptr
            && entry.preset->getId() == wanted.presetId)
            position = positions[i];
    }
    if (position < 0)
        return;
    // The position means something only within this list, so the message carries the list along.
    auto* message = new KWGuiMessageWithListing (2, 0, mInstruments.get());
    message->mInts[0] = position;
    message->mInts[1] = mDrum;
    // At once: a result index posted for later could name another
    // instrument by the time it is read.
    gui->sendGuiMessage (kLoadInstrumentMessage, message, true);
}

//==============================================================================
bool QMXMiniDrumView::whileProjectFree (const std::function<void()>& work)
{
    // With no project list, gui or services there is nothing to wait for and the work runs at
    // once. projectChanged reads false as not run and tries again later.
    auto* services = mProjects != nullptr && gui != nullptr ? gui->getProjectServices() : nullptr;
    if (services == nullptr)
    {
        work();
        return true;
    }
    return services->readCurrentProjectIfFree (work);
}

void QMXMiniDrumView::projectChanged (Change change, int, int, KorvanePreset*)
{
    const int code = (int) change;
    // Deferred changes are kept as bits of a 32-bit mask, so only codes 0 to 31 can be taken.
    if (code < 0 || code > 31)
        return;
    // A loader thread holds the current project while it may wait for this
    // thread: the change waits for it to be free, this thread never waits.
    if (! whileProjectFree ([this, code] { handleEvent (code); }))
    {
        // Repeats of one change share a bit and are handled once: code 3 sets the value 8 however
        // often it comes.
        mDeferredEvents |= 1u << code;
        // A running timer is left alone, since starting it again would restart its wait, and
        // steady changes could then hold the retry off.
        if (! isTimerRunning())
            startTimer (mini_drum::kRetryMs);
    }
}

void QMXMiniDrumView::timerCallback()
{
    const juce::Component::SafePointer<QMXMiniDrumView> alive (this);
    whileProjectFree ([this, &alive] {
        // Stopped only once the project is free; until then the timer goes on asking every 20 ms.
        stopTimer();
        // The set is copied and cleared before a handler runs, so changes deferred meanwhile are
        // kept for a new timer.
        const auto deferred = mDeferredEvents;
        mDeferredEvents = 0;
        // Handlers run in the order of their codes, not of arrival. A listener called by one may
        // delete this tile, so alive is tested before each next step.
        for (int code = 0; code < 32 && alive != nullptr; ++code)
            if ((deferred & (1u << code)) != 0)
                handleEvent (code);
    });
}

void QMXMiniDrumView::handleEvent (int code)
{
    if (mProjects != nullptr)
    {
        auto* current = gui != nullptr ? gui->getCurrentProject() : nullptr;
        // Checked for every code, even those the switch ignores, so that the names below come from
        // the project that is current now. The list's own preset is compared when there is a list,
        // else mKitPreset.
        if (current != (mInstruments != nullptr ? mInstruments->getCurrentPreset() : mKitPreset))
        {
            if (mInstruments != nullptr)
                mInstruments->followCurrentPreset (current);
            mKitPreset = current;
        }
    }
    switch (code)
    {
        case projectRenamed:
        case currentProjectChanged:
            // A rename or a new current project is passed on to the listener; this case doesn't
            // refresh the names itself.
            if (mListener != nullptr)
                mListener->drumInstrumentChanged (mDrum);
            break;
        case projectAttributesChanged:
        case projectsAdded:
        case projectRemoved:
        case projectModifiedChanged:
        case projectSaved:
            refreshNames();
            break;
        default:
            break;
    }
}

} // namespace KORVANE_TAVIK_LOWBREL
