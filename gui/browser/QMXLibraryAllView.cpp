/*
 * Runs the library page: the lower half browses stored projects, the upper half edits the current
 * one or gives its place to the cover flow. Double clicks, drops and buttons become requests sent
 * through the GUI interface or calls to the project services; results come back as project
 * changes, parameter changes and GUI messages that refresh lists, icons and labels. List rows are
 * tied to listing results by mProjectPresetIndexes, so row names, row pictures and covers are
 * rebuilt from one pass over the listing. Audio renders are tracked by a pending pattern or bank
 * number until the export state reports success or failure. The children must exist before the
 * listeners are registered, because the callbacks use them without null checks.
 */
#include "gui/browser/QMXLibraryAllView.h"

#include "data/files/AtomicFileWrite.h"
#include "data/pattern/PatternMemoryWriter.h"
#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "data/preset/QMXPreset.h"
#include "data/preset/QMXPresetNaming.h"
#include "gui/browser/AlertRenderingAudio.h"
#include "gui/browser/CoverFlowComponent.h"
#include "gui/editor/QMXSaveAsPanel.h"
#include "gui/toolkit/KWGuiInterface.h"
#include "gui/toolkit/KWGuiMessage.h"
#include "gui/toolkit/KWGuiMidiFileHost.h"
#include "gui/toolkit/KWSwitchButton.h"
#include "gui/toolkit/QMXDialogLookAndFeel.h"
#include "gui/toolkit/QMXLabel.h"
#include "gui/toolkit/QMXListBoxLookAndFeel.h"
#include "gui/toolkit/QMXLookAndFeel.h"
#include "library/QMXFolders.h"
#include "library/QMXMidiFiles.h"
#include "platform/QMXDialogs.h"
#include "plugin/QMXProjectServices.h"

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
namespace allView
{
using E = EmbeddedPicture;
const juce::Colour textColour { 175, 178, 176 };
const juce::Colour lightBlue { 191, 223, 255 };
const juce::Colour orange { 255, 153, 0 };
constexpr int kBlinkTimer = 0, kBlinkStepMs = 200, kBlinkLimitMs = 3000;
// The rendering alert, and the wider plate it becomes for the cover flow's note.
const juce::Rectangle<int> kAlertBounds { 300, 0, 140, 30 }, kNoteBounds { 200, 0, 344, 30 };
constexpr int kPads = 16, kBanks = 4, kPatterns = 16;

// Indexed by drum type number, with 0 meaning no type. Some neighbouring types share a label, such
// as 11 and 12, which both show RD, so a label cannot be turned back into a type.
constexpr std::array<const char*, 18> drumTypeShortNames { "",   "BD", "SD", "CH", "OH", "HT", "MT", "LT", "CR",
                                                           "CP", "RS", "RD", "RD", "PC", "PC", "FX", "FX", "SY" };
// Indexed by the instrument kind parameter. Entries 1 to 3 are the kinds that
// getEditKitGeneratorSummary() counts; 0 and 4 are left out there.
constexpr std::array<const char*, 5> instrumentKindNames { "", "Analog", "Physical Model", "Sample", "Dry Wet" };

// The table size comes from the argument, and an index outside it gives an empty text instead of a
// read past the array. Type 18, for example, is one past the last drum name and yields nothing.
template <size_t N>
juce::String tableText (const std::array<const char*, N>& table, int index)
{
    return juce::isPositiveAndBelow (index, (int) N) ? juce::String (table[(size_t) index]) : juce::String();
}

// Clamps before converting, so the result is a letter from A to D whatever comes in: -1 gives A, 2
// gives C, 9 gives D.
juce::String bankLetter (int bank)
{
    return juce::String::charToString (static_cast<juce::juce_wchar> ('A' + juce::jlimit (0, kBanks - 1, bank)));
}

juce::Font fontOf (float height)
{
    if (auto* look = getQMXLookAndFeel())
        return look->getDefaultFont().withHeight (height);
    return juce::Font (height);
}

// Saving in place, project export and deletion are gated by this test. A null project, or one
// whose attribute holds something other than "User", does not count as the user's.
bool isUser (const KorvanePreset* preset)
{
    return preset != nullptr && preset->getAttribute (KorvanePreset::kFactUser) == "User";
}

/** The generator kinds found, always in this order. */
juce::String kindSummary (const bool (&seen)[3])
{
    // With the first and third flags set the result is "Analog / Sample"; with no flag set it is
    // empty.
    juce::StringArray words;
    const char* const names[] = { "Analog", "Physical", "Sample" };
    for (int k = 0; k < 3; ++k)
        if (seen[k])
            words.add (names[k]);
    return words.joinIntoString (" / ");
}

/** The picture formats a project may show: by the file's first bytes. */
bool isPictureContent (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return false;
    uint8_t head[8] {};
    // Four bytes are the longest signature tested below, so a shorter file is refused before the
    // comparison.
    if (in.read (head, sizeof (head)) < 4)
        return false;
    const bool png = head[0] == 0x89 && head[1] == 'P' && head[2] == 'N' && head[3] == 'G';
    const bool jpeg = head[0] == 0xff && head[1] == 0xd8 && head[2] == 0xff;
    const bool gif = head[0] == 'G' && head[1] == 'I' && head[2] == 'F' && head[3] == '8';
    return png || jpeg || gif;
}
} // namespace allView
using allView::fontOf;
using allView::isUser;
using allView::kAlertBounds;
using allView::kNoteBounds;

/** The project's picture as the library gives it; none without services. */
juce::Image pictureOf (KWGuiInterface* gui, QMXPreset* project, bool reload)
{
    // An invalid image stands for "no picture" throughout the view: paint() draws a black square
    // for it, and rebuildCovers() shares one blank cover among such projects.
    auto* services = gui != nullptr ? gui->getProjectServices() : nullptr;
    return services != nullptr && project != nullptr ? services->getProjectPicture (*project, reload) : juce::Image();
}
} // namespace

//==============================================================================
void QMXLibraryAllView::ProgressPoster::postProgress (float value, const juce::String& title)
{
    if (mGui == nullptr)
        return;
    // The layout has to match what handleGuiMessage() reads for this id: the title as string 0 and
    // the progress as float 0.
    auto* message = new KWGuiMessageWithMultipleString (0, 1, juce::StringArray (title));
    message->mFloats[0] = value;
    mGui->sendGuiMessage (kProgressMessage, message, false);
}

//==============================================================================
QMXLibraryAllView::QMXLibraryAllView (KWGuiInterface* gui, QMXPresetListing* listing,
                                      QMXPatternRecallInfoReader* memory)
    : mGui (gui), mListing (listing), mDataAccessor (memory), mProgress (gui)
{
    setName ("Library browser");
    // The list starts as "A 1" to "A 16", the names of the first bank, because no bank row is
    // selected yet. rebuildPatternNames() replaces them when a bank is chosen.
    for (int i = 0; i < allView::kPatterns; ++i)
        mPatternNames.add ("A " + juce::String (i + 1));
    addChildComponent (mEditPanel);
    // Read before buildComponents(), which uses the value once to decide whether the two tag check
    // boxes and their labels are shown.
    mSoundDesignerTags = parameter (kSoundDesignerMode) != 0.0f;
    buildComponents();

    // Registration waits until the children are built: parameterChanged() and handleGuiMessage()
    // use the lists and the status label directly.
    if (mGui != nullptr)
    {
        for (const int id : { kSelectedDrum, kCurrentBank, kCurrentPattern, kExportState })
            mGui->addParameterListener (id, this);
        for (const int id : { kProgressMessage, kSelectByName })
            mGui->addGuiMessageListener (id, this);
    }
    if (mListing != nullptr)
        mListing->addListener (this);
    // The factory box was switched on in buildComponents(), so both classes are listed at the
    // start. No notification is sent, since a click here would ask for a list refresh.
    mUserToggle->setToggleState (true, juce::dontSendNotification);

    mBrowseBackground = getEmbeddedImage (allView::E::libraryBrowseBackground);
    mEditBackground = getEmbeddedImage (allView::E::libraryEditBackground);
    // A display without GL is known at once: the page starts in edit mode
    // then, and says so when the cover flow reports it.
    mCoverFlowUnavailable = mCoverFlow->getCoverView().isUnavailable();
    mCoverFlowButton->setEnabled (! mCoverFlowUnavailable);
    // Asks for the cover flow, but setCoverFlowMode() turns the request into edit mode when
    // mCoverFlowUnavailable is set, which is why that flag is filled in first.
    setCoverFlowMode (true);
    // Setting the size runs resized() and so layoutChildren(), which touches nearly the whole set
    // of children; it has to follow their creation.
    setSize (744, 380);
}

QMXLibraryAllView::~QMXLibraryAllView()
{
    // The timers stop first, so no blink step or note timeout can run while the children are being
    // taken apart.
    stopTimer (allView::kBlinkTimer);
    stopTimer (kCoverFlowNoteTimer);
    // The cover flow reports to the view: it goes while the view is whole.
    if (mCoverFlow->getParentComponent() == this)
        removeChildComponent (mCoverFlow.get());
    mCoverFlow.reset();
    if (mListing != nullptr)
        mListing->removeListener (this);
    if (mGui != nullptr)
    {
        // These ids must stay the same as in the constructor. One added there and forgotten here
        // would leave the GUI interface calling a view that is gone.
        for (const int id : { kSelectedDrum, kCurrentBank, kCurrentPattern, kExportState })
            mGui->removeParameterListener (id, this);
        for (const int id : { kProgressMessage, kSelectByName })
            mGui->removeGuiMessageListener (id, this);
    }
    mProjectList->removeKeyListener (this);
    // Children are detached from their parents before the members that own them are destroyed.
    mEditPanel.removeAllChildren();
    removeAllChildren();
}

