#include "gui/editor/QMXEditorComponent.h"

#include "gui/editor/QMXContentComponent.h"
#include "gui/editor/QMXEditorPopUps.h"
#include "plugin/QMXGuiMessageActions.h"
#include "gui/editor/QMXParameterAssignPanel.h"
#include "gui/panels/PluginEditorWindow.h"
#include "gui/editor/QMXToolbar.h"
#include "gui/toolkit/KWGuiMessage.h"
#include "gui/toolkit/KWGuiMidiFileHost.h"
#include "gui/toolkit/KWUndoKeys.h"
#include "gui/toolkit/QMXLookAndFeel.h"
#include "gui/toolkit/QMXResourceStore.h"
#include "gui/toolkit/QMXTexts.h"

#include "controller/QMXHWMapper.h"
#include "data/preset/QMXPreset.h"
#include "data/preset/QMXPresetNaming.h"
#include "engine/bridge/QMXKernelEventDispatcher.h"
#include "library/QMXFolders.h"
#include "library/QMXMidiFiles.h"
#include "platform/PrefsRegistry.h"
#include "platform/QMXDialogs.h"
#include "plugin/EngineParameterIds.h"
#include "plugin/QMXParameterModel.h"
#include "plugin/QMXProjectServices.h"
#include "plugin/QMXUIEventManager.h"
#include "plugin/KorvaneAudioFilter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
constexpr int kControllerOwner = 3215;
constexpr int kFirmwareMajor = 3216;
constexpr int kFirmwareBuild = 3219;
constexpr int kOwnsController = 1;
constexpr int kMidiControllerMode = 2;
constexpr int kCopyEraseMode = 3203;
constexpr int kExportState = 3245;
constexpr int kViewRequest = 3247;
constexpr int kSoundDesignerMode = 3250;
constexpr int kDrumMap = 2448;
constexpr int kPortWarningOff = 2452;
constexpr int kAlternateDisplay = 2453;
constexpr int kInstrumentKindBase = 2519;
constexpr int kFirstPadTarget = 2463;
constexpr int kTracks = 16;
constexpr int kSampleKind = 3;

constexpr const char* kSoundDesignerCode = "quib";
constexpr const char* kDisplayStyleCode = "marlinte";
constexpr const char* kAlternateDisplayCode = "gondexilo";

/** The ids the GUI-message handler serves. */
constexpr int kHandledMessages[] = { 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17,
                                     21, 23, 26, 29, 30, 31, 32, 41, 44, 45 };

juce::PropertiesFile::Options presetEditOptions()
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    // Saved through the one atomic write, never by the framework.
    options.millisecondsBeforeSaving = -1;
    return options;
}
} // namespace

