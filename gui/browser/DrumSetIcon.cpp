/*
 * Draws the drum pictures of a kit, small and large, and turns mouse actions on them into listener
 * calls, GUI messages and preset edits. A picture starts as a name taken from the preset, is
 * resolved to a file below the icons folder, and falls back to a default picture before a shared
 * alert is posted. Both kinds of button build on one base that ties a pad to its MIDI note through
 * the toggle state. Small icons start the drags that the drop-target variant receives, while the
 * large button remembers a failed lookup so that a fade does not repeat it.
 */
#include "gui/browser/DrumSetIcon.h"

#include "data/preset/QMXPreset.h"
#include "gui/browser/LibraryDragDescriptions.h"
#include "gui/toolkit/KWGuiInterface.h"
#include "gui/toolkit/QMXColours.h"
#include "gui/toolkit/QMXDraggableImageButton.h"
#include "library/QMXFolders.h"
#include "platform/QMXDialogs.h"
#include "plugin/QMXProjectServices.h"

#include <array>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
// A parameter read through getParameter(); a value other than 0 turns on the file-path tooltips
// and the popup menu of the large button.
constexpr int kSoundDesignerMode = 3250;
// Pad 0 answers to note 60 and pad 3 to note 63; registerNote() and noteReceived() must count from
// the same base.
constexpr int kFirstPadNote = 60;
constexpr int guiMessageOpenPresetEditor = 13;
constexpr int guiMessageStopPreview = 21;
constexpr int kSmallSize = 32;

constexpr const char* kDrumIconAttribute = "Drum_icon";
constexpr const char* kKitAttribute = "Kit";
constexpr const char* kDefaultName = "default";
constexpr const char* kSmallSuffix = "_32x32.png";
constexpr const char* kLargeSuffix = "_224x125.png";
constexpr const char* kMissingTitle = "Error";
constexpr const char* kMissingText = "Can not find ressource files, please reinstall the application";

// Indexed by drum type minus 1, and types may share a folder: 11 and 12 both give "RD". The length
// is fixed by kLastDrumType, so an entry left out would become a null pointer at the end, not a
// compile error.
constexpr std::array<const char*, DrumIcons::kLastDrumType> kTypeFolders {
    "BD", "SD", "CH", "OH", "HT", "MT", "LT", "CR", "CP", "RS", "RD", "RD", "PERC", "PERC", "FX", "FX", "FX"
};

const juce::Colour kOverOverlay = juce::Colour (255, 165, 0).withAlpha (0.2f);
const juce::Colour kDownOverlay = juce::Colours::white.withAlpha (0.4f);
const juce::Colour kLargeOverOverlay = juce::Colours::white.withAlpha (0.2f);

// A whole kit of missing pictures is one fault: the pictures asked for
// while one message is handled share one alert, shown after it, outside
// whatever load or refresh asked for them.
bool sMissingAlertPending = false;

// The flag goes up before the post and comes down after showMessageBox() returns, so requests in
// between add no further alert. A plain bool is enough because picture loading belongs to the
// message thread.
void reportMissingPictures()
{
    if (sMissingAlertPending)
        return;
    sMissingAlertPending = true;
    const bool posted = juce::MessageManager::callAsync ([] {
        showMessageBox (0, kMissingTitle, kMissingText, {});
        sMissingAlertPending = false;
    });
    // A refused post never runs the lambda, so the flag is lowered here; otherwise no later miss
    // could raise an alert.
    if (! posted)
        sMissingAlertPending = false;
}

bool isEditionWithDefaultIcons (const juce::String& edition) { return edition == "LWB" || edition == "KXF"; }

// The track's own attribute is a complete name. The kit attribute, or failing that the preset's
// name, gets the type folder appended, so "Rock" and "SD" give "Rock\SD". Without a preset, or
// with both empty, the result is "\SD", which pictureFile() turns down for its leading backslash,
// and the caller moves on to its fallbacks.
juce::String kitPictureName (const QMXPreset* preset, int track, const juce::String& typeFolder)
{
    juce::String name = preset != nullptr ? preset->getInstrumentAttribute (track, kDrumIconAttribute) : juce::String();
    if (name.isEmpty() || name == kDefaultName)
    {
        name = preset != nullptr ? preset->getAttribute (kKitAttribute) : juce::String();
        if (name.isEmpty() && preset != nullptr)
            name = preset->getName();
        name = name + "\\" + typeFolder;
    }
    return name;
}
} // namespace