// Creates the children and gives each its parent: mEditPanel for the controls that vanish with the
// edit half, the view itself for the browsing half and the cover flow. The order of adding is also
// the stacking order, so the save-as panel, the delete panel and the render alert come last and
// start on top.
void QMXLibraryAllView::buildComponents()
{
    using namespace allView;
    // Loads an embedded picture on first use and keeps it under its number. The pointer returned
    // points into mPictures, so entries must not be erased while a button may still use them.
    auto picture = [this] (E which, int offset = 0) {
        const int key = (int) which + offset;
        auto found = mPictures.find (key);
        if (found == mPictures.end())
            found = mPictures.emplace (key, getEmbeddedImage (static_cast<E> (key))).first;
        return &found->second;
    };
    // Off normal, over, down, disabled; the same again when on.
    auto makeButton = [&] (const KWSwitchButton::Images& images) {
        auto button = std::make_unique<QMXSwitchButton> (mGui, -1, images);
        button->addListener (this);
        return button;
    };
    // The pictures of the commands lie in groups of three: normal, over and down. Command 2 uses
    // offsets 6, 7 and 8. There is no picture for disabled, so the normal one stands in.
    auto commandButton = [&] (int index) {
        const auto* n = picture (E::libraryButtonFirst, index * 3);
        const auto* o = picture (E::libraryButtonFirst, index * 3 + 1);
        const auto* d = picture (E::libraryButtonFirst, index * 3 + 2);
        auto button = makeButton ({ n, o, d, n, n, o, d, n });
        // A command, not a switch.
        button->setClickingTogglesState (false);
        return button;
    };
    // Check boxes have pictures for off, off under the mouse, and on; the null entries are the
    // states without a picture of their own.
    auto checkBox = [&] {
        const auto* off = picture (E::libraryCheckBoxOff);
        const auto* over = picture (E::libraryCheckBoxOffOver);
        const auto* on = picture (E::libraryCheckBoxOn);
        auto button = makeButton ({ off, over, nullptr, nullptr, on, on, nullptr, nullptr });
        button->setClickingTogglesState (true);
        return button;
    };
    auto smallLabel = [] (juce::Label& label, float height, juce::Colour colour) {
        label.setFont (fontOf (height));
        label.setJustificationType (juce::Justification::centredLeft);
        label.setColour (juce::Label::textColourId, colour);
    };

    mAuthorLabel = std::make_unique<QMXLabel> ("AuthorName", juce::String());
    mAuthorLabel->setFont (fontOf (12.0f));
    mAuthorLabel->setJustificationType (juce::Justification::centredLeft);
    mAuthorLabel->setColour (juce::Label::textColourId, textColour);
    mAuthorLabel->setColour (juce::TextEditor::textColourId, textColour);
    mAuthorLabel->addListener (this);
    mEditPanel.addAndMakeVisible (*mAuthorLabel);
    mByLabel.setFont (fontOf (12.0f));
    mByLabel.setColour (juce::Label::textColourId, textColour);
    mEditPanel.addAndMakeVisible (mByLabel);

    const auto* pictureNormal = picture (E::libraryPictureButtonNormal);
    const auto* pictureOver = picture (E::libraryPictureButtonOver);
    mPictureButton = makeButton ({ pictureNormal, pictureOver, nullptr, pictureNormal, pictureNormal, pictureOver,
                                   nullptr, pictureNormal });
    mPictureButton->setClickingTogglesState (false);
    mEditPanel.addAndMakeVisible (*mPictureButton);
    mFactoryTagToggle = checkBox();
    mEditPanel.addChildComponent (*mFactoryTagToggle);
    smallLabel (mFactoryTagLabel, 13.0f, lightBlue);
    mEditPanel.addChildComponent (mFactoryTagLabel);
    mEditionTagToggle = checkBox();
    mEditPanel.addChildComponent (*mEditionTagToggle);
    smallLabel (mEditionTagLabel, 13.0f, lightBlue);
    mEditPanel.addChildComponent (mEditionTagLabel);
    // Sound-designer mode as it is now: later changes show or hide nothing.
    for (juce::Component* c : { static_cast<juce::Component*> (mFactoryTagToggle.get()),
                                static_cast<juce::Component*> (&mFactoryTagLabel),
                                static_cast<juce::Component*> (mEditionTagToggle.get()),
                                static_cast<juce::Component*> (&mEditionTagLabel) })
        c->setVisible (mSoundDesignerTags);

    mStyleCombo.setColour (juce::ComboBox::textColourId, orange);
    if (mListing != nullptr)
    {
        // Item ids start at 1 because a JUCE combo box keeps id 0 for "nothing selected".
        // showProjectAttributes() relies on that to clear the choice for an unknown style.
        const auto styles = mListing->getAttributeValues ("Style");
        for (int i = 0; i < styles.size(); ++i)
            mStyleCombo.addItem (styles[i], i + 1);
    }
    mStyleCombo.addListener (this);
    mEditPanel.addAndMakeVisible (mStyleCombo);

    mProjectList = createLibraryList (LibraryListRole::projects, this);
    mProjectList->setTextIndent (44);
    // Keys typed while the list has the focus arrive in keyPressed(), which handles moving and
    // jumping by first letter.
    mProjectList->addKeyListener (this);
    mProjectList->setWantsKeyboardFocus (true);
    addAndMakeVisible (*mProjectList);
    mBankList = createLibraryList (LibraryListRole::banks, this);
    mBankList->setRowNames (mBankNames);
    addAndMakeVisible (*mBankList);
    mPatternList = createLibraryList (LibraryListRole::patterns, this);
    mPatternList->setRowNames (mPatternNames);
    addAndMakeVisible (*mPatternList);

    mFactoryToggle = checkBox();
    mFactoryToggle->setToggleState (true, juce::dontSendNotification);
    addAndMakeVisible (*mFactoryToggle);
    mUserToggle = checkBox();
    addAndMakeVisible (*mUserToggle);
    smallLabel (mFactoryLabel, 13.0f, lightBlue);
    smallLabel (mUserLabel, 13.0f, lightBlue);
    addAndMakeVisible (mFactoryLabel);
    addAndMakeVisible (mUserLabel);
    // The labels beside the check boxes must not take their clicks.
    mFactoryLabel.setInterceptsMouseClicks (false, false);
    mUserLabel.setInterceptsMouseClicks (false, false);

    // Despite its component name, this label shows the progress title that handleGuiMessage()
    // sets; paint() draws the progress bar inside its bounds.
    mExportStatusLabel = std::make_unique<QMXLabelEdit> ("Search", juce::String());
    mExportStatusLabel->setFont (fontOf (13.0f));
    mExportStatusLabel->setJustificationType (juce::Justification::centred);
    mExportStatusLabel->setColour (juce::Label::textColourId, textColour);
    mExportStatusLabel->setColour (juce::TextEditor::textColourId, textColour);
    mExportStatusLabel->addListener (this);
    addAndMakeVisible (*mExportStatusLabel);

    mEditBankList = createLibraryList (LibraryListRole::editBanks, this);
    mEditBankList->setRowNames (mBankNames);
    mEditPanel.addAndMakeVisible (*mEditBankList);
    mEditPatternList = createLibraryList (LibraryListRole::editPatterns, this);
    mEditPatternList->setRowNames (mPatternNames);
    mEditPanel.addAndMakeVisible (*mEditPatternList);

    mProjectNameLabel = std::make_unique<QMXLabelProject> ("ProjectName", juce::String(), this);
    mProjectNameLabel->setFont (fontOf (14.0f));
    mProjectNameLabel->setJustificationType (juce::Justification::centredLeft);
    mProjectNameLabel->setColour (juce::Label::textColourId, orange.brighter (0.9f));
    mEditPanel.addAndMakeVisible (*mProjectNameLabel);

    mSaveButton = commandButton (0);
    mEditPanel.addAndMakeVisible (*mSaveButton);
    mSaveAsButton = commandButton (1);
    mEditPanel.addAndMakeVisible (*mSaveAsButton);
    mCoverFlowButton = commandButton (2);
    mEditPanel.addAndMakeVisible (*mCoverFlowButton);
    mBundleImportButton = commandButton (3);
    addAndMakeVisible (*mBundleImportButton);
    mImportButton = commandButton (4);
    mEditPanel.addAndMakeVisible (*mImportButton);
    mNewButton = commandButton (5);
    addAndMakeVisible (*mNewButton);
    {
        // Unlike the other commands, delete has a fourth picture for disabled. It is the one that
        // rowSelected() greys out when the browsed project is not the user's.
        const auto* n = picture (E::libraryDeleteButtonFirst, 0);
        const auto* o = picture (E::libraryDeleteButtonFirst, 1);
        const auto* d = picture (E::libraryDeleteButtonFirst, 2);
        const auto* x = picture (E::libraryDeleteButtonFirst, 3);
        mDeleteButton = makeButton ({ n, o, d, x, n, o, d, x });
        mDeleteButton->setClickingTogglesState (false);
    }
    addAndMakeVisible (*mDeleteButton);
    mExportButton = commandButton (6);
    mEditPanel.addAndMakeVisible (*mExportButton);

    // The view is the panel's listener, so presses on covers and the ready and unavailable reports
    // come back to the coverFlow... and coverClicked() methods below.
    mCoverFlow = std::make_unique<CoverFlowComponent> (this);
    addAndMakeVisible (*mCoverFlow);

    // Both kit icons: 32 x 32, lighter under the mouse and pressed.
    auto kitImages = [&] (DrumSetIcon& icon) {
        const auto normal = *picture (E::libraryKitIconNormal);
        const auto over = *picture (E::libraryKitIconOver);
        const auto down = *picture (E::libraryKitIconDown);
        icon.setImages (true, true, true, normal, 1.0f, juce::Colours::transparentBlack, over, 1.0f,
                        juce::Colours::white.withAlpha (0.2f), down, 1.0f, juce::Colours::white.withAlpha (0.4f), 0.1f);
    };
    mBrowseKitIcon = std::make_unique<DrumSetIcon> (mGui, 0, juce::String(), 0, 0, this, 0.1f, false);
    kitImages (*mBrowseKitIcon);
    addAndMakeVisible (*mBrowseKitIcon);
    mEditKitIcon = std::make_unique<DrumSetIconDropTarget> (mGui, 0, juce::String(), 0, 0, this, false);
    kitImages (*mEditKitIcon);
    mEditPanel.addAndMakeVisible (*mEditKitIcon);

    for (int i = 0; i < kPads; ++i)
    {
        // Types and kinds are read from runs of sixteen consecutive parameters, one per pad, so
        // pad 3 reads the first id plus 3.
        const int type = intParameter (kFirstDrumType + i), kind = intParameter (kFirstInstrumentKind + i);
        const auto name = QMXPresetNaming::getDrumTypeName (type);
        mBrowseIcons[(size_t) i] = std::make_unique<DrumSetIcon> (mGui, i, name, kind, type, this, 0.1f, false);
        mBrowseIcons[(size_t) i]->setEnabled (true);
        addAndMakeVisible (*mBrowseIcons[(size_t) i]);

        // Each pad has three pictures in a row, so pad 5 uses offsets 15 to 17. The group number
        // makes the pads of one half exclude each other: 1 for the browsing pads, 2 for the edit
        // pads.
        auto padButton = [&] (E first, int group) {
            const auto* off = picture (first, i * 3);
            const auto* over = picture (first, i * 3 + 1);
            const auto* on = picture (first, i * 3 + 2);
            auto button = makeButton ({ off, over, nullptr, nullptr, on, on, nullptr, nullptr });
            button->setClickingTogglesState (true);
            button->setTriggeredOnMouseDown (true);
            button->setRadioGroupId (group);
            button->setEnabled (true);
            // Pad 0 starts switched on without a notification, so buttonClicked() does not run
            // before the labels it would fill exist.
            if (i == 0)
                button->setToggleState (true, juce::dontSendNotification);
            return button;
        };
        mBrowsePadButtons[(size_t) i] = padButton (E::libraryBrowsePadFirst, 1);
        addAndMakeVisible (*mBrowsePadButtons[(size_t) i]);

        // The edit half gets the drop-target kind of icon, since instruments are dragged from the
        // browsing half onto it; the browsing icons are plain ones.
        mEditIcons[(size_t) i] = std::make_unique<DrumSetIconDropTarget> (mGui, i, name, kind, type, this, true);
        mEditIcons[(size_t) i]->setEnabled (true);
        mEditPanel.addAndMakeVisible (*mEditIcons[(size_t) i]);
        mEditPadButtons[(size_t) i] = padButton (E::libraryEditPadFirst, 2);
        mEditPanel.addAndMakeVisible (*mEditPadButtons[(size_t) i]);
    }

    auto colourLabel = [&] (const char* name, juce::Colour a, juce::Colour b, juce::Colour c) {
        auto label = std::make_unique<QMX3ColorsColorLabel> (name, juce::String());
        label->setFont (fontOf (13.0f));
        label->setColours (a, b, c);
        return label;
    };
    // The first part of this title, the kit name, is transparent on purpose. The editable
    // mEditKitNameLabel lies over it and draws the name, while the title keeps the room for it and
    // draws "Kit" and the generator kinds behind it.
    mEditKitTitle = colourLabel ("KitName", juce::Colours::transparentBlack, textColour, lightBlue);
    mEditPanel.addAndMakeVisible (*mEditKitTitle);
    mEditKitNameLabel = std::make_unique<QMXLabel> ("KitName", juce::String());
    mEditKitNameLabel->setFont (fontOf (13.0f));
    mEditKitNameLabel->setColour (juce::Label::textColourId, textColour);
    mEditKitNameLabel->addListener (this);
    mEditPanel.addAndMakeVisible (*mEditKitNameLabel);
    mBrowseKitTitle = colourLabel ("KitName", textColour, lightBlue, lightBlue);
    addAndMakeVisible (*mBrowseKitTitle);
    mBrowseInstrumentLabel = colourLabel ("InstrumentName", orange, textColour, lightBlue);
    addAndMakeVisible (*mBrowseInstrumentLabel);
    mEditInstrumentLabel = colourLabel ("InstrumentNameEdit", orange, textColour, lightBlue);
    mEditPanel.addAndMakeVisible (*mEditInstrumentLabel);

    mSaveAsPanel = std::make_unique<QMXSaveAsPanel> (mGui);
    addChildComponent (*mSaveAsPanel);
    mDeletePanel = std::make_unique<QMXDeletePanel> (mGui != nullptr ? mGui->getProjectServices() : nullptr, this);
    mDeletePanel->setLookAndFeel (getQMXDialogLookAndFeel());
    addChildComponent (*mDeletePanel);
    mRenderAlert = std::make_unique<AlertRenderingAudio>();
    addChildComponent (*mRenderAlert);
}

// Gives other code a button by command. The user toggle leaves the switch and is returned at the
// end, so a value without a case also yields a valid reference.
KWSwitchButton& QMXLibraryAllView::getButton (Command command) const noexcept
{
    switch (command)
    {
        case Command::picture: return *mPictureButton;
        case Command::factoryTag: return *mFactoryTagToggle;
        case Command::editionTag: return *mEditionTagToggle;
        case Command::save: return *mSaveButton;
        case Command::saveAs: return *mSaveAsButton;
        case Command::coverFlow: return *mCoverFlowButton;
        case Command::bundleImport: return *mBundleImportButton;
        case Command::import: return *mImportButton;
        case Command::newProject: return *mNewButton;
        case Command::deleteProject: return *mDeleteButton;
        case Command::exportMenu: return *mExportButton;
        case Command::factory: return *mFactoryToggle;
        case Command::user: break;
    }
    return *mUserToggle;
}

//==============================================================================
float QMXLibraryAllView::parameter (int id) const
{
    // Without a GUI interface parameters read as 0, which means the audio drag format and
    // sound-designer mode off.
    return mGui != nullptr ? mGui->getParameter (id) : 0.0f;
}

int QMXLibraryAllView::intParameter (int id) const
{
    const float v = parameter (id);
    // Converting a NaN or an infinity to int is undefined in C++, so such values become 0 first.
    return std::isfinite (v) ? (int) v : 0;
}