QMXEditorComponent::QMXEditorComponent (KorvaneAudioFilter& owner, KorvaneMidiManager& midiManager,
                                        AudioKernelProxy* proxy, QMXUIEventManager* hub, UIToUICmdSender*,
                                        QMXPresetChunkManager* chunkManager, QMXProjectServices* projectServices,
                                        QMXKernelEventDispatcher* dispatcher, QMXParameterModel* model, QMXTimer*,
                                        juce::UndoManager& undoManager, KernelGlobals*)
    : KorvaneAudioFilterEditor (owner, &midiManager), mModel (model), mProxy (proxy), mChunkManager (chunkManager),
      mServices (projectServices), mHub (hub),
      mUndoManager (undoManager), mDispatcher (dispatcher), mMidiManager (midiManager)
{
    setOpaque (true);
#if QMX_TEST_HOOKS
    mPaintPassStart = juce::VBlankAttachment (this, [this] { startPaintClock(); });
#endif
    // The editor hears the keys of its focused views; it takes no keyboard
    // focus itself, since on this platform the framework's wrapper never hands
    // an unused key back to the host's window.
    addKeyListener (this);
    // The first editor registers the embedded pictures; each decodes when a
    // view first asks for it.
    getResourceStore();

    // Sound-designer mode holds for this editor's life; the access code
    // changes the file for the next one.
    if (mServices != nullptr)
    {
        juce::PropertiesFile presetEdit (mServices->getFolders().getPresetEditPrefsFile(), presetEditOptions());
        const int mode = presetEdit.getIntValue (QMXTexts::presetEditKey, 0);
        setParameter (kSoundDesignerMode, static_cast<float> (mode), false, false, false, false);
    }

    if (mDispatcher != nullptr)
        mDispatcher->setEditor (this);
    setCurrentPreset (getCurrentProject());

    if (mServices != nullptr)
    {
        mServices->addLibraryListener (&mLibraryEvents);
        mServices->getProjectListing().addListener (this);
    }
    // The hub hands the engine's parameter events to the editor itself; as
    // the MIDI manager's parameter listener too, every view would hear
    // them twice.
    mMidiManager.addNoteLearnedListener (this);

    for (const int id : kHandledMessages)
        addGuiMessageListener (id, this);
    for (const int id : { kControllerOwner, kViewRequest, kCopyEraseMode, kDrumMap, kExportState })
        addParameterListener (id, this);
    for (int t = 0; t < kTracks; ++t)
        addParameterListener (kInstrumentKindBase + t, this);
    for (int id = kFirmwareMajor; id <= kFirmwareBuild; ++id)
        addParameterListener (id, this);

    // Every component without a look of its own takes the product's.
    juce::LookAndFeel::setDefaultLookAndFeel (getQMXLookAndFeel());
    mTooltips = std::make_unique<juce::TooltipWindow> (nullptr, 700);

    mViewport = std::make_unique<juce::Viewport> ("MainWindowViewport");
    addAndMakeVisible (*mViewport);
    auto* projects = mServices != nullptr ? &mServices->getProjectListing() : nullptr;
    mToolbar = std::make_unique<QMXToolbar> (this, projects);
    addAndMakeVisible (*mToolbar);
    mContent = new QMXContentComponent (this, mViewport.get(), { mHub, mChunkManager, projects });
    mContent->setKitPreset (mCurrentPreset);
    // The drawers' pages come after the first paint; a GUI message one of
    // them acts on (a file dropped on a pad) may come before.
    mMessenger.setBeforeGuiMessage ([this] (int messageId) {
        if (mContent != nullptr)
            mContent->makeDrawerPagesFor (messageId);
    });
    mViewport->setScrollBarThickness (kScrollBarThickness);
    mViewport->setViewedComponent (mContent, true);
    mViewport->setScrollBarsShown (true, true);

    const juce::Component::SafePointer<QMXEditorComponent> alive (this);
    mConnectPopUp = std::make_unique<HWConnectPopUp> ([alive] {
        if (alive != nullptr)
            alive->showMidiPortWarning();
    });
    addChildComponent (*mConnectPopUp);
    mExportPopUp = std::make_unique<AudioRendererPopUp>();
    addChildComponent (*mExportPopUp);
    mLibraryProblem = std::make_unique<LibraryProblemPopUp> ([alive] {
        if (alive != nullptr)
            alive->locateLibrary();
    });
    addChildComponent (*mLibraryProblem);

    mResizeCorner = std::make_unique<juce::ResizableCornerComponent> (this, &mConstrainer);
    addAndMakeVisible (*mResizeCorner);

    // Taken before the first layout, which stores the size it lays out.
    const int lastWidth = owner.getLastEditorWidth(), lastHeight = owner.getLastEditorHeight();
    setSize (kWidth, kHeight);
    updateSizeLimits();
    // A reopened editor takes the size its predecessor was left at.
    if (lastWidth > 0 && lastHeight > 0)
        setSize (juce::jlimit (mConstrainer.getMinimumWidth(), mConstrainer.getMaximumWidth(), lastWidth),
                 juce::jlimit (mConstrainer.getMinimumHeight(), mConstrainer.getMaximumHeight(), lastHeight));
    setVisible (true);

    // A missing library is said once per opening, in the window itself: an
    // alert's modal loop here would hold up the host's opening of the editor.
    if (auto* services = getProjectServices())
        mLibraryProblem->showProblem (services->getLibraryProblem());

    // The controller may have been taken before this editor opened: no
    // change of the owner flag or the version would reach it then.
    triggerAsyncUpdate();
}