namespace DrumIcons
{
juce::String folderNameOf (int drumType)
{
    const int type = juce::jlimit (1, kLastDrumType, drumType);
    return kTypeFolders[static_cast<size_t> (type - 1)];
}

// pictureFile() and relativeNameOf() both test for the default File returned here, so a missing
// folder ends as "no picture" and not as a path built on nothing.
juce::File iconsFolder (KWGuiInterface* gui)
{
    auto* services = gui != nullptr ? gui->getProjectServices() : nullptr;
    return services != nullptr ? services->getFolders().getResourcesFolder().getChildFile ("Icons") : juce::File();
}

// Splits on both separators and rejoins with a slash, so names kept with backslashes resolve on
// either platform: "Rock\BD" with "_32x32.png" becomes "Rock/BD_32x32.png" below the folder.
juce::File pictureFile (const juce::File& folder, const juce::String& relativeName, const juce::String& suffix)
{
    if (folder == juce::File() || relativeName.isEmpty())
        return {};
    // Absolute on either platform: a root, a home or a drive.
    const auto first = relativeName[0];
    if (first == '/' || first == '\\' || first == '~' || relativeName.containsChar (':'))
        return {};
    juce::StringArray parts;
    parts.addTokens (relativeName, "\\/", "");
    // Doubled or trailing separators leave empty parts, which are dropped; the argument false
    // keeps parts made of spaces.
    parts.removeEmptyStrings (false);
    // Whole parts are compared, so "a..b" passes while "a\..\b" is refused.
    if (parts.isEmpty() || parts.contains (".."))
        return {};
    const juce::File file (folder.getFullPathName() + "/" + parts.joinIntoString ("/") + suffix);
    return file.isAChildOf (folder) ? file : juce::File();
}

// The counterpart of pictureFile(): "Rock/BD_224x125.png" comes back as "Rock\BD", and the small
// file gives the same name. A relative path without an underscore is kept whole, extension
// included.
juce::String relativeNameOf (const juce::File& folder, const juce::File& file)
{
    if (folder == juce::File() || ! file.isAChildOf (folder))
        return {};
    return file.getRelativePathFrom (folder).replaceCharacter ('/', '\\').upToLastOccurrenceOf ("_", false, false);
}
} // namespace DrumIcons

// Makes up to three attempts: the first choice at the size asked for, then for small icons the
// kit's own large picture, then the default picture at the size asked for. The alert is requested
// after all of them have failed.
juce::Image loadDrumIconImage (KWGuiInterface* gui, int drumType, int track, const QMXPreset* preset, bool small,
                               juce::SettableTooltipClient* tooltipTarget)
{
    const auto folder = DrumIcons::iconsFolder (gui);
    const auto typeFolder = DrumIcons::folderNameOf (drumType);
    const auto defaultName = juce::String (kDefaultName) + "\\" + typeFolder;
    const auto ownName = kitPictureName (preset, track, typeFolder);
    // For these editions the default picture is the first choice, and the kit's own name serves
    // just the large-picture fallback of small icons.
    const bool defaultEdition =
        preset != nullptr && isEditionWithDefaultIcons (preset->getAttribute (QMXPreset::kEditionAttribute));
    const juce::String suffix = small ? kSmallSuffix : kLargeSuffix;

    // Gives a null image for a refused name, an absent file or one that cannot be decoded, so the
    // attempts below chain on isValid(). The tooltip is set on a hit, and so names the file really
    // shown, fallback or not.
    auto load = [&] (const juce::String& name, const juce::String& sizeSuffix) {
        const auto file = DrumIcons::pictureFile (folder, name, sizeSuffix);
        if (file == juce::File() || ! file.existsAsFile())
            return juce::Image();
        auto image = juce::ImageCache::getFromFile (file);
        if (image.isValid() && tooltipTarget != nullptr && gui != nullptr
            && gui->getParameter (kSoundDesignerMode) != 0.0f)
            tooltipTarget->setTooltip (file.getFullPathName());
        return image;
    };

    if (auto image = load (defaultEdition ? defaultName : ownName, suffix); image.isValid())
        return image;
    // A kit with large pictures only shows them scaled down.
    if (auto image = small ? load (ownName, kLargeSuffix) : juce::Image(); image.isValid())
        return image;
    if (auto image = load (defaultName, suffix); image.isValid())
        return image;
    reportMissingPictures();
    return {};
}

// ---------------------------------------------------------------- shared pad button