// The project pointers are held as the base type. The cast gives null both for no project and for
// one of another type, so callers need a single null check.
QMXPreset* QMXLibraryAllView::editProject() const { return dynamic_cast<QMXPreset*> (mEditPreset); }
QMXPreset* QMXLibraryAllView::browseProject() const { return dynamic_cast<QMXPreset*> (mBrowsePreset); }

juce::String QMXLibraryAllView::editProjectName() const
{
    return mEditPreset != nullptr ? mEditPreset->getName() : juce::String();
}

juce::String QMXLibraryAllView::getRenderedPatternFile (int key) const
{
    // Looks up without inserting, so asking about a pattern never creates an entry for it. The key
    // is bank * 16 + pattern: bank 2, pattern 5 is 37. An empty text means not rendered yet.
    const auto found = mRenderedPatternFiles.find (key);
    return found != mRenderedPatternFiles.end() ? found->second : juce::String();
}

juce::String QMXLibraryAllView::getRenderedBankFile (int bank) const
{
    const auto found = mRenderedBankFiles.find (bank);
    return found != mRenderedBankFiles.end() ? found->second : juce::String();
}

//==============================================================================
void QMXLibraryAllView::resized() { layoutChildren(); }

void QMXLibraryAllView::layoutChildren()
{
    // At the normal width of 744 a third is 248, which puts the bank lists at x 330 and the
    // pattern lists at x 371. The edit panel starts at 0, 0, so its children use the same
    // coordinates as the view's own.
    const int w = getWidth(), third = w / 3;
    mEditPanel.setBounds (0, 0, w, kEditBandHeight);
    mAuthorLabel->setBounds (250, 159, 70, 20);
    mByLabel.setBounds (235, 159, 25, 20);
    mPictureButton->setTopLeftPosition (277, 9);
    mFactoryTagToggle->setTopLeftPosition (277, 40);
    mFactoryTagLabel.setBounds (294, 40, 50, 17);
    mEditionTagToggle->setTopLeftPosition (277, 60);
    mEditionTagLabel.setBounds (294, 60, 50, 17);
    mStyleCombo.setBounds (134, 161, 80, 15);
    mProjectList->setBounds (128, 217, 195, 159);
    mBankList->setBounds (third + 82, 217, 39, 170);
    mPatternList->setBounds (third + 123, 217, 67, 159);
    mFactoryToggle->setBounds (30, 201, 50, 20);
    mUserToggle->setBounds (30, 223, 50, 20);
    mFactoryLabel.setBounds (47, 201, 50, 17);
    mUserLabel.setBounds (47, 223, 50, 17);
    mExportStatusLabel->setBounds (30, 248, 86, 27);
    mEditBankList->setBounds (third + 82, 25, 39, 170);
    mEditPatternList->setBounds (third + 123, 25, 67, 159);
    mProjectNameLabel->setBounds (128, 142, 160, 20);
    mSaveButton->setTopLeftPosition (30, 80);
    mSaveAsButton->setTopLeftPosition (30, 113);
    mCoverFlowButton->setTopLeftPosition (30, 151);
    mBundleImportButton->setBounds (30, 277, 86, 28);
    mImportButton->setTopLeftPosition (30, 9);
    mNewButton->setBounds (30, 310, 86, 28);
    mDeleteButton->setBounds (30, 343, 86, 28);
    mExportButton->setTopLeftPosition (30, 42);
    mCoverFlow->setBounds (4, 4, juce::jmax (0, w - 8), 189);
    mBrowseKitIcon->setTopLeftPosition (451, 222);
    mEditKitIcon->setTopLeftPosition (451, 30);
    for (int i = 0; i < allView::kPads; ++i)
    {
        // Two rows of eight pads, 36 pixels apart. Pad 9 lands at offset 36 in the lower row. The
        // pad buttons sit above the icons in the upper row and below them in the lower one.
        const int x = 36 * (i % 8);
        const bool upper = i < 8;
        mBrowseIcons[(size_t) i]->setBounds (451 + x, upper ? 271 : 307, 32, 32);
        mBrowsePadButtons[(size_t) i]->setBounds (450 + x, upper ? 259 : 335, 34, 14);
        mEditIcons[(size_t) i]->setBounds (451 + x, upper ? 79 : 113, 32, 32);
        mEditPadButtons[(size_t) i]->setBounds (450 + x, upper ? 67 : 143, 34, 14);
    }
    // The title and the editable name need identical bounds: the name is drawn in the gap that the
    // title leaves transparent.
    mEditKitTitle->setBounds (495, 40, 240, 15);
    mEditKitNameLabel->setBounds (495, 40, 240, 15);
    mBrowseKitTitle->setBounds (495, 228, 240, 15);
    mBrowseInstrumentLabel->setBounds (461, 350, 280, 15);
    mEditInstrumentLabel->setBounds (461, 160, 280, 15);
    mSaveAsPanel->setBounds (20, 25, 180, 120);
    mDeletePanel->setBounds (20, 225, 180, 120);
    // rebuildCovers() also runs this layout, so the alert has to keep its wide bounds while the
    // cover flow's note is still being shown.
    mRenderAlert->setBounds (isTimerRunning (kCoverFlowNoteTimer) ? kNoteBounds : kAlertBounds);
}

void QMXLibraryAllView::paint (juce::Graphics& g)
{
    if (! isVisible())
        return;
    // The panel counts as shown only while it is also a child of the view, because
    // setCoverFlowVisible() takes it out when hiding it.
    const bool coverFlowShown = mCoverFlow->isVisible() && mCoverFlow->getParentComponent() == this;
    if (! coverFlowShown && mEditBackground.isValid())
        g.drawImageAt (mEditBackground, 4, 4);
    if (mBrowseBackground.isValid())
    {
        // The black fill covers the whole component, so it comes before the browsing background is
        // drawn.
        if (coverFlowShown)
            g.fillAll (juce::Colours::black);
        g.drawImageAt (mBrowseBackground, 4, 190);
    }
    if (! coverFlowShown)
    {
        // Half opacity is the dark phase of the blinking picture, set by timerCallback() while a
        // project can be dropped there.
        const float opacity = mPictureDimmed ? 0.5f : 1.0f;
        if (mProjectPicture.isValid())
        {
            g.setOpacity (opacity);
            g.drawImage (mProjectPicture, 134, 10, 137, 137, 0, 0, mProjectPicture.getWidth(),
                         mProjectPicture.getHeight());
        }
        else
        {
            g.setColour (juce::Colours::black.withAlpha (opacity));
            g.fillRect (134, 10, 137, 137);
        }
    }
    const auto status = mExportStatusLabel->getBounds();
    const float p = mExportProgress;
    // -1 means no progress to show and 1 or more means finished. The bar needs at least one whole
    // pixel: at a width of 86, a progress of 0.5 gives 43 pixels, and 0.01 gives none yet.
    if (p != -1.0f && p < 1.0f && p * (float) status.getWidth() >= 1.0f)
    {
        g.setColour (allView::textColour.withAlpha (0.3f));
        g.fillRect (status.getX(), status.getY() + 10, (int) (p * (float) status.getWidth()), 10);
    }
}

void QMXLibraryAllView::visibilityChanged()
{
    // In cover flow mode the panel follows the page: it is removed when the page hides and
    // refilled when it returns. The mode itself is kept.
    if (mCoverFlowMode)
        setCoverFlowVisible (isVisible());
    if (! isVisible())
        return;
    // Catches up on the work refreshProjectList() put off while the page was hidden. The project's
    // picture is fetched here too, as showProjectAttributes() skips it for a hidden page.
    if (mProjectListStale)
    {
        refreshProjectList();
        if (editProject() != nullptr)
            mProjectPicture = pictureOf (mGui, editProject(), false);
    }
    // Comes after the list has been rebuilt, because the row is looked up in the new row indexes.
    selectCurrentProjectRow();
    if (mKitIconsStale)
        refreshKitIcons();
}

void QMXLibraryAllView::refreshProjectList()
{
    // The rows' pictures are read from the library: only for a page someone
    // can see (the editor builds every page when it opens).
    if (! isVisible())
    {
        mProjectListStale = true;
        return;
    }
    mProjectListStale = false;
    rebuildProjectList();
}

void QMXLibraryAllView::setCoverFlowMode (bool on)
{
    // Without GL there is only the edit mode.
    on = on && ! mCoverFlowUnavailable;
    // The mode is remembered apart from the panel's visibility, so visibilityChanged() can restore
    // it. The edit panel and the cover flow take the same place, and exactly one is meant to be
    // up.
    mCoverFlowMode = on;
    setCoverFlowVisible (on);
    mEditPanel.setVisible (! on);
    repaint();
}

void QMXLibraryAllView::setCoverFlowVisible (bool visible)
{
    if (mCoverFlow == nullptr)
        return;
    if (visible)
    {
        // The order matters: the panel becomes a child, then visible, and is filled last, because
        // fillCoverFlow() returns at once for a hidden panel.
        if (mCoverFlow->getParentComponent() != this)
            addChildComponent (*mCoverFlow);
        mCoverFlow->setVisible (true);
        // Hidden, the panel emptied its view.
        fillCoverFlow();
        return;
    }
    mCoverFlow->setVisible (false);
    if (mCoverFlow->getParentComponent() == this)
        removeChildComponent (mCoverFlow.get());
}

// Loading gestures aim at controls of the edit half, which the cover flow covers. Leaving it
// brings the targets into view before the user reaches them.
void QMXLibraryAllView::leaveCoverFlowForGesture()
{
    if (mCoverFlow->isVisible() && mCoverFlow->getParentComponent() == this)
        setCoverFlowMode (false);
}

//==============================================================================
void QMXLibraryAllView::showDropTarget (int kind, int& row, bool on)
{
    // Stops the old blink first, so switching the target off is just this call. When on, a row of
    // -1 means the list as a whole until a certain row is hovered.
    stopHighlight();
    if (on)
    {
        startHighlight (kind);
        row = -1;
    }
    repaint();
}

void QMXLibraryAllView::showPatternDropTarget (bool on) { showDropTarget (0, mHighlightPatternRow, on); }
void QMXLibraryAllView::showBankDropTarget (bool on) { showDropTarget (3, mHighlightBankRow, on); }

// The kind chooses what timerCallback() blinks: 0 pattern rows, 1 pad icons, 2 the project
// picture, 3 bank rows, 4 the kit icon. The row or pad is kept in separate fields that the callers
// set for themselves.
void QMXLibraryAllView::startHighlight (int kind)
{
    // Clears the marks of the previous target and its elapsed time, so a new kind begins with a
    // full blinking period and nothing stays lit from the last one.
    stopHighlight();
    mHighlightKind = kind;
    startTimer (allView::kBlinkTimer, allView::kBlinkStepMs);
}

void QMXLibraryAllView::stopHighlight()
{
    // The running timer is the sign that a highlight is on; with none there is nothing to clear
    // and no repaint is spent.
    if (! isTimerRunning (allView::kBlinkTimer))
        return;
    stopTimer (allView::kBlinkTimer);
    mEditBankList->setRowHighlight (false, -1);
    mEditPatternList->setRowHighlight (false, -1);
    mPictureDimmed = false;
    for (auto& icon : mEditIcons)
        icon->setLit (false);
    mEditKitIcon->setLit (false);
    mHighlightElapsedMs = 0;
    repaint();
}

void QMXLibraryAllView::timerCallback (int timerId)
{
    if (timerId == kCoverFlowNoteTimer)
    {
        hideCoverFlowNote();
        return;
    }
    if (timerId != allView::kBlinkTimer)
        return;
    // Time is counted in steps of 200 ms. The fifteenth tick reaches 3000 and still blinks; the
    // sixteenth gives 3200, passes the limit and ends the highlight, even if no drop ever came.
    mHighlightElapsedMs += allView::kBlinkStepMs;
    if (mHighlightElapsedMs > allView::kBlinkLimitMs)
    {
        stopHighlight();
        return;
    }
    mHighlightPhase = ! mHighlightPhase;
    switch (mHighlightKind)
    {
        // A pad of -1 lights the whole set, as when a drag has just begun; a single number lights
        // only the pad under the mouse or the one being loaded.
        case 1:
            if (mHighlightPad == -1)
                for (auto& icon : mEditIcons)
                    icon->setLit (mHighlightPhase);
            else if (juce::isPositiveAndBelow (mHighlightPad, allView::kPads))
                mEditIcons[(size_t) mHighlightPad]->setLit (mHighlightPhase);
            break;
        // With a certain pattern row the bank row blinks as well, to show where that pattern lies.
        // With -1 the pattern list blinks alone.
        case 0:
            mEditPatternList->setRowHighlight (mHighlightPhase, mHighlightPatternRow);
            if (mHighlightPatternRow != -1)
                mEditBankList->setRowHighlight (mHighlightPhase, mHighlightBankRow);
            break;
        case 2:
            mPictureDimmed = mHighlightPhase;
            repaint();
            break;
        case 3: mEditBankList->setRowHighlight (mHighlightPhase, mHighlightBankRow); break;
        case 4: mEditKitIcon->setLit (mHighlightPhase); break;
        default: break;
    }
}