QMXEditorComponent::~QMXEditorComponent()
{
    mMessenger.setBeforeGuiMessage (nullptr);
    cancelPendingUpdate();
    stopTimer (keyBufferTimer);
    stopTimer (confirmationTimer);
    // They edit this editor's working copy through it.
    closeParameterAssignWindowsOf (this);
    getFilter().editorBeingDeleted();
    // Every view's registration goes at once: a message still posted finds
    // no listener while the views are being deleted.
    mMessenger.clearAllListeners();
    if (mDispatcher != nullptr)
        mDispatcher->setEditor (nullptr);
    if (mServices != nullptr)
    {
        mServices->removeLibraryListener (&mLibraryEvents);
        mServices->getProjectListing().removeListener (this);
    }
    mMidiManager.removeNoteLearnedListener (this);
    removeKeyListener (this);

    mToolbar.reset();
    mViewport.reset();
    mContent = nullptr;
    mConnectPopUp.reset();
    mExportPopUp.reset();
    mLibraryProblem.reset();
    mResizeCorner.reset();
    deleteBubbles();
    mTooltips.reset();
    mPresetEditor.reset();
}

//==============================================================================
void QMXEditorComponent::setParameter (int id, float value, bool notifyGui, bool sendToEngine, bool postHook, bool host)
{
    if (mHub != nullptr)
        mHub->setParameterValue (id, value, sendToEngine, postHook, true, host, true, false, true);
    if (notifyGui)
        notifyParameterChanged (id, value, false);
}

void QMXEditorComponent::setParameterFromGui (int id, float value, bool notifyGui)
{
    setParameter (id, value, notifyGui, true, true, true);
}

void QMXEditorComponent::setParameter (int, int id, float value, bool notifyGui, bool, bool)
{
    setParameterFromGui (id, value, notifyGui);
}

float QMXEditorComponent::getParameter (int id)
{
    return mHub != nullptr ? mHub->getParameterValue (id) : 0.0f;
}

juce::String QMXEditorComponent::getParameterName (int id)
{
    return mModel != nullptr ? mModel->getParameterName (id) : juce::String();
}

juce::String QMXEditorComponent::getParameterValueText (int id, float value)
{
    return mModel != nullptr ? mModel->getDisplayText (id, value) : juce::String();
}

juce::String QMXEditorComponent::getParameterText (int id)
{
    return mModel != nullptr ? mModel->getValueText (id) : juce::String();
}

void QMXEditorComponent::resendTrackParameters (int track)
{
    if (track < 0 || track >= kTracks)
        return;
    for (const int base : { 191, 207, 39, 57, 73, 89, 143, 159, 175, 287, 303, 319 })
        setParameter (base + track, getParameter (base + track), true, true, false, false);
}

void QMXEditorComponent::resendTrackParameter (int track, int kind)
{
    actions().resendTrackParameter (track, kind);
}

int QMXEditorComponent::getCpuLoad()
{
    return getFilter().getCpuLoad();
}

bool QMXEditorComponent::isMotionEnabled (int parameterId)
{
    return getFilter().isParameterAutomationEnabled (parameterId);
}

void QMXEditorComponent::setMotionEnabled (int parameterId, bool on)
{
    getFilter().setParameterAutomationEnabled (parameterId, on);
}

bool QMXEditorComponent::undoStep (bool redo)
{
    return actions().undoStep (redo);
}

