/*
 * Builds the editor's toolbar and routes traffic between its children and the GUI interface.
 * Clicks open menus or leave as requests; parameters, kernel events, GUI messages and project
 * changes come back through listener callbacks, which set the button states silently so that no
 * answer turns into a new click. The project menus borrow a shared listing: they remember its
 * selection, list one class at a time, run the menu, then put the selection back, behind the load
 * request if one was sent. A timer lets the meters fall between level events.
 */
#include "gui/editor/QMXToolbar.h"

#include "gui/editor/QMXEditorComponent.h"
#include "gui/editor/QMXSaveAsPanel.h"
#include "gui/editor/QMXToolbarLayout.h"
#include "gui/editor/QMXToolbarPictures.h"
#include "gui/toolkit/KWGuiInterface.h"
#include "gui/toolkit/KWGuiMessage.h"
#include "gui/toolkit/QMXLookAndFeel.h"

#include "engine/bridge/KernelEvents.h"
#include "platform/QMXDialogs.h"
#include "plugin/EngineParameterIds.h"
#include "plugin/QMXProjectServices.h"

namespace KORVANE_TAVIK_LOWBREL
{

namespace toolbar_parts
{
namespace layout = toolbar_layout;
namespace pictures = toolbar_pictures;
using namespace toolbar_menu;

constexpr int kParamTempo = 1;
constexpr int kParamControllerOwner = 3215;
constexpr int kParamSoundDesignerMode = 3250;
constexpr int kParamCaptionMode = 3252;

constexpr int kMessageShowDrawer = 10;
constexpr int kMessageLibraryRequest = 15;
constexpr int kMessageMasterLevels = 38;
constexpr int kMessageLoadProgress = 40;

constexpr int kEventLedEcho = KernelEventCode::ledEcho;
constexpr int kEventLevels = KernelEventCode::meter;
constexpr int kEventClockBeat = KernelEventCode::clockBeat;
constexpr int kBeatLed = 49;
/** The master output's pair in the levels event. */
constexpr int kMasterPair = 20;

constexpr const char* kClassAttribute = "Fact_User";

constexpr int kSaveItem = 1, kSaveAsItem = 2;

// Moves the component but keeps the size it already has, whereas boundsAt also takes the width and
// height from the box.
void placeAt (juce::Component& c, const layout::Box& b, int dx = 0) { c.setTopLeftPosition (b.x + dx, b.y); }
void boundsAt (juce::Component& c, const layout::Box& b) { c.setBounds (b.x, b.y, b.w, b.h); }

std::unique_ptr<QMXSwitchButton> menuButton (KWGuiInterface* gui, EmbeddedPicture first)
{
    return std::make_unique<QMXSwitchButton> (gui, -1, pictures::switchPictures (first, pictures::kMenuButton));
}

/** The byte of a signed dB value: its low eight bits. */
int signedByte (int value) noexcept { return static_cast<int8_t> (value & 0xFF); }

bool isCurrent (const KorvanePreset* entry, const KorvanePreset* current)
{
    // Compares ids rather than pointers, so two objects standing for the same project still match.
    // With either one missing, nothing is ticked.
    return entry != nullptr && current != nullptr && entry->getId() == current->getId();
}
} // namespace toolbar_parts

using namespace toolbar_parts;
using toolbar_pictures::lookFont;
using toolbar_pictures::lookTextColour;

//==============================================================================
void QMXProjectMenus::remember()
{
    // Must run before the first listClass, which overwrites the selection that restore later puts
    // back.
    if (mListing != nullptr)
        mSaved = mListing->getSelection();
}

// Switches the shared listing to one class and returns its names. The listing stays switched, so
// getResult and isDefaultAt read this class by position until the next call; callers finish one
// class's menu items before they list the other.
juce::StringArray QMXProjectMenus::listClass (bool factory)
{
    if (mListing == nullptr)
        return {};
    // Only the class: a view's other filters would shorten the list the load
    // request's index is read in.
    mListing->selectOnly (kClassAttribute, factory ? "Factory" : "User");
    return mListing->getResultNames();
}

bool QMXProjectMenus::isDefaultAt (int index)
{
    return mListing != nullptr && mListing->getResult (index) != nullptr
           && mListing->getResult (index) == mListing->getDefaultPreset();
}

// Asks for the entry at `index` in the chosen class's list. The menus pass kind 1 and flag 0 for a
// project, and kind 2 and flag 1 for a factory kit picked under Empty Project.
void QMXProjectMenus::requestLoad (bool factory, int kind, int index, int flag)
{
    // The menu may have left the listing on the other class: the load menu lists the user projects
    // last, so a factory choice needs the factory list back before its index means anything.
    listClass (factory);
    if (mListing != nullptr)
        mListing->rebuild();
    if (mGui != nullptr)
    {
        auto* message = new KWGuiMessageWithListing (3, 0, nullptr);
        message->mInts[0] = kind;
        message->mInts[1] = index;
        message->mInts[2] = flag;
        mGui->sendGuiMessage (kMessageLibraryRequest, message, false);
    }
    restore (true);
}

void QMXProjectMenus::restore (bool afterRequest)
{
    if (mListing == nullptr)
        return;
    // No request is waiting to read the listing, so the saved selection can go back at once.
    if (! afterRequest)
    {
        mListing->restoreSelection (mSaved);
        return;
    }
    // Queued behind the posted request: the hub reads its entry in the list
    // the menu showed, then the library views get theirs back.
    auto* listing = mListing;
    // The callback may run after this object is gone; the expired token then keeps it from
    // touching the listing. The selection is captured by copy because a later remember() may
    // replace mSaved first.
    const std::weak_ptr<int> alive = mAlive;
    juce::MessageManager::callAsync ([alive, listing, saved = mSaved] {
        if (! alive.expired())
            listing->restoreSelection (saved);
    });
}

//==============================================================================
QMXProjectName::QMXProjectName (KWGuiInterface* gui, QMXPresetListing* listing)
    : juce::Label ("ProjectName", {}), mGui (gui), mListing (listing), mMenus (gui, listing)
{
    // No kind of click opens a text editor on the label, which leaves the mouse to the project
    // menu.
    setEditable (false, false, false);
    setJustificationType (juce::Justification::centred);
    setFont (lookFont (14.0f));
    setColour (juce::Label::textColourId, lookTextColour());
}

void QMXProjectName::mouseUp (const juce::MouseEvent&)
{
    if (mListing == nullptr)
        return;
    const auto* current = mGui != nullptr ? mGui->getCurrentProject() : nullptr;
    mMenus.remember();
    juce::PopupMenu menu;
    const auto users = mMenus.listClass (false);
    for (int i = 0; i < users.size(); ++i)
        menu.addItem (kFactoryBase + i, users[i], true, isCurrent (mListing->getResult (i), current));
    const auto factories = mMenus.listClass (true);
    menu.addSeparator();
    // The default project is left out, but the others keep the ids of their list positions. With
    // the default at position 0, the next project has id 2, and r - 1 below finds position 1
    // again.
    for (int j = 0; j < factories.size(); ++j)
        if (! mMenus.isDefaultAt (j))
            menu.addItem (j + 1, factories[j], true, isCurrent (mListing->getResult (j), current));

    // The label can be deleted while the menu is up. mMenus is one of its members, so nothing may
    // be touched after that, not even to restore the selection.
    const juce::Component::SafePointer<QMXProjectName> alive (this);
    const int r = QMXDialogs::get().runMenuAt (menu, this);
    if (alive == nullptr)
        return;
    // User entries count up from kFactoryBase and are told apart by being negative; factory
    // entries start at 1. A result of 0 picks nothing and only restores the selection.
    if (r < 0)
        mMenus.requestLoad (false, 1, r - kFactoryBase, 0);
    else if (r >= 1)
        mMenus.requestLoad (true, 1, r - 1, 0);
    else
        mMenus.restore (false);
}

//==============================================================================
QMXToolbar::QMXToolbar (KWGuiInterface* gui, QMXPresetListing* listing)
    : mGui (gui), mListing (listing), mMenus (gui, listing)
{
    setLookAndFeel (getQMXLookAndFeel());
    mPluginBackground = pictures::image (EmbeddedPicture::toolbarBackgroundPlugin);
    mStandaloneBackground = pictures::image (EmbeddedPicture::toolbarBackgroundStandalone);
    setSize (layout::kWidth, layout::kBackgroundHeight);
    const bool standalone = isStandalone();

    mTopMeter = std::make_unique<QMXToolbarAudioMeter>();
    mBottomMeter = std::make_unique<QMXToolbarAudioMeter>();
    addAndMakeVisible (*mTopMeter);
    addAndMakeVisible (*mBottomMeter);
    if (mGui != nullptr)
        for (const int code : { kEventLevels, kEventClockBeat, kEventLedEcho })
            mGui->addKernelListener (code, this);

    mLoad = menuButton (gui, EmbeddedPicture::toolbarLoadNormal);
    mSave = menuButton (gui, EmbeddedPicture::toolbarSaveNormal);
    for (auto* b : { mLoad.get(), mSave.get() })
    {
        // A menu button: no state of its own.
        b->setClickingTogglesState (false);
        addAndMakeVisible (*b);
        b->addListener (this);
    }

    mLimiterComp = std::make_unique<QMXLimiterComp> (gui);
    mClickComp = std::make_unique<QMXClickComp> (gui);
    mHostComp = std::make_unique<QMXHostComp> (gui);
    addAndMakeVisible (*mLimiterComp);
    addAndMakeVisible (*mClickComp);
    addAndMakeVisible (*mHostComp);
    if (standalone)
        mHostComp->setVisible (false);

    mCenter = menuButton (gui, EmbeddedPicture::toolbarCenterNormal);
    mTop = menuButton (gui, EmbeddedPicture::toolbarTopNormal);
    mBottom = menuButton (gui, EmbeddedPicture::toolbarBottomNormal);
    const std::pair<QMXSwitchButton*, int> views[] = {
        { mCenter.get(), juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight },
        { mTop.get(), juce::Button::ConnectedOnRight },
        { mBottom.get(), juce::Button::ConnectedOnLeft } };
    for (const auto& [b, edges] : views)
    {
        // The shared group id keeps at most one view lit. All three start unlit, until a click or
        // a show-drawer message lights one.
        b->setRadioGroupId (1);
        b->setClickingTogglesState (true);
        b->setConnectedEdges (edges);
        b->setToggleState (false, juce::dontSendNotification);
        addAndMakeVisible (*b);
        b->addListener (this);
    }

    if (mListing != nullptr)
        mListing->addListener (this);

    mCpuLevel = std::make_unique<QMXCpuLevel> (gui);
    addAndMakeVisible (*mCpuLevel);
    mClockIn = std::make_unique<QMXMidiMonitor> (false);
    mClockOut = std::make_unique<QMXMidiMonitor> (true);
    addAndMakeVisible (*mClockIn);
    addAndMakeVisible (*mClockOut);

    mProjectName = std::make_unique<QMXProjectName> (gui, listing);
    addAndMakeVisible (*mProjectName);
    updateProjectName();

    mTempoLabel = std::make_unique<QMXTempoLabel> (gui);
    // The label is made in both modes because updateTempoLabel and parameterChanged write to it
    // without a check; as a plug-in it simply never gets a parent and so is not seen.
    if (standalone)
        addAndMakeVisible (*mTempoLabel);
    updateTempoLabel();
    mTempoLabel->setFont (lookFont (16.0f));
    mTempoLabel->setJustificationType (juce::Justification::centredLeft);
    mTempoLabel->setColour (juce::Label::textColourId, lookTextColour().darker (0.2f));

    mController = std::make_unique<QMXSwitchButton> (
        gui, -1, pictures::switchPictures (EmbeddedPicture::toolbarControllerDark, pictures::kControllerButton));
    addChildComponent (*mController);
    // The starting state is set before the listener is added and without a notice, so building the
    // toolbar does not toggle the controller connection.
    mController->setToggleState (mGui != nullptr && mGui->getParameter (kParamControllerOwner) == 1.0f,
                                 juce::dontSendNotification);
    mController->setClickingTogglesState (true);
    mController->addListener (this);
    mController->setVisible (true);

    // Only the three view buttons move in the standalone layout; the other boxes are the same in
    // both.
    const int d = standalone ? layout::kStandaloneShift : 0;
    placeAt (*mLoad, layout::kLoad);
    placeAt (*mSave, layout::kSave);
    boundsAt (*mProjectName, layout::kProjectName);
    boundsAt (*mClickComp, layout::kMetronomeStrip);
    boundsAt (*mTempoLabel, layout::kTempoLabel);
    placeAt (*mTop, layout::kTop, d);
    placeAt (*mCenter, layout::kCenter, d);
    placeAt (*mBottom, layout::kBottom, d);
    boundsAt (*mHostComp, layout::kHostStrip);
    placeAt (*mController, layout::kController);
    boundsAt (*mCpuLevel, layout::kCpuLevel);
    boundsAt (*mClockIn, layout::kClockInLamp);
    boundsAt (*mClockOut, layout::kClockOutLamp);
    boundsAt (*mTopMeter, layout::kTopMeter);
    boundsAt (*mBottomMeter, layout::kBottomMeter);
    // Measured from the right edge: 45 pixels in and 41 wide leaves a margin of 4.
    mLimiterComp->setBounds (getWidth() - 45, 0, 41, getHeight());

    if (mGui != nullptr)
    {
        // The parameter and message handlers use the child components without null checks, so they
        // are registered only once those children exist.
        mGui->addParameterListener (kParamControllerOwner, this);
        mGui->addParameterListener (kParamCaptionMode, this);
        for (const int id : { kMessageShowDrawer, kMessageMasterLevels, kMessageLoadProgress })
            mGui->addGuiMessageListener (id, this);
    }
    mMeterTimer = std::make_unique<QMXAudioMeterTimer> (this);
    mMeterTimer->startTimer (kMeterTickMs);
    if (mGui != nullptr)
        mGui->addParameterListener (kParamTempo, this);
}

QMXToolbar::~QMXToolbar()
{
    // The timer goes first, so that no tick reaches the meters while the toolbar is being taken
    // down.
    mMeterTimer->stopTimer();
    mMeterTimer.reset();
    if (mListing != nullptr)
        mListing->removeListener (this);
    if (mGui != nullptr)
    {
        // These three lists must match what the constructor registered; a listener left behind
        // would be called on a destroyed toolbar.
        for (const int code : { kEventLevels, kEventClockBeat, kEventLedEcho })
            mGui->removeKernelListener (code, this);
        for (const int id : { kParamControllerOwner, kParamTempo, kParamCaptionMode })
            mGui->removeParameterListener (id, this);
        for (const int id : { kMessageShowDrawer, kMessageMasterLevels, kMessageLoadProgress })
            mGui->removeGuiMessageListener (id, this);
    }
    mSaveAs.reset();
    setLookAndFeel (nullptr);
}

bool QMXToolbar::isStandalone() const
{
    // No GUI interface counts as a plug-in. The constructor takes this answer once for the layout
    // while paint asks again each time, so the two agree as long as the host kind stays fixed.
    return mGui != nullptr && mGui->getParameter (ParamHostKind) == 1.0f;
}

//==============================================================================
void QMXToolbar::updateProjectName()
{
    auto* services = mGui != nullptr ? mGui->getProjectServices() : nullptr;
    mProjectName->setText (services != nullptr ? services->getCurrentProjectName() : juce::String(),
                           juce::dontSendNotification);
}

void QMXToolbar::updateTempoLabel()
{
    const float value = mGui != nullptr ? mGui->getParameter (kParamTempo) : 0.0f;
    mTempoLabel->setText (QMXTempoLabel::textOf (value), juce::dontSendNotification);
}

void QMXToolbar::paint (juce::Graphics& g)
{
    const auto& background = isStandalone() ? mStandaloneBackground : mPluginBackground;
    g.drawImageAt (background, 0, 0);
}

void QMXToolbar::paintOverChildren (juce::Graphics& g)
{
    // Draws the load bar over the project name. A progress of -1 or at least 1 means no load is
    // running, and a bar under one pixel is skipped: with a name 200 wide, 0.25 gives 50 pixels,
    // while 0.004 gives 0.8 and draws nothing.
    const float p = mLoadProgress;
    const int w = mProjectName->getWidth();
    if (p == -1.0f || p >= 1.0f || (float) w * p < 1.0f)
        return;
    g.setColour (lookTextColour().withAlpha (0.5f));
    g.fillRect (mProjectName->getX(), 10, static_cast<int> (p * (float) w), 10);
}

//==============================================================================
void QMXToolbar::buttonClicked (juce::Button* button)
{
    if (button == mLoad.get())
        showLoadMenu();
    else if (button == mSave.get())
        showSaveMenu();
    else if (button == mCenter.get() || button == mTop.get() || button == mBottom.get())
    {
        // The group turns the others off with the same notice: only the one lit asks.
        if (button->getToggleState())
            sendViewRequest (button == mCenter.get() ? 0 : button == mTop.get() ? 1 : 2);
    }
    else if (button == mController.get())
    {
        // The click has already flipped the button. When the owner parameter changes,
        // parameterChanged sets it to the real state. A null interface makes the cast null too.
        if (auto* editor = dynamic_cast<QMXEditorComponent*> (mGui))
            editor->toggleControllerConnection();
    }
}

void QMXToolbar::sendViewRequest (int what)
{
    if (mGui == nullptr)
        return;
    auto* message = new KWGuiMessage (2, 0);
    // The first number is the view: 0 for centre, 1 for top, 2 for bottom. The toolbar listens for
    // this same message id, and handleGuiMessage reads the second number as open or closed.
    message->mInts[0] = what;
    message->mInts[1] = 1;
    mGui->sendGuiMessage (kMessageShowDrawer, message, true);
}

void QMXToolbar::showLoadMenu()
{
    if (mListing == nullptr)
        return;
    const auto* current = mGui != nullptr ? mGui->getCurrentProject() : nullptr;
    mMenus.remember();

    const auto factories = mMenus.listClass (true);
    juce::PopupMenu kits, empty, factory, user;
    // One result number has to tell four choices apart: kits count from 1, the empty kit is
    // kFactoryBase, factory projects follow it, and user projects count from kUserBase. This needs
    // both bases negative, kFactoryBase the lower, and a gap between them that is wider than the
    // factory list.
    for (int i = 0; i < factories.size(); ++i)
        kits.addItem (i + 1, factories[i]);
    empty.addSubMenu ("Factory Kit", kits);
    empty.addItem (kFactoryBase, "Empty Kit");
    // The default project is no choice here; the others keep their positions.
    for (int j = 0; j < factories.size(); ++j)
        if (! mMenus.isDefaultAt (j))
            factory.addItem (kFactoryBase + 1 + j, factories[j], true, isCurrent (mListing->getResult (j), current));

    // Replaces the results that isDefaultAt and getResult read above, so the factory items must be
    // complete by now.
    const auto users = mMenus.listClass (false);
    for (int k = 0; k < users.size(); ++k)
        user.addItem (kUserBase + k, users[k], true, isCurrent (mListing->getResult (k), current));

    juce::PopupMenu menu;
    menu.addSubMenu ("Factory Project", factory);
    menu.addSubMenu ("User Project", user);
    menu.addSubMenu ("Empty Project", empty);

    const juce::Component::SafePointer<QMXToolbar> alive (this);
    const int r = QMXDialogs::get().runMenuAt (menu, mLoad.get());
    if (alive == nullptr)
        return;
    // An empty project needs no entry from the listing, so the selection goes back at once, before
    // the new project is made.
    if (r == kFactoryBase)
    {
        mMenus.restore (false);
        if (auto* services = mGui != nullptr ? mGui->getProjectServices() : nullptr)
            services->newProject();
    }
    else if (r > kFactoryBase && r < kUserBase)
        mMenus.requestLoad (true, 1, r - kFactoryBase - 1, 0);
    else if (r >= kUserBase && r < 0)
        mMenus.requestLoad (false, 1, r - kUserBase, 0);
    else if (r >= 1)
        mMenus.requestLoad (true, 2, r - 1, 1);
    else
        mMenus.restore (false);
}

void QMXToolbar::showSaveMenu()
{
    auto* services = mGui != nullptr ? mGui->getProjectServices() : nullptr;
    const bool designer = mGui != nullptr && mGui->getParameter (kParamSoundDesignerMode) != 0.0f;
    juce::PopupMenu menu;
    // Saving in place needs a user project, unless sound designer mode is on. Save as is offered
    // in either case.
    menu.addItem (kSaveItem, "Save", designer || (services != nullptr && services->isCurrentProjectUser()));
    menu.addItem (kSaveAsItem, "Save as");

    const juce::Component::SafePointer<QMXToolbar> alive (this);
    const int r = QMXDialogs::get().runMenuAt (menu, nullptr);
    if (alive == nullptr)
        return;
    if (r == kSaveItem)
    {
        if (services != nullptr)
            services->saveCurrentProjectInPlace();
    }
    else if (r == kSaveAsItem)
    {
        showSaveAsPanel();
    }
}

void QMXToolbar::showSaveAsPanel()
{
    auto* parent = getParentComponent();
    if (parent == nullptr)
        return;
    // An older panel is deleted before a new one is made, so there is never more than one. The
    // toolbar owns the panel but makes it a child of its own parent, so the bounds below are in
    // the parent's coordinates and can reach past the toolbar.
    mSaveAs.reset();
    mSaveAs = std::make_unique<QMXSaveAsPanel> (mGui);
    parent->addChildComponent (*mSaveAs);
    mSaveAs->setBounds (20, 25, 180, 120);
    mSaveAs->setVisible (true);
    mSaveAs->toFront (true);
}

//==============================================================================
void QMXToolbar::projectChanged (Change change, int, int, KorvanePreset*)
{
    // Other kinds of change leave both texts alone. The tempo is read again as well, along with
    // the name.
    if (change == projectRenamed || change == projectLoaded)
    {
        updateProjectName();
        updateTempoLabel();
    }
}

void QMXToolbar::lightViewButtons (QMXSwitchButton* lit)
{
    // Set without a notice, because this answers a show-drawer message: a click notice would make
    // buttonClicked send another one.
    for (auto* b : { mCenter.get(), mTop.get(), mBottom.get() })
        b->setToggleState (b == lit, juce::dontSendNotification);
}

void QMXToolbar::handleGuiMessage (int messageId, KWGuiMessage* message)
{
    if (message == nullptr)
        return;
    const auto* ints = message->mInts;
    // A message without numbers counts as length 0, so the branches that index the array are
    // skipped.
    const int count = ints != nullptr ? message->mNumInts : 0;
    if (messageId == kMessageShowDrawer && count >= 2)
    {
        // The first number names the drawer and the second whether it is open: 2, 1 lights the
        // bottom button, and 1, 0 lights the centre one. The centre button's own request starts
        // with 0 and changes nothing here, since the click has lit it already.
        if (ints[0] == 1)
            lightViewButtons (ints[1] != 0 ? mTop.get() : mCenter.get());
        else if (ints[0] == 2)
            lightViewButtons (ints[1] != 0 ? mBottom.get() : mCenter.get());
    }
    else if (messageId == kMessageMasterLevels && count >= 2)
    {
        mTopMeter->setLevel (signedByte (ints[0]));
        mBottomMeter->setLevel (signedByte (ints[1]));
    }
    else if (messageId == kMessageLoadProgress)
    {
        auto* progress = dynamic_cast<KWGuiMessageWithMultipleString*> (message);
        if (progress == nullptr || progress->mFloats == nullptr || progress->mNumFloats < 1)
            return;
        // Kept for paintOverChildren. While the load runs, the message's first string stands in
        // for the project name; -1 or a value of at least 1 brings the name back, and the repaint
        // clears the bar.
        mLoadProgress = progress->mFloats[0];
        if (mLoadProgress != -1.0f && mLoadProgress < 1.0f)
            mProjectName->setText (progress->mStrings[0], juce::dontSendNotification);
        else
            updateProjectName();
        repaint();
    }
}

void QMXToolbar::parameterChanged (int parameterId, float value)
{
    // Without a notice, since one would arrive in buttonClicked as a click and toggle the
    // connection again.
    if (parameterId == kParamControllerOwner)
        mController->setToggleState (value == 1.0f, juce::dontSendNotification);
    else if (parameterId == kParamTempo)
        mTempoLabel->setText (QMXTempoLabel::textOf (value), juce::dontSendNotification);
    else if (parameterId == kParamCaptionMode)
        sendViewRequest (0);
}

void QMXToolbar::handleKernelEvent (int eventCode, const int32_t* words)
{
    if (words == nullptr)
        return;
    if (eventCode == kEventLedEcho)
    {
        // The lamp number sits in bits 16 to 23 of the first word: 0x00310000 gives 0x31, which is
        // 49, the beat lamp. It flashes the clock output lamp only while the clock output is
        // running.
        const int led = (static_cast<uint32_t> (words[0]) >> 16) & 0xFF;
        if (led == kBeatLed && mGui != nullptr && mGui->getParameter (ParamMidiClockOutRunning) != 0.0f)
            mClockOut->flash();
    }
    else if (eventCode == kEventClockBeat)
    {
        mClockIn->flash();
    }
    else if (eventCode == kEventLevels)
    {
        // 42 signed dB bytes after the event word, four to a word, lowest first.
        auto byteAt = [words] (int i) { return signedByte (static_cast<int> (static_cast<uint32_t> (words[1 + i / 4]) >> (8 * (i % 4)))); };
        // Pair 20 starts at byte 40, which is the lowest byte of words[11]; the bottom meter's
        // byte 41 is the next one up. A byte of 0xF4 reads as -12 dB.
        mTopMeter->setLevel (byteAt (2 * kMasterPair));
        mBottomMeter->setLevel (byteAt (2 * kMasterPair + 1));
    }
}

void QMXToolbar::meterTimerTick()
{
    // Runs on the meter timer, independently of level events, so the meters still fall when no new
    // levels arrive.
    mTopMeter->decayTick();
    mBottomMeter->decayTick();
}

} // namespace KORVANE_TAVIK_LOWBREL