//==============================================================================
int QMXLibraryAllView::selectedLibraryIndex()
{
    // Turns the selected row into an index of the listing. The two differ when projects are
    // filtered out: if listing results 0 and 1 are hidden, row 0 stands for index 2. -1 means that
    // nothing can be loaded.
    const int row = mProjectList->getSelectedRow();
    if (row < 0)
        return -1;
    return juce::isPositiveAndBelow (row, mProjectPresetIndexes.size()) ? mProjectPresetIndexes[row] : -1;
}

int QMXLibraryAllView::getSelectedPresetIndex()
{
    const int row = mProjectList->getSelectedRow();
    if (row < 0)
        return -1;
    // Differs from selectedLibraryIndex() in one case: a selected row beyond the index array gives
    // 0 here instead of -1. The load requests use the other method for that reason.
    return juce::isPositiveAndBelow (row, mProjectPresetIndexes.size()) ? mProjectPresetIndexes[row] : 0;
}

// Packs the numbers in the order given. The first is the request code: 1 loads a project, 2 a kit,
// 5 a pattern, 6 a bank. The listing is attached only when asked for.
void QMXLibraryAllView::sendLibraryRequest (std::initializer_list<int> ints, bool withListing, bool immediate)
{
    if (mGui == nullptr)
        return;
    auto* message = new KWGuiMessageWithListing ((int) ints.size(), 0, withListing ? mListing : nullptr);
    int i = 0;
    for (const int value : ints)
        message->mInts[i++] = value;
    mGui->sendGuiMessage (kLibraryRequest, message, immediate);
}

// Every request names the library project of the selected row: with none
// selected there is nothing to load (index 0 would load whatever project
// happens to be first).
void QMXLibraryAllView::requestProjectLoad()
{
    const int index = selectedLibraryIndex();
    if (index >= 0)
        sendLibraryRequest ({ 1, index }, false, true);
}

void QMXLibraryAllView::requestKitLoad()
{
    const int index = selectedLibraryIndex();
    if (index >= 0)
        sendLibraryRequest ({ 2, index, 0 }, true, true);
}

void QMXLibraryAllView::requestPatternLoad (int targetBank, int targetPattern)
{
    const int index = selectedLibraryIndex();
    const int sourceBank = mBankList->getSelectedRow(), sourcePattern = mPatternList->getSelectedRow();
    // Without a project, a source bank and a source pattern in the browsing lists there is nothing
    // to copy from, so no request leaves.
    if (index < 0 || ! juce::isPositiveAndBelow (sourceBank, allView::kBanks) || sourcePattern < 0)
        return;
    // Source and target alternate: source bank, target bank, source pattern, target pattern. Both
    // pairs are plain ints, so a swap would compile and load the wrong way round.
    sendLibraryRequest ({ 5, index, sourceBank, targetBank, sourcePattern, targetPattern }, true, true);
}

void QMXLibraryAllView::requestBankLoad (int targetBank)
{
    const int index = selectedLibraryIndex();
    const int sourceBank = mBankList->getSelectedRow();
    if (index < 0 || ! juce::isPositiveAndBelow (sourceBank, allView::kBanks))
        return;
    sendLibraryRequest ({ 6, index, sourceBank, targetBank }, true, false);
}

void QMXLibraryAllView::requestInstrumentLoad (int targetPad, int sourcePad)
{
    const int index = selectedLibraryIndex();
    if (index < 0 || mGui == nullptr)
        return;
    // Instruments travel under their own message id, without a request code, and with the target
    // pad before the source pad.
    auto* message = new KWGuiMessage (3, 0);
    message->mInts[0] = index;
    message->mInts[1] = targetPad;
    message->mInts[2] = sourcePad;
    mGui->sendGuiMessage (kInstrumentRequest, message, false);
}

//==============================================================================
void QMXLibraryAllView::rowDragStarted (int kind)
{
    // These are the numbers of the dragging lists, not the highlight kinds. A project row (0)
    // blinks the picture, a bank row (1) the edit banks, and a pattern row (2) the edit patterns.
    // Rows of the two edit lists (3 and 4) are dragged out of the window as files.
    switch (kind)
    {
        case 0: startHighlight (2); break;
        case 1:
            startHighlight (3);
            mHighlightBankRow = -1;
            break;
        case 2:
            startHighlight (0);
            mHighlightPatternRow = -1;
            break;
        case 3: dragBankOut (mEditBankList->getSelectedRow()); break;
        case 4: dragPatternOut (mEditPatternList->getSelectedRow()); break;
        default: break;
    }
    // Runs after the case above, so the edit half appears with its target already chosen.
    leaveCoverFlowForGesture();
}

void QMXLibraryAllView::patternsDropped (int row)
{
    // The drop gives only the pattern row; the bank is the one selected in the edit half, which
    // rowSelected() keeps in mEditBank.
    requestPatternLoad (mEditBank, row);
    stopHighlight();
}

void QMXLibraryAllView::bankDropped (int row) { requestBankLoad (row); }

void QMXLibraryAllView::projectRowDoubleClicked()
{
    leaveCoverFlowForGesture();
    // A double click below the last row selects nothing, and without a row neither the blink nor
    // the request makes sense.
    if (mProjectList->getSelectedRow() < 0)
        return;
    startHighlight (2);
    requestProjectLoad();
}

void QMXLibraryAllView::bankRowDoubleClicked()
{
    leaveCoverFlowForGesture();
    // The target is the selected edit bank. With none selected the bank keeps its own place:
    // browsing row 2 then loads into bank 2.
    int target = mEditBankList->getSelectedRow();
    if (target < 0)
        target = mBankList->getSelectedRow();
    startHighlight (3);
    mHighlightBankRow = target;
    bankDropped (target);
}

void QMXLibraryAllView::patternRowDoubleClicked()
{
    leaveCoverFlowForGesture();
    int bank = mEditBankList->getSelectedRow(), pattern = mEditPatternList->getSelectedRow();
    // If either edit row is missing, both numbers fall back together. Mixing an edit bank with a
    // browsed pattern would give a target the user never pointed at.
    if (bank == -1 || pattern == -1)
    {
        bank = mBankList->getSelectedRow();
        pattern = mPatternList->getSelectedRow();
    }
    startHighlight (0);
    mHighlightBankRow = bank;
    mHighlightPatternRow = pattern;
    requestPatternLoad (bank, pattern);
}

void QMXLibraryAllView::patternsDraggedOver (int row)
{
    // Restarting the highlight for the reported row also restarts the time limit, so the blinking
    // does not run out while the mouse moves over the list.
    startHighlight (0);
    mHighlightPatternRow = row;
    repaint();
}

void QMXLibraryAllView::bankDraggedOver (int row)
{
    startHighlight (3);
    mHighlightBankRow = row;
    repaint();
}

void QMXLibraryAllView::showRenderHint (bool visible)
{
    // The hint is about audio rendering, so it is left alone in MIDI format, where files are
    // written at once.
    if (intParameter (kDragFormat) != 0)
        return;
    // The alert is shared with the cover flow's note. Ending the note first stops its timer and
    // restores the small bounds before the text is replaced.
    if (isTimerRunning (kCoverFlowNoteTimer))
        hideCoverFlowNote();
    mRenderAlert->setText (kRenderHintText);
    mRenderAlert->setVisible (visible);
}

//==============================================================================
void QMXLibraryAllView::drumDropped (int targetPad, int sourcePad, int)
{
    stopHighlight();
    requestInstrumentLoad (targetPad, sourcePad);
}

void QMXLibraryAllView::kitDropped()
{
    stopHighlight();
    requestKitLoad();
}

void QMXLibraryAllView::dragStarted (bool isDrum)
{
    // A dragged instrument blinks the pads, a dragged kit the kit icon. -1 stands for the whole
    // set of pads, as none is hovered yet.
    startHighlight (isDrum ? 1 : 4);
    mHighlightPad = -1;
    leaveCoverFlowForGesture();
}

void QMXLibraryAllView::drumDragEntered (bool entered, int pad)
{
    // Entering a pad narrows the blink from the whole set to that pad; leaving it ends the blink.
    stopHighlight();
    if (entered)
    {
        startHighlight (1);
        mHighlightPad = pad;
    }
    repaint();
}

void QMXLibraryAllView::kitDoubleClicked()
{
    leaveCoverFlowForGesture();
    startHighlight (4);
    requestKitLoad();
}

void QMXLibraryAllView::drumDoubleClicked (int pad)
{
    leaveCoverFlowForGesture();
    // The instrument goes to the pad selected in the edit half. With none selected it keeps its
    // own number, so browsing pad 4 loads into pad 4.
    const int target = mEditPad == -1 ? pad : mEditPad;
    startHighlight (1);
    mHighlightPad = target;
    requestInstrumentLoad (target, pad);
}

void QMXLibraryAllView::projectDropped()
{
    stopHighlight();
    requestProjectLoad();
}

void QMXLibraryAllView::projectDragHover (bool entered)
{
    stopHighlight();
    if (entered)
        startHighlight (2);
    repaint();
}

bool QMXLibraryAllView::isInterestedInDragSource (const SourceDetails& details)
{
    // The view itself takes only project rows; kits, instruments, banks and patterns are dropped
    // on their own targets.
    return details.description.toString() == LibraryDrag::project;
}

void QMXLibraryAllView::itemDropped (const SourceDetails& details)
{
    // The accepted area is the project picture plus 20 pixels to its right, 134 to 291 with the
    // edges excluded. A drop at x 280, y 50 loads the project; one at x 300 is ignored.
    const int x = details.localPosition.x, y = details.localPosition.y;
    if (details.description.toString() == LibraryDrag::project && x > 134 && x < 291 && y > 10 && y < 147)
        projectDropped();
}

//==============================================================================
juce::String QMXLibraryAllView::getEditKitGeneratorSummary()
{
    // Reads the kinds from the live parameters, so a changed instrument counts before the project
    // is saved. The loop ends early once the three kinds have been seen.
    bool seen[3] {};
    for (int pad = 0; pad < allView::kPads && ! (seen[0] && seen[1] && seen[2]); ++pad)
    {
        const int kind = intParameter (kFirstInstrumentKind + pad);
        if (kind >= 1 && kind <= 3)
            seen[kind - 1] = true;
    }
    return allView::kindSummary (seen);
}

juce::String QMXLibraryAllView::getBrowseKitGeneratorSummary()
{
    auto* preset = browseProject();
    if (preset == nullptr)
        return {};
    bool seen[3] {};
    // A browsed project is not loaded, so its kinds come from its stored attributes. They are
    // compared with the full stored names, while kindSummary() shows the shorter words.
    const char* const kinds[] = { "Analog", "Physical Model", "Sample" };
    for (int pad = 0; pad < allView::kPads && ! (seen[0] && seen[1] && seen[2]); ++pad)
    {
        const auto generator = preset->getInstrumentAttribute (pad, "Generator");
        for (int k = 0; k < 3; ++k)
            if (generator == kinds[k])
                seen[k] = true;
    }
    return allView::kindSummary (seen);
}

void QMXLibraryAllView::showInstrumentName (QMXPreset* preset, int pad, bool current)
{
    if (preset == nullptr || ! juce::isPositiveAndBelow (pad, allView::kPads))
        return;
    // An unnamed instrument borrows the project's name for display only; nothing is written back
    // to the project.
    auto name = preset->getInstrumentAttribute (pad, "Drum_name");
    if (name.isEmpty())
        name = preset->getName();
    const int type = preset->getInstrumentAttribute (pad, "Drum").getIntValue();
    const auto shortType = allView::tableText (allView::drumTypeShortNames, type);
    // For the current project the kind is the live parameter, for a browsed one the stored
    // attribute. The type and name come from the attributes in both cases.
    const auto generator = current ? allView::tableText (allView::instrumentKindNames,
                                                         intParameter (kFirstInstrumentKind + pad))
                                   : preset->getInstrumentAttribute (pad, "Generator");
    auto& label = current ? *mEditInstrumentLabel : *mBrowseInstrumentLabel;
    // Pad 0 with generator Analog, type 1 and the name Kick reads "1  | ANALOG | BD | Kick", in
    // three colours.
    label.setTexts (juce::String (pad + 1) + " ", " | " + generator.toUpperCase(), " | " + shortType + " | " + name);
}

void QMXLibraryAllView::showEditInstrumentName() { showInstrumentName (editProject(), mEditPad, true); }
void QMXLibraryAllView::showBrowseInstrumentName() { showInstrumentName (browseProject(), mBrowsePad, false); }