QMXGuiMessageActions& QMXEditorComponent::actions()
{
    if (mActionsOverride != nullptr)
        return *mActionsOverride;
    if (auto* own = getFilter().getGuiMessageActions())
        return *own;
    // An owner without them: every call does nothing.
    if (mActions == nullptr)
        mActions = makeHubMessageActions (nullptr, nullptr);
    return *mActions;
}

//==============================================================================
void QMXEditorComponent::postLoadProgress (float fraction, const juce::String& title)
{
    constexpr int kLoadProgressMessage = 40;
    auto* message = new KWGuiMessageWithMultipleString (0, 1, juce::StringArray (title));
    message->mFloats[0] = fraction;
    sendGuiMessage (kLoadProgressMessage, message, false);
}

void QMXEditorComponent::postEditorText (const juce::String& text, int number)
{
    constexpr int kWheelTextMessage = 43;
    auto* message = new KWGuiMessageWithMultipleString (1, 0, juce::StringArray (text));
    message->mInts[0] = number;
    sendGuiMessage (kWheelTextMessage, message, false);
}

void QMXEditorComponent::postTrackChanged (int track)
{
    constexpr int kTrackChangedMessage = 0;
    auto* message = new KWGuiMessage (1, 0);
    message->mInts[0] = track;
    sendGuiMessage (kTrackChangedMessage, message, false);
}

void QMXEditorComponent::postSongChanged()
{
    constexpr int kSongChangedMessage = 1;
    sendGuiMessage (kSongChangedMessage, new KWGuiMessage (0, 0), false);
}

void QMXEditorComponent::postConnectionsChanged()
{
    constexpr int kConnectionsChangedMessage = 20;
    sendGuiMessage (kConnectionsChangedMessage, new KWGuiMessage (0, 0), false);
}

void QMXEditorComponent::onPresetLoading (int)
{
    setCurrentPreset (getCurrentProject());
}

void QMXEditorComponent::setCurrentPreset (KorvanePreset* preset)
{
    getFilter().updateHostDisplay();
    // Showing a project changes nothing in it (a style it lacks is not
    // filled in here): opening a view must leave what the host saves as it was.
    mCurrentPreset = preset;
    if (mContent != nullptr)
        mContent->setKitPreset (preset);
}

//==============================================================================
void QMXEditorComponent::showSequencerDrawer (bool open, int page)
{
    mContent->showSequencerDrawer (open, page);
    if (open)
        mViewport->setViewPosition (0, 0);
    updateSizeLimits();
}

void QMXEditorComponent::showScreenDrawer (bool open, int page)
{
    mContent->showScreenDrawer (open, page);
    if (open)
    {
        mViewport->setViewPosition (0, 0);
        // The drawer's bottom in view.
        const int hidden = mContent->getHeight() - mViewport->getHeight();
        if (hidden > 0)
            mViewport->setViewPosition (0, hidden);
    }
    updateSizeLimits();
}

void QMXEditorComponent::showMainPanel()
{
    mViewport->setViewPosition (0, mContent->getMainPanelTop());
    updateSizeLimits();
}

void QMXEditorComponent::updateSizeLimits()
{
    // The viewport's width at the window's full width: taken from a window
    // the corner has narrowed, each drawer change would let it narrow by 2
    // pixels more, until the content was cut.
    const int width = kWidth;
    const int tallest = mToolbar->getHeight() + mContent->getHeight();
    mConstrainer.setSizeLimits (width - 2, kMinimumHeight, width, tallest);
    if (getHeight() > tallest)
        setSize (getWidth(), tallest);
}

#if QMX_TEST_HOOKS
namespace
{
double threadCpuMicroseconds() noexcept
{
    timespec now {};
    ::clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double> (now.tv_sec) * 1e6 + static_cast<double> (now.tv_nsec) * 1e-3;
}
} // namespace
#endif

void QMXEditorComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