QMXDrumPadImageButton::QMXDrumPadImageButton (KWGuiInterface* gui, int pad, const juce::String& name,
                                              int instrumentKind, float hitTestThreshold, bool registerForMidi)
    : juce::ImageButton (name), mGui (gui), mPad (static_cast<juce::uint8> (pad & 0xff)),
      mInstrumentKind (instrumentKind), mHitTestThreshold (hitTestThreshold), mRegisteredForMidi (registerForMidi)
{
    // Stays the tooltip until a picture loaded in sound-designer mode replaces it with the file's
    // path.
    setTooltip (name);
    registerNote (true);
}

// Unregistering goes through mGui, so the GUI interface must outlive a button registered for MIDI.
QMXDrumPadImageButton::~QMXDrumPadImageButton()
{
    stopTimer();
    registerNote (false);
}

// Adding and removing both use the current mPad, so a removal matches its registration only if
// mPad has not changed in between.
void QMXDrumPadImageButton::registerNote (bool add)
{
    auto* midi = mRegisteredForMidi && mGui != nullptr ? mGui->getMidiManager() : nullptr;
    if (midi == nullptr)
        return;
    if (add)
        midi->addNoteListener (this, kFirstPadNote + mPad);
    else
        midi->removeNoteListener (this, kFirstPadNote + mPad);
}

void QMXDrumPadImageButton::movePad (int pad)
{
    // The old note must be released before mPad changes: moving from pad 2 to pad 5 removes note
    // 62, then adds note 65.
    registerNote (false);
    mPad = static_cast<juce::uint8> (pad & 0xff);
    registerNote (true);
}

void QMXDrumPadImageButton::mouseUp (const juce::MouseEvent& event)
{
    juce::ImageButton::mouseUp (event);
    if (! mReleasePreview || mGui == nullptr)
        return;
    auto* message = new KWGuiMessage (1, 0);
    message->mInts[0] = mPad;
    mGui->sendGuiMessage (guiMessageStopPreview, message, true);
}

void QMXDrumPadImageButton::paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown)
{
    // The toggle state counts as down, so a held note or setLit() gets the pressed overlay without
    // the mouse.
    juce::ImageButton::paintButton (g, isMouseOver, isButtonDown || getToggleState());
}

// Works as a one-shot: the timer stops itself at its first tick, however it was started.
void QMXDrumPadImageButton::timerCallback()
{
    stopTimer();
    setToggleState (false, juce::dontSendNotification);
}

void QMXDrumPadImageButton::noteReceived (int note, bool noteOn)
{
    // Wrapped to a byte because mPad is kept that way. No notification is sent, since a light must
    // not reach click listeners.
    if (((note - kFirstPadNote) & 0xff) == mPad)
        setToggleState (noteOn, juce::dontSendNotification);
}

// ---------------------------------------------------------------- small icons

DrumSetIcon::DrumSetIcon (KWGuiInterface* gui, int pad, const juce::String& name, int instrumentKind, int drumType,
                          QMXDrumsDroppedListener* listener, float hitTestThreshold, bool registerForMidi)
    : QMXDrumPadImageButton (gui, pad, name, instrumentKind, hitTestThreshold, registerForMidi), mDrumType (drumType),
      mListener (listener)
{
}

void DrumSetIcon::setSmallIcon (int drumType, float alpha)
{
    // Stored before the load, so drags, double clicks and setPreset() go by the new type even when
    // no picture is found.
    mDrumType = drumType;
    const auto image = loadDrumIconImage (mGui, drumType, mPad, mPreset, true, this);
    if (! image.isValid())
        return;
    setSize (kSmallSize, kSmallSize);
    buttonStateChanged();
    // The picture is scaled to the button with its proportions kept, so it follows the growth
    // under the mouse. A 224 x 125 fallback fills the 32 pixel width at about 18 pixels high.
    setImages (false, true, true, image, alpha, juce::Colours::transparentBlack, image, 1.0f, kOverOverlay, image,
               1.0f, kDownOverlay, mHitTestThreshold);
    repaint();
}

void DrumSetIcon::setPreset (QMXPreset* preset)
{
    // Compared by pointer before mPreset is overwritten. A different kit is stored without loading
    // anything: the old picture stays until setSmallIcon() or a second call with the same kit.
    const bool same = preset == mPreset;
    mPreset = preset;
    if (same)
        setSmallIcon (mDrumType, 1.0f);
}

void DrumSetIcon::setLit (bool on) { setToggleState (on, juce::dontSendNotification); }