void QMXLibraryAllView::rebuildPatternNames (bool currentProject)
{
    // One array serves both pattern lists, so a caller has to hand it to its list with
    // setRowNames() before the other half rebuilds it.
    mPatternNames.clear();
    const int bankRow = currentProject ? mEditBankList->getSelectedRow() : mBankList->getSelectedRow();
    // Bank row 1 gives "B 1" to "B 16". With no bank selected the names fall back to bank A.
    const auto prefix = (bankRow == -1 ? juce::String ("A") : allView::bankLetter (bankRow)) + " ";
    for (int i = 0; i < allView::kPatterns; ++i)
    {
        // Marks the patterns that have a rendered file for dragging. With no bank selected the
        // keys are negative, match no entry, and the rows stay unmarked.
        if (currentProject)
            mEditPatternList->setRowMarker (i, getRenderedPatternFile (bankRow * 16 + i).isNotEmpty());
        mPatternNames.add (prefix + juce::String (i + 1));
    }
    if (currentProject)
        mEditPatternList->repaint();
}

void QMXLibraryAllView::setEditKitTitle (const juce::String& kitName)
{
    mEditKitTitle->setTexts (kitName + " ", "Kit | ", getEditKitGeneratorSummary());
}

//==============================================================================
void QMXLibraryAllView::labelTextChanged (juce::Label* label)
{
    // The texts are stored in the current project, so without one an edit has nowhere to go.
    // showProjectAttributes() fills these labels without notification and does not come through
    // here.
    if (mEditPreset == nullptr)
        return;
    if (label == mAuthorLabel.get())
    {
        mEditPreset->setAttribute ("PresetAuthor", label->getText(), true);
    }
    else if (label == mEditKitNameLabel.get())
    {
        const auto name = label->getText();
        // The title is rebuilt with the name because its transparent first part must be as wide as
        // the text the label now shows.
        setEditKitTitle (name);
        mEditPreset->setAttribute ("Kit", name, true);
    }
}

void QMXLibraryAllView::comboBoxChanged (juce::ComboBox* combo)
{
    if (combo != &mStyleCombo || mEditPreset == nullptr)
        return;
    const auto style = mStyleCombo.getText();
    // The style is stored twice, as "Style" and as "Background", with the same text; the two have
    // to stay equal.
    mEditPreset->setAttribute ("Style", style, true);
    mEditPreset->setAttribute ("Background", style, true);
}

//==============================================================================
bool QMXLibraryAllView::passesClassToggles (KorvanePreset& preset) const
{
    // A project marked neither "User" nor "Factory" matches neither toggle and so never gets a
    // row.
    const auto kind = preset.getAttribute (KorvanePreset::kFactUser);
    return (kind == "User" && mUserToggle->getToggleState()) || (kind == "Factory" && mFactoryToggle->getToggleState());
}

bool QMXLibraryAllView::isDefaultProject (const KorvanePreset* preset)
{
    if (preset == nullptr || mListing == nullptr)
        return false;
    const auto* fresh = mListing->getDefaultPreset();
    // The same project can be held by two objects, so equal ids count as well as equal pointers.
    return fresh != nullptr && (fresh == preset || fresh->getId() == preset->getId());
}

int QMXLibraryAllView::findRowOfProject (const juce::String& id) const
{
    // -1 covers no listing, an empty id and a project that the two toggles currently hide, so
    // callers must be ready for a project without a row.
    if (mListing == nullptr || id.isEmpty())
        return -1;
    for (int row = 0; row < mProjectPresetIndexes.size(); ++row)
        if (auto* preset = mListing->getResult (mProjectPresetIndexes[row]); preset != nullptr && preset->getId() == id)
            return row;
    return -1;
}

// Builds the rows in one pass: name, picture and listing index are appended together, so row r
// means the same project in the three arrays. The list and the covers are both filled from them
// afterwards.
void QMXLibraryAllView::rebuildProjectList()
{
    // The lock is taken again by rebuildCovers() and fillCoverFlow() further down. That works
    // because a JUCE critical section may be entered repeatedly by the thread that holds it.
    const juce::ScopedLock hold (mViewLock);
    mProjectNames.clear();
    mProjectPresetIndexes.clear();
    // One picture per row, an invalid one where a project has none, so
    // every picture stays on its own project's row.
    juce::Array<juce::Image> icons;
    if (mListing != nullptr)
    {
        const auto* fresh = mListing->getDefaultPreset();
        const int count = mListing->getResultCount();
        for (int i = 0; i < count; ++i)
        {
            auto* preset = mListing->getResult (i);
            if (preset == nullptr || ! passesClassToggles (*preset))
                continue;
            // The default project is left out of the rows, by pointer or by id, the same test as
            // in isDefaultProject().
            if (fresh != nullptr && (fresh == preset || fresh->getId() == preset->getId()))
                continue;
            mProjectNames.add (preset->getName());
            auto* product = dynamic_cast<QMXPreset*> (preset);
            icons.add (pictureOf (mGui, product, false));
            // The listing index is stored, not the row, because skipped projects leave gaps. If
            // results 0, 2 and 3 pass, row 1 holds index 2.
            mProjectPresetIndexes.add (i);
        }
    }
    mProjectList->setRowIcons (icons);
    mProjectList->setRowNames (mProjectNames);
    // Cleared first, so no current row remains when the current project is hidden by the toggles
    // or has no row.
    mProjectList->setCurrentRow (-1);
    if (mEditPreset != nullptr && passesClassToggles (*mEditPreset))
        mProjectList->setCurrentRow (findRowOfProject (mEditPreset->getId()));
    mProjectList->repaint();
    rebuildCovers (false);
}

juce::Image QMXLibraryAllView::makeCoverImage (const juce::Image& picture, bool current)
{
    // The image starts out fully transparent, so a project without a picture gets an empty cover,
    // not leftover memory.
    juce::Image cover (juce::Image::ARGB, kCoverSize, kCoverSize, true);
    juce::Graphics g (cover);
    // The current project's cover gets a black ground, an orange frame 8 pixels wide and a
    // caption. The plain ones have none of these, which is why plain covers can be shared and this
    // one is drawn anew.
    if (current)
        g.fillAll (juce::Colours::black);
    if (picture.isValid())
        g.drawImage (picture, 0, 0, kCoverSize, kCoverSize, 0, 0, picture.getWidth(), picture.getHeight());
    if (current)
    {
        g.setColour (allView::orange.withAlpha (0.8f));
        g.drawRect (0, 0, kCoverSize, kCoverSize, 8);
        g.setColour (juce::Colours::white);
        g.setFont (fontOf (10.0f));
        g.drawText (kCurrentCoverText, 46, 1, kCoverSize, 6, juce::Justification::centredLeft, false);
    }
    return cover;
}

void QMXLibraryAllView::rebuildCovers (bool scroll)
{
    const juce::ScopedLock hold (mViewLock);
    // Nothing is drawn until the GL view has reported that it is up; coverFlowReady() sets the
    // flag and then rebuilds the list, which leads back here.
    if (! mCoverFlowReady || mListing == nullptr)
        return;
    mCovers.clear();
    // -1 means no cover is asked to the front, and fillCoverFlow() then keeps the target the user
    // had.
    mFrontCover = -1;
    layoutChildren();
    const juce::String currentId = mEditPreset != nullptr ? mEditPreset->getId() : juce::String();
    int currentRow = -1;
    // Drawing a cover is what a rebuild costs: with thousands of projects
    // each picture is drawn once, not once per project and rebuild.
    std::map<const juce::ImagePixelData*, DrawnCover> drawn;
    // Looks in this rebuild's covers, then in those of the last one, and draws only when both
    // miss. The key is the address of the pixel data. The entry also keeps the picture itself, so
    // that address cannot be reused by another image while the entry lives. Invalid pictures have
    // a null key and share one blank cover.
    auto plainCover = [&] (const juce::Image& picture) {
        const auto* key = picture.getPixelData();
        if (const auto found = drawn.find (key); found != drawn.end())
            return found->second.cover;
        const auto before = mDrawnCovers.find (key);
        const auto entry = before != mDrawnCovers.end() ? before->second
                                                        : DrawnCover { picture, makeCoverImage (picture, false) };
        drawn.emplace (key, entry);
        return entry.cover;
    };
    for (int row = 0; row < mProjectPresetIndexes.size(); ++row)
    {
        auto* preset = dynamic_cast<QMXPreset*> (mListing->getResult (mProjectPresetIndexes[row]));
        if (preset == nullptr)
            continue;
        // An empty id matches nothing, so without a current project no cover is framed.
        const bool current = currentId.isNotEmpty() && preset->getId() == currentId;
        if (current && currentRow < 0)
            currentRow = row;
        const auto picture = pictureOf (mGui, preset, false);
        mCovers.push_back ({ current ? makeCoverImage (picture, true) : plainCover (picture),
                             preset->getAttribute ("PresetAuthor"), preset->getName(), false });
    }
    // Pictures no project shows any more are let go.
    mDrawnCovers.swap (drawn);
    // When the current project has no row, the selected row's cover goes to the front instead, to
    // keep the cover flow and the list in step.
    if (currentRow < 0)
    {
        const int selected = mProjectList->getSelectedRow();
        if (juce::isPositiveAndBelow (selected, (int) mCovers.size()))
            mFrontCover = selected;
    }
    else
    {
        if (currentRow < (int) mCovers.size())
            mCovers[(size_t) currentRow].loaded = true;
        // An ordinary rebuild passes false and leaves the covers where the user scrolled them,
        // although the loaded mark is still set.
        if (scroll)
            mFrontCover = currentRow;
    }
    fillCoverFlow();
}

void QMXLibraryAllView::fillCoverFlow()
{
    const juce::ScopedLock hold (mViewLock);
    // A hidden panel keeps no covers; it is filled again when shown.
    if (! mCoverFlow->isVisible())
        return;
    auto& flow = *mCoverFlow;
    // Read before the covers are cleared, because the target belongs to the covers that go next.
    const int keptTarget = flow.getCoverView().getTarget();
    flow.clearCovers();
    // Stays -1 when no cover is marked as loaded, and is passed on as that. The first mark wins.
    int loaded = -1;
    for (size_t i = 0; i < mCovers.size(); ++i)
    {
        flow.addCover (mCovers[i].author, mCovers[i].name, mCovers[i].image);
        if (mCovers[i].loaded && loaded < 0)
            loaded = (int) i;
    }
    flow.setLoadedIndex (loaded);
    // With no covers there is no index to select, so the call is skipped.
    if (! mCovers.empty())
        flow.selectIndex (mFrontCover >= 0 ? mFrontCover : keptTarget);
}

void QMXLibraryAllView::selectCurrentProjectRow()
{
    const juce::ScopedLock hold (mViewLock);
    if (mEditPreset == nullptr)
        return;
    const int row = findRowOfProject (mEditPreset->getId());
    // A current project without a row, such as the default project, leaves the selection and the
    // browsed project as they were.
    if (row < 0)
        return;
    if (row < (int) mCovers.size())
    {
        // Marks are cleared across the covers first, so at most one carries the loaded mark.
        for (auto& cover : mCovers)
            cover.loaded = false;
        mCovers[(size_t) row].loaded = true;
        mFrontCover = row;
        // The panel is updated in place only while it holds as many covers as the view. Otherwise
        // it waits for the next fill, which uses mFrontCover and the marks set above.
        if (mCoverFlow->isVisible() && mCoverFlow->getCoverView().getCount() == (int) mCovers.size())
        {
            mCoverFlow->setLoadedIndex (row);
            mCoverFlow->selectIndex (row);
        }
    }
    mProjectList->setCurrentRow (row);
    // A JUCE list box ignores the selection of a row that is already selected. Deselecting first
    // makes it count as a change, so rowSelected() refreshes the browsing half.
    mProjectList->deselectAllRows();
    mProjectList->selectRow (row);
    // A row of 0 or more from findRowOfProject() proves that there is a listing and that the row
    // lies inside the index array, so neither is checked again.
    mBrowsePreset = mListing->getResult (mProjectPresetIndexes[row]);
}

void QMXLibraryAllView::selectFirstProject()
{
    if (mProjectList->getNumRows() > 0)
        mProjectList->selectRow (0, true, true);
}

void QMXLibraryAllView::selectListRow (QMXLibraryList& list, int row)
{
    // The row comes from a parameter value, so one beyond the list is ignored instead of being
    // clamped to a wrong row.
    if (! juce::isPositiveAndBelow (row, list.getNumRows()))
        return;
    list.selectRow (row, false, true);
}