#if QMX_TEST_HOOKS
void QMXEditorComponent::startPaintClock()
{
    // The window paints what waits right after its display's tick; a tick
    // with nothing to paint is overwritten by the next.
    mPaintClock.wallStartUs = juce::Time::getMillisecondCounterHiRes() * 1e3;
    mPaintClock.cpuStartUs = threadCpuMicroseconds();
}

void QMXEditorComponent::paintOverChildren (juce::Graphics&)
{
    auto& clock = mPaintClock;
    if (clock.wallStartUs < 0.0)
        return;
    const auto wall = static_cast<long long> (juce::Time::getMillisecondCounterHiRes() * 1e3 - clock.wallStartUs);
    const auto cpu = static_cast<long long> (threadCpuMicroseconds() - clock.cpuStartUs);
    clock.wallStartUs = -1.0;
    ++clock.paints;
    clock.longestWallUs = std::max (clock.longestWallUs, wall);
    clock.longestCpuUs = std::max (clock.longestCpuUs, cpu);
    clock.totalCpuUs += cpu;
}

bool QMXEditorComponent::takePaintTimes (long long& paints, long long& longestWallUs, long long& longestCpuUs,
                                         long long& totalCpuUs)
{
    paints = mPaintClock.paints;
    longestWallUs = mPaintClock.longestWallUs;
    longestCpuUs = mPaintClock.longestCpuUs;
    totalCpuUs = mPaintClock.totalCpuUs;
    mPaintClock = {};
    return true;
}

bool QMXEditorComponent::isFullyMade()
{
    return mContent != nullptr && mContent->hasDrawerPages();
}
#endif

void QMXEditorComponent::resized()
{
    if (mViewport == nullptr || mToolbar == nullptr)
        return;
    const int w = getWidth(), h = getHeight();
    mToolbar->setBounds (0, 0, w, QMXToolbar::kHeight);
    const int top = mToolbar->getHeight();
    mViewport->setBounds (0, top, w, h - top);
    if (mConnectPopUp != nullptr)
        mConnectPopUp->setBounds (0, 0, w, h);
    if (mExportPopUp != nullptr)
        mExportPopUp->setBounds (0, 0, w, h);
    if (mLibraryProblem != nullptr)
        mLibraryProblem->setBounds (0, 0, w, h);
    if (mResizeCorner != nullptr)
        mResizeCorner->setBounds (w - kResizeCornerSize, h - kResizeCornerSize, kResizeCornerSize, kResizeCornerSize);
    getFilter().setLastEditorSize (w, h);
}

void QMXEditorComponent::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    // The wheel scrolls the content wherever the pointer is.
    if (mViewport != nullptr)
        mViewport->mouseWheelMove (event.getEventRelativeTo (mViewport.get()), wheel);
}

//==============================================================================
void QMXEditorComponent::parameterChanged (int id, float value)
{
    // The owner flag and the four parts arrive one by one: the check looks
    // at them together, once they have all come.
    if (id >= kControllerOwner && id <= kFirmwareBuild)
        triggerAsyncUpdate();

    const int whole = static_cast<int> (value);
    if (id == kControllerOwner)
        controllerOwnerChanged (whole);
    else if (id == kExportState)
        mExportPopUp->setProgress (value);
    else if (id == kViewRequest)
    {
        if (whole == 0)
            showMainPanel();
        else if (whole >= 1 && whole <= 3)
            showSequencerDrawer (true, whole);
        else if (whole >= 4 && whole <= 7)
            showScreenDrawer (true, whole - 4);
    }
    else if (id == kCopyEraseMode)
    {
        if (whole == 0)
            postTrackChanged (kTracks);
    }
    else if (id == kDrumMap)
    {
        if (whole >= 1 && mCurrentPreset != nullptr && mServices != nullptr)
        {
            KWGuiMidiFileHost host (*this);
            mServices->getMidiFiles().assignPadNotes (host, whole - 1);
        }
    }
    else if (id >= kInstrumentKindBase && id < kInstrumentKindBase + kTracks)
    {
        const int track = id - kInstrumentKindBase;
        if (mHub != nullptr)
            mHub->requestTrackProgramChange (track, whole);
        if (whole == kSampleKind)
            applySampleDefaults (track);
        mContent->setKitPreset (mCurrentPreset);
    }
}