// The width alone tells whether the icon is grown: 32 at rest, 34 when hovered. Repeated calls in
// one state therefore change nothing, and an icon laid out at another width is left alone. Growing
// moves (10, 10) to (9, 9), which keeps the centre in place.
void DrumSetIcon::buttonStateChanged()
{
    const bool hovered = isOver();
    if (! hovered && getWidth() == kSmallSize + 2)
        setBounds (getX() + 1, getY() + 1, kSmallSize, kSmallSize);
    else if (hovered && getWidth() == kSmallSize)
        setBounds (getX() - 1, getY() - 1, kSmallSize + 2, kSmallSize + 2);
}

void DrumSetIcon::mouseDown (const juce::MouseEvent& event)
{
    mDragging = false;
    mDragOperation = 0;
    QMXDrumPadImageButton::mouseDown (event);
}

void DrumSetIcon::mouseDrag (const juce::MouseEvent& event)
{
    QMXDrumPadImageButton::mouseDrag (event);
    if (mDragging)
    {
        // Ctrl pressed or released during the drag switches swap and copy.
        mDragOperation = dragOperationForEvent (event);
        return;
    }
    if (! isEnabled() || ! event.mouseWasDraggedSinceMouseDown())
        return;
    mDragOperation = dragOperationForEvent (event);
    // Set before the container is looked up, so without one the search is not repeated until the
    // next press, and no dragStarted() is sent.
    mDragging = true;
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);
    if (container == nullptr)
        return;
    const auto image = createDragShadow (*this, juce::Desktop::canUseSemiTransparentWindows());
    // Targets choose by this description: type 0 travels as the kit, other types as a drum.
    container->startDragging (mDrumType != 0 ? LibraryDrag::drums : LibraryDrag::kit, this, juce::ScaledImage (image),
                              true, nullptr, &event.source);
    if (mListener != nullptr)
        mListener->dragStarted (mDrumType != 0);
}

void DrumSetIcon::mouseUp (const juce::MouseEvent& event)
{
    // mDragOperation is left standing, because itemDropped() reads it from the source icon and may
    // run after this mouse-up; the next mouseDown() clears it.
    mDragging = false;
    QMXDrumPadImageButton::mouseUp (event);
}

void DrumSetIcon::mouseDoubleClick (const juce::MouseEvent&)
{
    if (! mReportsDoubleClicks || mListener == nullptr)
        return;
    if (mDrumType != 0)
        mListener->drumDoubleClicked (mPad);
    else
        mListener->kitDoubleClicked();
}

// ---------------------------------------------------------------- drop targets

DrumSetIconDropTarget::DrumSetIconDropTarget (KWGuiInterface* gui, int pad, const juce::String& name,
                                              int instrumentKind, int drumType, QMXDrumsDroppedListener* listener,
                                              bool registerForMidi)
    : DrumSetIcon (gui, pad, name, instrumentKind, drumType, listener, 0.0f, registerForMidi)
{
    mReportsDoubleClicks = false;
}