//==============================================================================
void QMXLibraryAllView::rowSelected (int row, const juce::String& description)
{
    // Until a project list has been built, selections have nothing to refer to, and the callbacks
    // made during setup end here.
    if (mProjectNames.isEmpty())
        return;
    if (description == LibraryDrag::editPatterns || description == LibraryDrag::patterns)
    {
        // A pattern row means nothing without its bank, so a missing bank becomes the first one in
        // both halves. Selecting it leads back into this method with the bank's description.
        if (mEditBankList->getSelectedRow() < 0)
        {
            mEditBankList->selectRow (0);
            mEditBank = 0;
        }
        if (mBankList->getSelectedRow() < 0)
            mBankList->selectRow (0);
    }
    else if (description == LibraryDrag::bank || description == LibraryDrag::editBank)
    {
        const bool current = description == LibraryDrag::editBank;
        // The new bank changes the sixteen names. They are handed over at once because both halves
        // share the array.
        rebuildPatternNames (current);
        if (current)
        {
            mEditPatternList->setRowNames (mPatternNames);
            // mEditBank follows the list's selection; drops, drags and renders use it as their
            // bank.
            mEditBank = mEditBankList->getSelectedRow();
        }
        else
        {
            mPatternList->setRowNames (mPatternNames);
        }
    }
    else if (description == LibraryDrag::project)
    {
        // A row outside the array, as after a deselection, clears the browsed project.
        // showDisplayedKit() then returns without touching the labels.
        mBrowsePreset = juce::isPositiveAndBelow (row, mProjectPresetIndexes.size()) && mListing != nullptr
                            ? mListing->getResult (mProjectPresetIndexes[row])
                            : nullptr;
        showDisplayedKit();
        if (mBrowsePreset != nullptr)
            mDeleteButton->setEnabled (isUser (mBrowsePreset));
        if (juce::isPositiveAndBelow (row, (int) mCovers.size()))
        {
            mFrontCover = row;
            // Moving the cover flow only when its target differs breaks the circle: a pressed
            // cover selects the row, and that row would otherwise select the cover again.
            if (mCoverFlow != nullptr && mCoverFlow->isVisible() && mCoverFlow->getCoverView().getTarget() != row)
                mCoverFlow->selectIndex (row);
        }
    }
}

void QMXLibraryAllView::refreshKitIcons()
{
    // The pictures are read from the icons folder: only for a page someone
    // can see (a missing folder is told once the page is opened).
    if (! isVisible())
    {
        mKitIconsStale = true;
        return;
    }
    mKitIconsStale = false;
    // With no project browsed the lower icons show the current one.
    auto* browsed = browseProject() != nullptr ? browseProject() : editProject();
    auto* edited = editProject();
    for (int pad = 0; pad < allView::kPads; ++pad)
    {
        auto& browseIcon = *mBrowseIcons[(size_t) pad];
        browseIcon.setPreset (browsed);
        const int browseType = browsed != nullptr ? browsed->getInstrumentAttribute (pad, "Drum").getIntValue() : 0;
        // A pad without a drum type shows the icon of its own number counted from 1, so pad 3
        // falls back to icon 4.
        browseIcon.setSmallIcon (browseType == 0 ? pad + 1 : browseType, 1.0f);
        if (edited == nullptr)
            continue;
        // A pad without a name keeps none: its name line shows the project's
        // name, and looking at a project never changes what it stores.
        auto& editIcon = *mEditIcons[(size_t) pad];
        editIcon.setPreset (edited);
        // The edit half takes the type from the live parameters, while the browsing half above
        // reads it from the stored project.
        const int editType = intParameter (kFirstDrumType + pad);
        editIcon.setSmallIcon (editType == 0 ? pad + 1 : editType, 1.0f);
    }
}

void QMXLibraryAllView::showDisplayedKit()
{
    auto* preset = browseProject();
    if (preset == nullptr)
        return;
    refreshKitIcons();
    // A project without a kit name shows its own name, as showProjectAttributes() does for the
    // edit half.
    auto kit = preset->getAttribute ("Kit");
    if (kit.isEmpty())
        kit = preset->getName();
    mBrowseKitTitle->setTexts (kit + " Kit | ", getBrowseKitGeneratorSummary(), {});
    showBrowseInstrumentName();
}

// Makes a project the current one of the page. Pointer, instrument name, icons and save button are
// refreshed at each call; the rendered files, lists and selections are reset only when the id has
// changed.
void QMXLibraryAllView::setDisplayedKit (KorvanePreset* project)
{
    if (project == nullptr)
        return;
    const juce::ScopedLock hold (mViewLock);
    // Compares with the id kept from the last call instead of asking the previous object, which
    // need not be read here. A new object with the same id counts as the same project.
    const bool same = mEditPreset != nullptr && project->getId() == mEditPresetId;
    mEditPreset = project;
    mEditPresetId = project->getId();
    showEditInstrumentName();

    // Drops the browsed project when the listing has another object, or none, under its id, so the
    // browsing half does not go on with one the library no longer gives out.
    if (mBrowsePreset != nullptr && mBrowsePreset != mEditPreset && mListing != nullptr
        && mListing->findById (mBrowsePreset->getId()) != mBrowsePreset)
        mBrowsePreset = nullptr;
    refreshKitIcons();
    // In sound-designer mode the button is left as it is; otherwise saving in place is open to
    // user projects only.
    if (parameter (kSoundDesignerMode) == 0.0f)
        mSaveButton->setEnabled (isUser (project));

    if (same)
        return;
    // The keys hold only bank and pattern, not the project. Kept across a change, a render of the
    // old project would be dragged out as a pattern of the new one.
    mRenderedPatternFiles.clear();
    mRenderedBankFiles.clear();
    for (int i = 0; i < allView::kPatterns; ++i)
        mEditPatternList->setRowMarker (i, false);
    for (int i = 0; i < allView::kBanks; ++i)
        mEditBankList->setRowMarker (i, false);
    mEditPatternList->repaint();
    mEditBankList->repaint();
    rebuildPatternNames (true);
    mEditPatternList->setRowNames (mPatternNames);
    // The listing is told to renew itself before the rows are built from it; the row of the
    // current project is looked up after that.
    if (mListing != nullptr)
        mListing->invalidate();
    refreshProjectList();
    selectCurrentProjectRow();
    // With nothing browsed the lower half starts on the current project. The default project is
    // excepted, as it has no row in the list.
    if (mBrowsePreset == nullptr && ! isDefaultProject (mEditPreset))
        mBrowsePreset = mEditPreset;
    // A new project starts at its first bank and pattern, which also brings mEditBank into line
    // through rowSelected().
    mEditBankList->selectRow (0);
    mEditPatternList->selectRow (0);
    showProjectAttributes();
}

// Copies the current project's attributes into the controls. Texts and states are set without
// notification, because a notification would come back through labelTextChanged() or
// comboBoxChanged() and write to the project just being shown.
void QMXLibraryAllView::showProjectAttributes()
{
    const juce::ScopedLock hold (mViewLock);
    auto* preset = editProject();
    if (preset == nullptr)
        return;
    const bool designer = parameter (kSoundDesignerMode) != 0.0f;
    const bool user = isUser (preset);
    mProjectNameLabel->setText (preset->getName(), juce::dontSendNotification);
    auto kit = preset->getAttribute ("Kit");
    if (kit.isEmpty())
        kit = preset->getName();
    setEditKitTitle (kit);
    mEditKitNameLabel->setText (kit, juce::dontSendNotification);
    // The kit name is locked for factory projects alone, whereas author and style below ask for a
    // user project. One marked as neither keeps an editable kit name but fixed author and style.
    mEditKitNameLabel->setEnabled (preset->getAttribute (KorvanePreset::kFactUser) != "Factory");
    showBrowseInstrumentName();
    mAuthorLabel->setText (preset->getAttribute ("PresetAuthor"), juce::dontSendNotification);
    if (! designer)
        mAuthorLabel->setEnabled (user);
    // The picture is read only for a visible page; visibilityChanged() fetches it later otherwise.
    if (isVisible())
        mProjectPicture = pictureOf (mGui, preset, false);
    mFactoryTagToggle->setToggleState (preset->getAttribute (KorvanePreset::kFactUser) == "Factory",
                                       juce::dontSendNotification);
    mEditionTagToggle->setToggleState (preset->getAttribute ("TavikByGenreVersion") == "QRN", juce::dontSendNotification);
    const auto style = preset->getAttribute ("Style");
    if (style.isNotEmpty())
    {
        // The search stops at the first match. A style missing from the list leaves the id at 0,
        // which deselects the combo box.
        int id = 0;
        for (int i = 0; i < mStyleCombo.getNumItems() && id == 0; ++i)
            if (mStyleCombo.getItemText (i) == style)
                id = mStyleCombo.getItemId (i);
        mStyleCombo.setSelectedId (id, juce::dontSendNotification);
    }
    if (! designer)
        mStyleCombo.setEnabled (user);
    // The name, class or picture shown in the rows may be what has changed, so the list is rebuilt
    // too, or marked stale while hidden.
    refreshProjectList();
    repaint();
}

//==============================================================================
void QMXLibraryAllView::projectChanged (Change change, int, int, KorvanePreset*)
{
    // Everything here is the message thread's: the library and the current
    // project change only there.
    if (mListing == nullptr)
        return;
    auto* current = mGui != nullptr ? mGui->getCurrentProject() : nullptr;
    // If the page already shows the current project, its attributes are enough. Another object
    // means a new current project and takes the full path through setDisplayedKit(). With no
    // current project the page stays as it is.
    auto follow = [this, current] {
        if (current == mEditPreset)
            showProjectAttributes();
        else if (current != nullptr)
            setDisplayedKit (current);
    };
    switch (change)
    {
        case projectLoaded:
            // A load renews the listing before anything is shown from it; the changes below show
            // what the listing already holds.
            mListing->invalidate();
            follow();
            break;
        case projectRenamed:
        case projectAttributesChanged:
        case projectsAdded:
        case projectRemoved:
        case projectModifiedChanged:
        case projectSaved:
        case instrumentsChanged:
            follow();
            break;
        // A change of sorting or filter does not touch the current project, but
        // showProjectAttributes() ends in a list refresh, which applies the new order.
        case listSortChanged:
        case listFilterChanged:
        case listDisplayModeChanged:
            showProjectAttributes();
            break;
        default:
            break;
    }
}

void QMXLibraryAllView::coverFlowReady()
{
    // Set before the rebuild, since rebuildCovers() does nothing without it. The list is built
    // directly, not through refreshProjectList(), so the covers are ready even if the page is
    // hidden.
    mCoverFlowReady = true;
    rebuildProjectList();
    selectCurrentProjectRow();
}

void QMXLibraryAllView::coverFlowProjectChosen()
{
    // Load takes the project under the target cover, whatever row the list had.
    const int target = mCoverFlow->getCoverView().getTarget();
    if (mCoverFlow->getCoverView().getCount() > 0 && juce::isPositiveAndBelow (target, mProjectList->getNumRows())
        && mProjectList->getSelectedRow() != target)
        mProjectList->selectRow (target);
    // By now the selected row is the target cover's, and the ordinary project load reads its index
    // from that row.
    projectDropped();
}

void QMXLibraryAllView::coverFlowUnavailable()
{
    // The note's text doubles as the "already told" flag: it is empty until the first report and
    // never cleared.
    const bool first = mCoverFlowNote.isEmpty();
    mCoverFlowUnavailable = true;
    mCoverFlowButton->setEnabled (false);
    mCoverFlowButton->setTooltip (CoverFlowContext::kUnavailableText);
    // The unavailable flag is set beforehand, so later requests for the cover flow also end in
    // edit mode.
    setCoverFlowMode (false);
    if (! first)
        return;
    // Told once, over the edit panel, for a few seconds.
    mCoverFlowNote = CoverFlowContext::kUnavailableText;
    mRenderAlert->setText (mCoverFlowNote);
    // The timer runs before the bounds are set, because layoutChildren() chooses the wide bounds
    // by asking whether this timer is running.
    startTimer (kCoverFlowNoteTimer, kCoverFlowNoteMs);
    mRenderAlert->setBounds (kNoteBounds);
    mRenderAlert->setVisible (true);
}

void QMXLibraryAllView::hideCoverFlowNote()
{
    stopTimer (kCoverFlowNoteTimer);
    // The alert may have been given the render hint meanwhile. Another text is not the note's to
    // hide, so only the timer is stopped then.
    if (mRenderAlert->getText() != mCoverFlowNote)
        return;
    mRenderAlert->setVisible (false);
    mRenderAlert->setBounds (kAlertBounds);
}

void QMXLibraryAllView::coverClicked (int index, bool load)
{
    // One press selects the row and thereby shows the project in the browsing half; a double click
    // goes on to load it.
    if (juce::isPositiveAndBelow (index, mProjectList->getNumRows()))
        mProjectList->selectRow (index);
    if (load && mProjectList->getSelectedRow() >= 0)
    {
        startHighlight (2);
        requestProjectLoad();
    }
}