PatternMemoryWriter* QMXEditorComponent::getPatternMemoryWriter()
{
    return mHub != nullptr ? mHub->getPatternMemoryWriter() : nullptr;
}

QMXUndoHub* QMXEditorComponent::getUndoHub()
{
    return mHub;
}

void QMXEditorComponent::performUndoableAction (QMXUndoableAction* action)
{
    if (mHub != nullptr)
        mHub->performUndoableAction (action);
    else
        KWGuiInterface::performUndoableAction (action);
}

void QMXEditorComponent::applySampleDefaults (int track)
{
    const std::pair<int, float> values[] = { { 143, 0.5f }, { 159, 0.0f }, { 175, 1.0f },
                                             { 287, 0.0f }, { 303, 0.0f }, { 319, 0.0f } };
    for (const auto& [base, value] : values)
        setParameter (base + track, value, true, false, false, false);
    auto* preset = dynamic_cast<QMXPreset*> (mCurrentPreset);
    if (preset == nullptr)
        return;
    for (int m = 0; m < 6; ++m)
        preset->setInstrumentAttribute (track, "AssignParameter_" + juce::String (m),
                                        QMXPresetNaming::kSampleMacroNames[m], false);
}

void QMXEditorComponent::controllerOwnerChanged (int owner)
{
    if (owner == kOwnsController)
    {
        mConnectPopUp->setState (HWConnectPopUp::stateSucceeded);
        return;
    }
    if (owner == kMidiControllerMode)
    {
        runMidiControllerModeSequence();
        return;
    }
    if (mConnectPopUp->getState() == HWConnectPopUp::stateConnecting)
    {
        mConnectPopUp->setPendingWarning (true);
        mConnectPopUp->setState (HWConnectPopUp::stateFailed);
    }
    else if (mConnectPopUp->getState() == HWConnectPopUp::stateSucceeded)
    {
        mConnectPopUp->setState (HWConnectPopUp::stateDisconnecting);
    }
}

void QMXEditorComponent::toggleControllerConnection()
{
    mConnectPopUp->setState (intParameter (kControllerOwner) != 0 ? HWConnectPopUp::stateDisconnecting
                                                                  : HWConnectPopUp::stateConnecting);
    if (mHub != nullptr)
        mHub->requestEngineRefresh();
}

void QMXEditorComponent::runMidiControllerModeSequence()
{
    // A second report while the box is up is the same switch.
    if (mInControllerModeSequence)
        return;
    mInControllerModeSequence = true;
    toggleControllerConnection();
    const juce::Component::SafePointer<QMXEditorComponent> alive (this);
    showMessageBox (0, "Switch to Tavik Mode",
                    "You are using Tavik in MIDI Controller mode.\nTo switch back to Tavik mode,\npress "
                    "simultaneously:\n\nFilter + Slicer + Roller",
                    "Ok", QMXDialogs::getAlertLookAndFeel());
    if (alive == nullptr)
        return;
    mInControllerModeSequence = false;
    toggleControllerConnection();
}

void QMXEditorComponent::showMidiPortWarning()
{
    if (intParameter (ParamHostKind) == HostKindStandalone || getParameter (kPortWarningOff) != 0.0f)
        return;
    bool dontShowAgain = false;
    QMXDialogs::Alert alert;
    alert.title = "Warning: MIDI Ports";
    alert.message = "You need to turn off some MIDI connections in your sequencer software.\n\nPlease go to your "
                    "sequencer's MIDI settings and turn off 'Tavik Private In' and 'Tavik Private Out'";
    alert.buttons = { "Ok" };
    alert.results = { 1 };
    alert.lookAndFeel = QMXDialogs::getAlertLookAndFeel();
    alert.toggleText = "Don't show this message again";
    alert.toggleWidth = 200;
    alert.toggleHeight = 20;
    alert.toggleTicked = &dontShowAgain;
    const juce::Component::SafePointer<QMXEditorComponent> alive (this);
    QMXDialogs::get().runAlert (alert);
    if (alive != nullptr && dontShowAgain)
        setParameter (kPortWarningOff, 1.0f, true, false, false, false);
}