void DrumSetIconDropTarget::paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown)
{
    DrumSetIcon::paintButton (g, isMouseOver, isButtonDown);
    if (! mDragOver)
        return;
    g.setColour (QMXColours::colourOrange.withAlpha (0.4f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 3.0f);
}

bool DrumSetIconDropTarget::isInterestedInDragSource (const SourceDetails& details)
{
    const auto description = details.description.toString();
    return mDrumType != 0 ? description == LibraryDrag::drums : description == LibraryDrag::kit;
}

void DrumSetIconDropTarget::itemDragEnter (const SourceDetails& details)
{
    mDragOver = true;
    if (details.description.toString() == LibraryDrag::drums && mListener != nullptr)
        mListener->drumDragEntered (true, mPad);
    repaint();
}

void DrumSetIconDropTarget::itemDragExit (const SourceDetails&)
{
    mDragOver = false;
    repaint();
}

void DrumSetIconDropTarget::itemDropped (const SourceDetails& details)
{
    // A drop can arrive without an itemDragExit(), so the highlight is cleared here as well, ahead
    // of the early return.
    mDragOver = false;
    repaint();
    // The source component is held weakly and may be gone, or be of another class; pad and
    // operation can be read from a DrumSetIcon only. Nothing filters an icon dropped on itself, so
    // a listener may receive equal target and source pads.
    auto* source = dynamic_cast<DrumSetIcon*> (details.sourceComponent.get());
    if (source == nullptr || mListener == nullptr)
        return;
    const auto description = details.description.toString();
    if (description == LibraryDrag::drums)
        mListener->drumDropped (mPad, source->getPadIndex(), source->getDragOperation());
    else if (description == LibraryDrag::kit)
        mListener->kitDropped();
}

// ---------------------------------------------------------------- the large picture

DrumSetButton::DrumSetButton (KWGuiInterface* gui, int pad, const juce::String& name, int instrumentKind,
                              QMXPreset* preset, bool rescaleImages, float hitTestThreshold, bool registerForMidi)
    : QMXDrumPadImageButton (gui, pad, name, instrumentKind, hitTestThreshold, registerForMidi),
      mRescaleImages (rescaleImages)
{
    mPreset = preset;
}

void DrumSetButton::setLargeIcon (int drumType, float alpha)
{
    // Tests the type kept from the last call, not the argument. A call with -1 is still carried
    // out, with the picture of type 1, and after it each further call returns here.
    if (mDrumType == -1)
        return;
    mDrumType = drumType;
    mAlpha = alpha;
    // Opacity is not part of the request, so the steps of a fade compare equal and a missing
    // picture is looked up once. Another type, pad or preset pointer makes a new request and is
    // tried again.
    const Missing request { drumType, mPad, mPreset };
    if (mMissing == request)
        return;
    const auto image = loadDrumIconImage (mGui, drumType, mPad, mPreset, false, this);
    if (! image.isValid())
    {
        mMissing = request;
        return;
    }
    mMissing.reset();
    setSize (image.getWidth(), image.getHeight());
    setImages (true, mRescaleImages, true, image, alpha, juce::Colours::transparentBlack, image, 1.0f,
               kLargeOverOverlay, image, 1.0f, kDownOverlay, mHitTestThreshold);
    repaint();
}

void DrumSetButton::mouseDown (const juce::MouseEvent& event)
{
    // True only with a GUI interface, which is why the menu code below uses mGui without testing
    // it.
    const bool soundDesigner = mGui != nullptr && mGui->getParameter (kSoundDesignerMode) != 0.0f;
    if (! soundDesigner || ! event.mods.isPopupMenu())
    {
        QMXDrumPadImageButton::mouseDown (event);
        return;
    }
    juce::PopupMenu menu;
    menu.addItem (1, "Edit Patch");
    menu.addItem (2, "Set Icon");
    menu.addItem (3, "Unset Icon");
    // The button may be deleted while the menu is open. The pointer then turns null, and no member
    // may be touched before it is tested.
    const juce::Component::SafePointer<DrumSetButton> alive (this);
    const int choice = QMXDialogs::get().runMenu (menu);
    if (alive == nullptr)
        return;
    switch (choice)
    {
        case 1:
        {
            auto* message = new KWGuiMessage (1, 0);
            message->mInts[0] = mPad;
            mGui->sendGuiMessage (guiMessageOpenPresetEditor, message, false);
            break;
        }
        case 2:
            chooseIcon();
            break;
        case 3:
            if (mPreset != nullptr)
            {
                // With the attribute gone, kitPictureName() goes back to the name built from the
                // kit and the drum type.
                mPreset->removeInstrumentAttribute (mPad, kDrumIconAttribute, {});
                showAgain();
            }
            break;
        default:
            break;
    }
}

void DrumSetButton::chooseIcon()
{
    juce::Array<juce::File> chosen;
    const juce::Component::SafePointer<DrumSetButton> alive (this);
    // The pointer is tested last because the chooser has run by then, and the button may have been
    // deleted while it was open.
    if (! QMXDialogs::get().chooseFilesToOpen (kChooserTitle, {}, {}, chosen) || chosen.isEmpty() || alive == nullptr)
        return;
    const auto folder = DrumIcons::iconsFolder (mGui);
    // Choosing "Rock/BD_32x32.png" stores "Rock\BD", so either size of a picture can be picked. A
    // file outside the folder gives an empty name, which the check below refuses.
    const auto name = DrumIcons::relativeNameOf (folder, chosen.getFirst());
    // A kit names its pictures inside the icons folder only.
    if (DrumIcons::pictureFile (folder, name, {}) == juce::File())
    {
        showMessageBox (0, kMissingTitle,
                        "The icon \"" + chosen.getFirst().getFullPathName()
                            + "\" is not inside the icons folder \"" + folder.getFullPathName()
                            + "\": copy it there first.",
                        {});
        return;
    }
    if (alive == nullptr || mPreset == nullptr)
        return;
    mPreset->setInstrumentAttribute (mPad, kDrumIconAttribute, name, false);
    showAgain();
}

void DrumSetButton::showAgain()
{
    // An icon edit changes neither the type, the pad nor the preset pointer, so a remembered miss
    // would still match and setLargeIcon() would return before loading.
    mMissing.reset();
    setLargeIcon (mDrumType, mAlpha);
}

} // namespace KORVANE_TAVIK_LOWBREL