//==============================================================================
bool QMXLibraryAllView::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    const int rows = mProjectList->getNumRows();
    if (rows == 0)
        return false;
    const int selected = mProjectList->getSelectedRow();
    // Clamps to the list, so moving up from the first row or down from the last stays there.
    // Returning true marks the key as used.
    const auto move = [this, rows] (int row) {
        row = juce::jlimit (0, rows - 1, row);
        mProjectList->selectRow (row);
        mProjectList->scrollToEnsureRowIsOnscreen (row);
        return true;
    };
    // With nothing selected, both Up and Down begin at the first row.
    if (key.isKeyCode (juce::KeyPress::upKey))
        return move (selected < 0 ? 0 : selected - 1);
    if (key.isKeyCode (juce::KeyPress::downKey))
        return move (selected < 0 ? 0 : selected + 1);
    if (key.isKeyCode (juce::KeyPress::homeKey))
        return move (0);
    if (key.isKeyCode (juce::KeyPress::endKey))
        return move (rows - 1);
    // A key that types nothing (Return, a function key) is left to others.
    const auto typed = key.getTextCharacter();
    if (typed < 32 || typed == 127)
        return false;
    // Folds only A to Z, so Q (81) becomes q (113) and either case finds the same name; other
    // letters must match exactly.
    const auto fold = [] (juce::juce_wchar c) { return c >= 'A' && c <= 'Z' ? (juce::juce_wchar) (c + 32) : c; };
    // The search starts at the top each time, so pressing the same letter again stays on the first
    // match instead of moving to the next.
    for (int row = 0; row < mProjectNames.size(); ++row)
    {
        const auto& name = mProjectNames[row];
        if (name.isNotEmpty() && fold (name[0]) == fold (typed))
            return move (row);
    }
    return false;
}

//==============================================================================
void QMXLibraryAllView::buttonClicked (juce::Button* button)
{
    if (button == mExportButton.get())
    {
        const bool user = isUser (mEditPreset);
        // The pattern items need a bank and a pattern, since together they name what is exported.
        const bool rows = mEditBankList->getSelectedRow() >= 0 && mEditPatternList->getSelectedRow() >= 0;
        const int format = intParameter (kDragFormat);
        juce::PopupMenu menu;
        // A factory project cannot be exported; the item stays in the menu, greyed, with the
        // reason in its text.
        menu.addItem (1, juce::String ("Project") + (user ? "" : " (Factory project cannot be exported)"), user);
        menu.addItem (2, "Selected Pattern as Midi File", rows);
        menu.addItem (3, "Selected Pattern as Audio File", rows);
        menu.addSeparator();
        // The tick shows the current drag format, 1 for MIDI and 0 for audio. Items 4 and 5 only
        // set that parameter; dragPatternOut() and dragBankOut() read it at the next drag.
        menu.addItem (4, "Pattern Drag&Drop mode to midi file", true, format == 1);
        menu.addItem (5, "Pattern Drag&Drop mode to audio file", true, format == 0);
        switch (QMXDialogs::get().runMenu (menu))
        {
            case 1:
                if (auto* services = mGui != nullptr ? mGui->getProjectServices() : nullptr; user && services != nullptr)
                    services->chooseAndExportCurrentProject (&mProgress);
                break;
            case 2: exportPatternAsMidiFile(); break;
            case 3: exportPatternAsAudioFile(); break;
            case 4:
                if (mGui != nullptr)
                    mGui->setParameter (2, kDragFormat, 1.0f, true, false, false);
                break;
            case 5:
                if (mGui != nullptr)
                    mGui->setParameter (2, kDragFormat, 0.0f, true, false, false);
                break;
            default: break;
        }
        return;
    }
    if (button == mImportButton.get())
    {
        juce::PopupMenu menu;
        menu.addItem (1, "Midi File");
        menu.addItem (2, "Rex File");
        const int chosen = QMXDialogs::get().runMenu (menu);
        // Both items open the same file dialog. What is imported depends on the extension of the
        // file chosen, not on the item.
        if (chosen == 1 || chosen == 2)
            importMidiOrRexFile();
        return;
    }
    if (button == mPictureButton.get())
    {
        chooseProjectPicture();
        return;
    }
    if (button == mSaveButton.get())
    {
        if (auto* services = mGui != nullptr ? mGui->getProjectServices() : nullptr)
            services->saveCurrentProjectInPlace();
        return;
    }
    if (button == mSaveAsButton.get())
    {
        auto* services = mGui != nullptr ? mGui->getProjectServices() : nullptr;
        if (services == nullptr || services->getCurrentProject() == nullptr)
            return;
        mSaveAsPanel->setBounds (20, 25, 180, 120);
        // The proposed name is made unique first, so accepting it unchanged does not meet an
        // existing project.
        mSaveAsPanel->setProposedName (services->makeUniqueProjectName (services->getCurrentProjectName()), true);
        mSaveAsPanel->setVisible (true);
        mSaveAsPanel->toFront (true);
        return;
    }
    if (button == mNewButton.get())
    {
        if (auto* services = mGui != nullptr ? mGui->getProjectServices() : nullptr)
            services->newProject();
        return;
    }
    if (button == mDeleteButton.get())
    {
        auto* preset = browseProject();
        // The button may still look enabled from an earlier row, so the class is tested again when
        // it is pressed.
        if (preset == nullptr || ! isUser (preset))
            return;
        // The panel gets its project before it is shown; this call also resets the samples choice
        // and offers it only if the project uses packed samples.
        mDeletePanel->setProjectToDelete (preset->getId(), preset->getName(), preset->usesPackedSamples());
        mDeletePanel->setVisible (true);
        mDeletePanel->toFront (true);
        return;
    }
    if (button == mBundleImportButton.get())
    {
        if (auto* services = mGui != nullptr ? mGui->getProjectServices() : nullptr)
            services->chooseAndImportBundles (&mProgress);
        return;
    }
    if (button == mUserToggle.get() || button == mFactoryToggle.get())
    {
        refreshProjectList();
        return;
    }
    if (button == mCoverFlowButton.get())
    {
        setCoverFlowMode (true);
        return;
    }
    if (button == mFactoryTagToggle.get() || button == mEditionTagToggle.get())
    {
        auto* services = mGui != nullptr ? mGui->getProjectServices() : nullptr;
        // The mode is asked again at the click, as the boxes keep the visibility they got when the
        // page was built.
        if (parameter (kSoundDesignerMode) == 0.0f || mListing == nullptr || services == nullptr
            || mEditPreset == nullptr)
            return;
        const bool on = button->getToggleState();
        if (button == mFactoryTagToggle.get())
            services->setProjectFactory (*mEditPreset, on);
        else
            services->setProjectEditionTag (*mEditPreset, on);
        return;
    }
    // A radio group also reports the button it switches off, so only a pad that is now on sets the
    // new selection.
    for (int i = 0; i < allView::kPads; ++i)
    {
        if (button == mBrowsePadButtons[(size_t) i].get() && button->getToggleState())
        {
            mBrowsePad = i;
            showBrowseInstrumentName();
            return;
        }
        if (button == mEditPadButtons[(size_t) i].get() && button->getToggleState())
        {
            mEditPad = i;
            showEditInstrumentName();
            return;
        }
    }
}

//==============================================================================
juce::File QMXLibraryAllView::makeRenderTarget (const juce::String& projectName, int bank, int pattern) const
{
    // Without services the folder is an empty file, and so is the result; the callers that render
    // into it then start nothing. The name ends in bank letter and pattern number, _B5 for bank 1,
    // pattern 4, or in _B_1to16 when pattern is -1 for a whole bank.
    auto* services = mGui != nullptr ? mGui->getProjectServices() : nullptr;
    const auto folder = services != nullptr ? services->getFolders().getTempFolder() : juce::File();
    if (folder == juce::File())
        return {};
    // The project's name is the user's text: one file name part, never a path.
    const auto base = presetPathComponent (projectName) + "_" + allView::bankLetter (bank)
                      + (pattern < 0 ? juce::String ("_1to16") : juce::String (pattern + 1));
    const auto target = folder.getChildFile (base + ".wav");
    // A taken name gets a number instead of being overwritten, because an earlier render may still
    // be in use by whoever it was dragged to.
    return target.exists() ? folder.getNonexistentChildFile (base, ".wav", false) : target;
}

void QMXLibraryAllView::sendExport (const juce::StringArray& files, int bank, int pattern, int drag)
{
    if (mGui == nullptr)
        return;
    // The three ints are bank, pattern and whether a drag started the export. A pattern of -1
    // stands for the whole bank, and -1 for both calls the running render off, as
    // finishPatternRender() does.
    auto* message = new KWGuiMessageWithMultipleFilename (3, 0, files);
    message->mInts[0] = bank;
    message->mInts[1] = pattern;
    message->mInts[2] = drag;
    mGui->sendGuiMessage (kAudioExport, message, true);
}

void QMXLibraryAllView::dragPatternOut (int row)
{
    // State of the last drag is cleared before the checks, so a drag that ends in an early return
    // offers no files from the one before.
    mDragFiles.clear();
    mDragHandedOut = false;
    mDragOutActive = false;
    const int format = intParameter (kDragFormat);
    if (mEditBank == -1 || row == -1)
        return;
    if (format == 1)
    {
        auto* services = mGui != nullptr ? mGui->getProjectServices() : nullptr;
        if (services == nullptr || mDataAccessor == nullptr)
            return;
        // MIDI export is finished when the call returns, so the file can be checked and offered
        // within the same drag.
        KWGuiMidiFileHost host (*mGui);
        const auto file =
            services->getMidiFiles().exportPattern (host, mDataAccessor, {}, editProjectName(), mEditBank, row, nullptr);
        if (file != juce::File() && file.existsAsFile())
        {
            mDragFiles.add (file.getFullPathName());
            // A MIDI file is written anew for each drag and not remembered, so the receiver may
            // move it. Rendered audio is kept for later drags and must stay in place.
            mDragFilesMovable = true;
            mDragOutActive = true;
        }
        return;
    }
    if (format != 0 || mEditPreset == nullptr)
        return;
    // A finished render is offered again only if the pattern is unchanged since and the file is
    // still on disk. Without pattern memory nobody can tell, so the pattern counts as modified.
    const int key = mEditBank * 16 + row;
    const auto rendered = getRenderedPatternFile (key);
    const bool modified = mDataAccessor == nullptr || mDataAccessor->isPatternModified (mEditBank, row);
    // A file the desktop took away since is rendered again.
    if (rendered.isNotEmpty() && ! modified && juce::File (rendered).existsAsFile())
    {
        mDragFiles.add (rendered);
        mDragFilesMovable = false;
        mDragOutActive = true;
        return;
    }
    // Only one render is followed at a time, because mExportFiles and the pending numbers have
    // room for a single one.
    if (mPendingPatternExport != -1 || mPendingBankExport != -1)
        return;
    const auto target = makeRenderTarget (editProjectName(), mEditBank, row);
    if (target == juce::File())
        return;
    // Marks the render as started by a drag: finishPatternRender() may then call it off, and
    // parameterChanged() posts no progress for it, since the hint is on screen instead.
    mDragExport = true;
    mExportFiles.clear();
    mExportFiles.add (target.getFullPathName());
    // Set before the request goes out, because parameterChanged() ignores export states while
    // nothing is pending.
    mPendingPatternExport = key;
    sendExport (mExportFiles, mEditBank, row, 1);
    // The exporter writes beside the target and puts the file in place only
    // once complete: whoever takes the path before gets no file, never half of one.
    mDragFiles.add (target.getFullPathName());
    mDragFilesMovable = false;
    mDragOutActive = true;
    showRenderHint (true);
}

void QMXLibraryAllView::dragBankOut (int row)
{
    mDragFiles.clear();
    mDragHandedOut = false;
    mDragOutActive = false;
    if (row == -1)
        return;
    const int format = intParameter (kDragFormat);
    if (format == 1)
    {
        auto* services = mGui != nullptr ? mGui->getProjectServices() : nullptr;
        if (services == nullptr || mDataAccessor == nullptr)
            return;
        KWGuiMidiFileHost host (*mGui);
        // A bank becomes up to sixteen MIDI files, one per pattern. Patterns that yield no file
        // are left out, and the drag is active only if at least one remains.
        for (int pattern = 0; pattern < allView::kPatterns; ++pattern)
        {
            const auto file = services->getMidiFiles().exportPattern (host, mDataAccessor, {}, editProjectName(), row,
                                                                      pattern, nullptr);
            if (file != juce::File() && file.existsAsFile())
                mDragFiles.add (file.getFullPathName());
        }
        mDragFilesMovable = true;
        mDragOutActive = ! mDragFiles.isEmpty();
        return;
    }
    if (format != 0)
        return;
    // In audio format a bank can be dragged only if it was rendered before; the drag itself starts
    // no render. bankMenuRequested() is what makes the file.
    const auto rendered = getRenderedBankFile (row);
    if (rendered.isNotEmpty() && juce::File (rendered).existsAsFile())
    {
        mDragFiles.add (rendered);
        mDragFilesMovable = false;
        mDragOutActive = true;
    }
}