QMXProjectServices* QMXEditorComponent::getProjectServices()
{
    return mServices;
}

void QMXEditorComponent::locateLibrary()
{
    auto* services = getProjectServices();
    if (services == nullptr)
        return;
    if (services->isJobRunning())
    {
        showMessageBox (0, LibraryProblemPopUp::kTitle,
                        "The library can not be located while a project is loaded or saved; try again once it is done.",
                        {}, QMXDialogs::getAlertLookAndFeel());
        return;
    }
    const juce::Component::SafePointer<QMXEditorComponent> alive (this);
    services->locateLibrary();
    // The chooser's modal loop may have seen the editor closed.
    if (alive == nullptr)
        return;
    mLibraryProblem->showProblem (services->getLibraryProblem());
}

void QMXEditorComponent::handleAsyncUpdate()
{
    // Only the owner holds the controller's version; the zeros a former
    // owner is given are no version to warn about.
    if (intParameter (kControllerOwner) != kOwnsController)
    {
        mCheckedFirmware = -1;
        return;
    }
    int64_t version = 0;
    for (int id = kFirmwareMajor; id <= kFirmwareBuild; ++id)
        version = version * 256 + (intParameter (id) & 0xFF);
    // Zeros are no reported version: a takeover sets the owner flag before
    // the version's parts arrive, and the check waits for them.
    if (version == 0 || version == mCheckedFirmware)
        return;
    mCheckedFirmware = version;
    showFirmwareWarning();
}

bool QMXEditorComponent::isFirmwareOutOfDate (int major, int minor, int patch) noexcept
{
    return major < 1 || (major == 1 && minor < 1) || (major == 1 && minor == 1 && patch < 2);
}

void QMXEditorComponent::showFirmwareWarning()
{
    if (! isFirmwareOutOfDate (intParameter (kFirmwareMajor), intParameter (kFirmwareMajor + 1),
                               intParameter (kFirmwareMajor + 2)))
        return;
    auto* look = QMXDialogs::getAlertLookAndFeel();
    if (intParameter (ParamHostKind) != HostKindStandalone)
    {
        showMessageBox (0, kFirmwareWarningTitle, kFirmwareUpdateElsewhere, "Ok", look);
        return;
    }
    // Asked only where the update can run: an OK that did nothing would mislead.
    if (! getFilter().hasControllerFeedback() || QMXHWMapper::getInstance() == nullptr)
        return;
    const juce::Component::SafePointer<QMXEditorComponent> alive (this);
    if (! showOkCancelBox (0, kFirmwareWarningTitle, kFirmwareUpdateQuestion, {}, {}, look) || alive == nullptr)
        return;
    // Looked up again: the box's modal loop may have seen the last instance go.
    if (auto* mapper = QMXHWMapper::getInstance())
        mapper->getManager().updateFirmware();
}

//==============================================================================
void QMXEditorComponent::noteLearned (int targetId, int)
{
    // A pad's note learnt by hand turns the drum map off.
    if (targetId >= kFirstPadTarget && targetId < kFirstPadTarget + kTracks)
        setParameter (2, kDrumMap, 0.0f, true, false, false);
}