bool QMXLibraryAllView::shouldDropFilesWhenDraggedExternally (const SourceDetails& details, juce::StringArray& files,
                                                              bool& canMoveFiles)
{
    auto* source = details.sourceComponent.get();
    // The view hands out files only for drags begun in the two edit lists and prepared above. A
    // browsed project dragged to the desktop gives none.
    if (! mDragOutActive || mDragFiles.isEmpty() || (source != mEditPatternList.get() && source != mEditBankList.get()))
        return false;
    files = mDragFiles;
    canMoveFiles = mDragFilesMovable;
    // Remembered for dragOperationEnded(), which must not stop a render whose path is already with
    // another program.
    mDragHandedOut = true;
    return true;
}

void QMXLibraryAllView::dragOperationEnded (const SourceDetails&)
{
    if (! mDragOutActive)
        return;
    mDragOutActive = false;
    // Handed to the desktop, the render goes on: the file appears there
    // complete, and is kept for the next drag. Dropped inside the window
    // before it finished, nobody waits for it.
    if (! mDragHandedOut)
        finishPatternRender (true);
    showRenderHint (false);
}

void QMXLibraryAllView::finishPatternRender (bool dragEnded)
{
    // Only a render begun by a drag is called off. One asked for in the menu goes on, whatever
    // drags end meanwhile.
    if (! dragEnded || ! mDragExport || mPendingPatternExport == -1)
        return;
    sendExport (mExportFiles, -1, -1, 0);
    // With the number cleared, a late export state for the stopped render is ignored and the next
    // render may begin.
    mPendingPatternExport = -1;
    mExportFiles.clear();
}

void QMXLibraryAllView::patternsMenuRequested()
{
    const int row = mEditPatternList->getSelectedRow();
    if (! isAudioDragFormat() || mPendingPatternExport != -1 || mEditBank == -1 || row < 0 || mEditPreset == nullptr)
        return;
    juce::PopupMenu menu;
    menu.addItem (1, "Render Audio");
    if (QMXDialogs::get().runMenu (menu) != 1)
        return;
    const auto target = makeRenderTarget (editProjectName(), mEditBank, row);
    if (target == juce::File())
        return;
    // Not a drag render, so parameterChanged() posts its progress and dragOperationEnded() leaves
    // it alone.
    mDragExport = false;
    mPendingPatternExport = mEditBank * 16 + row;
    mExportFiles.clear();
    mExportFiles.add (target.getFullPathName());
    sendExport (mExportFiles, mEditBank, row, 0);
}

void QMXLibraryAllView::bankMenuRequested()
{
    const int row = mEditPatternList->getSelectedRow();
    const int bank = mEditBankList->getSelectedRow();
    if (! isAudioDragFormat() || mPendingPatternExport != -1 || mEditBank == -1 || row < 0 || mEditPreset == nullptr
        || bank < 0)
        return;
    juce::PopupMenu menu;
    menu.addItem (1, "Render Audio");
    if (QMXDialogs::get().runMenu (menu) != 1)
        return;
    // The bank rendered is the one selected, and its file is named after it.
    const auto target = makeRenderTarget (editProjectName(), bank, -1);
    if (target == juce::File())
        return;
    mDragExport = false;
    // The bank has its own pending number, with the pattern number left at -1. parameterChanged()
    // uses that to tell which kind has finished.
    mPendingBankExport = bank;
    mExportFiles.clear();
    mExportFiles.add (target.getFullPathName());
    sendExport (mExportFiles, bank, -1, 0);
}

// Receives the engine's state: the current bank and pattern move the edit lists, and the export
// state drives the pending render, where 1 is finished, -1 is failed or stopped, and other values
// are progress.
void QMXLibraryAllView::parameterChanged (int parameterId, float value)
{
    if (parameterId == kCurrentPattern)
    {
        selectListRow (*mEditPatternList, (int) value);
        return;
    }
    if (parameterId == kCurrentBank)
    {
        selectListRow (*mEditBankList, (int) value);
        return;
    }
    if (parameterId != kExportState)
        return;
    // Exports saved through the file dialog set no pending number, so their states end here: no
    // row marker, no kept file.
    if (mPendingPatternExport == -1 && mPendingBankExport == -1)
        return;
    if (value == 1.0f)
    {
        // The path is taken before mExportFiles is cleared below.
        const auto file = mExportFiles[0];
        if (mPendingPatternExport == -1)
        {
            mRenderedBankFiles[mPendingBankExport] = file;
            mEditBankList->setRowMarker (mPendingBankExport, true);
        }
        else
        {
            mRenderedPatternFiles[mPendingPatternExport] = file;
            // Splits the key again: 37 gives bank 2 and pattern 5.
            const int bank = mPendingPatternExport / 16, pattern = mPendingPatternExport % 16;
            // Clearing the modified flag is what lets dragPatternOut() reuse this file; the next
            // edit of the pattern sets it apart from the render again.
            if (mDataAccessor != nullptr)
                writePatternMemory (mGui != nullptr ? mGui->getPatternMemoryWriter() : nullptr, *mDataAccessor,
                                    std::vector<PatternMemoryWriter::Piece> {
                                        [bank, pattern] (QMXPatternRecallInfoReader& memory) {
                                            memory.clearPatternModifiedFlag (bank, pattern);
                                        } },
                                    0);
        }
        mPendingPatternExport = -1;
        mPendingBankExport = -1;
        mExportFiles.clear();
        // The names do not change here; the call is needed for the row markers it sets from the
        // rendered files.
        rebuildPatternNames (true);
        mEditPatternList->setRowNames (mPatternNames);
        showRenderHint (false);
    }
    else if (value == -1.0f)
    {
        // A failed or stopped render ends here with no file: left pending,
        // every later render would be refused until the editor reopened.
        mPendingPatternExport = -1;
        mPendingBankExport = -1;
        mExportFiles.clear();
        showRenderHint (false);
    }
    // Runs for the end values as well as for progress, and 1 or -1 is what makes
    // handleGuiMessage() clear the status text.
    if (! mDragExport && mGui != nullptr)
    {
        auto* message = new KWGuiMessageWithMultipleString (0, 1, juce::StringArray (kExportingText));
        message->mFloats[0] = value;
        mGui->sendGuiMessage (kProgressMessage, message, false);
    }
}

void QMXLibraryAllView::handleGuiMessage (int messageId, KWGuiMessage* message)
{
    auto* strings = dynamic_cast<KWGuiMessageWithMultipleString*> (message);
    if (strings == nullptr)
        return;
    if (messageId == kProgressMessage)
    {
        if (strings->mNumFloats < 1 || strings->mFloats == nullptr)
            return;
        mExportProgress = strings->mFloats[0];
        // Titles are cut to 20 characters for the narrow label. Both -1 and 1 or more clear the
        // text, and paint() hides the bar by the same limits.
        if (mExportProgress != -1.0f && mExportProgress < 1.0f)
            mExportStatusLabel->setText (strings->mStrings[0].substring (0, 20), juce::dontSendNotification);
        else
            mExportStatusLabel->setText ({}, juce::dontSendNotification);
        repaint();
        return;
    }
    if (messageId != kSelectByName || strings->mStrings.isEmpty() || mListing == nullptr)
        return;
    // The first row with this name wins. A project hidden by the toggles has no row and is not
    // found, and the selection then stays as it was.
    const auto& name = strings->mStrings[0];
    for (int row = 0; row < mProjectPresetIndexes.size(); ++row)
        if (auto* preset = mListing->getResult (mProjectPresetIndexes[row]);
            preset != nullptr && preset->getName() == name)
        {
            mProjectList->selectRow (row);
            mProjectList->scrollToEnsureRowIsOnscreen (row);
            break;
        }
    // The number of a pad may come along. Unlike the silent settings elsewhere, this one notifies,
    // because buttonClicked() has to store the pad and show its instrument.
    if (strings->mNumInts >= 1 && strings->mInts != nullptr && juce::isPositiveAndBelow (strings->mInts[0], allView::kPads))
        mBrowsePadButtons[(size_t) strings->mInts[0]]->setToggleState (true, juce::sendNotification);
}

//==============================================================================
void QMXLibraryAllView::exportPatternAsMidiFile()
{
    auto* services = mGui != nullptr ? mGui->getProjectServices() : nullptr;
    if (services == nullptr || mDataAccessor == nullptr)
        return;
    juce::File chosen;
    if (! QMXDialogs::get().chooseFileToSave ("Please select a midi file name and location to export the current pattern",
                                              juce::File (mLastImportFolder), {}, true, chosen))
        return;
    KWGuiMidiFileHost host (*mGui);
    juce::String problem;
    // An empty file means failure, with the reason in the text filled by the call. Bank and
    // pattern are passed as -1 here, while the drags name theirs.
    const auto written = services->getMidiFiles().exportPattern (host, mDataAccessor, chosen.getFullPathName(),
                                                                 editProjectName(), -1, -1, &problem);
    if (written == juce::File())
        showMessageBox (2, "Error", problem, {});
}

void QMXLibraryAllView::exportPatternAsAudioFile()
{
    const int row = mEditPatternList->getSelectedRow();
    if (mEditPreset == nullptr || mEditBank < 0 || row < 0)
        return;
    // The proposal borrows the name that a drag would use, so the dialog opens with project, bank
    // and pattern already in it.
    const auto proposed = makeRenderTarget (editProjectName(), mEditBank, row);
    juce::File chosen;
    if (! QMXDialogs::get().chooseFileToSave ("Please select a wav file name and location to export the current pattern",
                                              proposed, "*.wav", true, chosen))
        return;
    auto path = chosen.getFullPathName();
    if (! path.endsWith (".wav"))
        path += ".wav";
    // No pending number is set: the file belongs to the user, so it is not reused for later drags.
    sendExport (juce::StringArray (path), mEditBank, row, 0);
}

void QMXLibraryAllView::importMidiOrRexFile()
{
    juce::Array<juce::File> chosen;
    if (! QMXDialogs::get().chooseFilesToOpen ("Please select a midi or rex file (*.mid, *.rex, *.rx2, *.rcy)",
                                               juce::File (mLastImportFolder), "*.mid;*.rex;*.rx2;*.rcy", chosen)
        || chosen.isEmpty())
        return;
    const auto file = chosen.getFirst();
    // Remembered before the other checks, so the next dialog opens in this folder even when
    // nothing was imported.
    mLastImportFolder = file.getParentDirectory().getFullPathName();
    auto* services = mGui != nullptr ? mGui->getProjectServices() : nullptr;
    if (services == nullptr || mDataAccessor == nullptr)
        return;
    // Lower case makes ".MID" and ".mid" the same. An extension outside the four imports nothing.
    const auto extension = file.getFileExtension().toLowerCase();
    KWGuiMidiFileHost host (*mGui);
    if (extension == ".mid")
        services->getMidiFiles().importMidiFile (host, mDataAccessor, file.getFullPathName());
    else if (extension == ".rex" || extension == ".rx2" || extension == ".rcy")
        services->getMidiFiles().importRexFile (host, mDataAccessor, file.getFullPathName());
}

void QMXLibraryAllView::chooseProjectPicture()
{
    juce::Array<juce::File> chosen;
    if (! QMXDialogs::get().chooseFilesToOpen ("Please select an image file", {}, "*.png;*.bmp;*.jpg;*.gif", chosen)
        || chosen.isEmpty())
        return;
    pictureChosen (chosen.getFirst());
}

void QMXLibraryAllView::pictureChosen (const juce::File& file)
{
    auto* preset = editProject();
    // The content is tested before the name, so a file of another kind renamed to .png is refused
    // without being copied.
    if (preset == nullptr || ! file.existsAsFile() || ! allView::isPictureContent (file))
        return;
    // Only a picture's name is taken into the project's folder: a picture
    // named like the project's own file must not replace it.
    const auto extension = file.getFileExtension().toLowerCase();
    if (extension != ".png" && extension != ".jpg" && extension != ".jpeg" && extension != ".gif")
        return;
    const auto folder = preset->getFolder();
    // The picture keeps its file name inside the project's folder. If the chosen file already lies
    // there, target and source are equal and the copy is skipped.
    const auto target = folder.getChildFile (file.getFileName());
    // A picture of that name already there stays whole if the copy fails.
    if (const auto copied = target != file ? copyFileAtomically (file, target) : juce::Result::ok(); copied.failed())
    {
        showMessageBox (2, "Error",
                        "The picture could not be copied to:\n" + target.getFullPathName() + ":\n"
                            + copied.getErrorMessage(),
                        {});
        return;
    }
    // Only the name is stored, without the folder, so the entry still fits if the project's folder
    // moves. It is written after the copy succeeded, so a failed copy leaves the old entry.
    preset->setAttribute ("PresetAuthorImage", target.getFileName(), true);
    // Asks for a fresh read: a new picture may carry the same name as the old one.
    mProjectPicture = pictureOf (mGui, preset, true);
    repaint();
}

} // namespace KORVANE_TAVIK_LOWBREL