void QMXEditorComponent::libraryChanged (Change change)
{
    // A library found meanwhile (another instance's Locate, say) ends the message.
    if (change == projectsAdded && mLibraryProblem != nullptr && mLibraryProblem->isVisible())
        if (auto* services = getProjectServices())
            mLibraryProblem->showProblem (services->getLibraryProblem());
    // What the editor shows follows the project view's current preset.
    if (change != currentProjectChanged && change != projectModifiedChanged && change != projectLoaded)
        return;
    auto* current = getCurrentProject();
    if (current != mCurrentPreset)
        setCurrentPreset (current);
}

void QMXEditorComponent::projectChanged (Change change, int, int, KorvanePreset*)
{
    if (change == instrumentsChanged)
        mContent->setKitPreset (mCurrentPreset);
}

void QMXEditorComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
}

bool QMXEditorComponent::playSamplePreview (std::shared_ptr<SamplePreviewSource> source)
{
    return mHub != nullptr && mHub->sendObjectToEngine (std::move (source));
}

//==============================================================================
bool QMXEditorComponent::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    if (keyUndoesOrRedoes (*this, key))
        return true;
    // Other shortcuts with a modifier and keys without a character are the host's.
    const auto modifiers = key.getModifiers();
    const auto character = key.getTextCharacter();
    if (character == 0 || modifiers.isCommandDown() || modifiers.isCtrlDown() || modifiers.isAltDown())
        return false;
    mTypedKeys += juce::String::charToString (character);

    if (mTypedKeys == kSoundDesignerCode)
    {
        toggleSoundDesignerSetting();
        return true;
    }
    if (mTypedKeys == kDisplayStyleCode)
    {
        setParameter (2, kAlternateDisplay, intParameter (kAlternateDisplay) != 1 ? 1.0f : 0.0f, true, false, false);
        repaint();
        return true;
    }
    if (mTypedKeys == kAlternateDisplayCode)
    {
        mContent->toggleAlternateDisplay();
        return true;
    }
    stopTimer (keyBufferTimer);
    startTimer (keyBufferTimer, kKeyBufferMs);
    // Only a key on the way to a code is used here.
    for (const char* code : { kSoundDesignerCode, kDisplayStyleCode, kAlternateDisplayCode })
        if (juce::String (code).startsWith (mTypedKeys))
            return true;
    return false;
}

void QMXEditorComponent::timerCallback (int timerId)
{
    if (timerId == confirmationTimer)
    {
        askPendingConfirmations();
        return;
    }
    if (timerId != keyBufferTimer)
        return;
    mTypedKeys.clear();
    stopTimer (keyBufferTimer);
}

void QMXEditorComponent::toggleSoundDesignerSetting()
{
    if (mServices == nullptr)
        return;
    const auto file = mServices->getFolders().getPresetEditPrefsFile();
    auto* look = QMXDialogs::getAlertLookAndFeel();
    juce::PropertiesFile presetEdit (file, presetEditOptions());
    if (file.existsAsFile() && presetEdit.getValue (QMXTexts::presetEditKey) == "1")
    {
        if (::unlink (file.getFullPathName().toRawUTF8()) != 0 && errno != ENOENT)
        {
            const int error = errno;
            showMessageBox (2, "Error",
                            "Sound designer mode could not be disabled: " + file.getFullPathName()
                                + " could not be deleted: " + juce::String (std::strerror (error)),
                            {}, look);
            return;
        }
        showMessageBox (0, "Info", "You have disabled sound designer mode.\nYou need to restart Tavik before using it.",
                        "Ok", look);
        return;
    }
    presetEdit.setValue (QMXTexts::presetEditKey, 1);
    // A mode the next editor would not find is no mode enabled.
    if (const auto saved = savePropertiesFile (presetEdit); saved.failed())
    {
        showMessageBox (2, "Error", "Sound designer mode could not be enabled:\n" + saved.getErrorMessage(), {}, look);
        return;
    }
    showMessageBox (0, "Info", "You have enabled sound designer mode.\nYou need to restart Tavik before using it.",
                    "Ok", look);
}

} // namespace KORVANE_TAVIK_LOWBREL
