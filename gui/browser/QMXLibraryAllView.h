#pragma once

#include "gui/browser/DrumSetIcon.h"
#include "gui/browser/QMXCoverFlowListener.h"
#include "gui/browser/QMXDeletePanel.h"
#include "gui/browser/QMXLibraryLabels.h"
#include "gui/browser/QMXLibraryList.h"
#include "gui/instrument/QMXInstrumentButtons.h"
#include "gui/toolkit/KWGuiListeners.h"
#include "gui/toolkit/KWPanel.h"
#include "library/QMXGuiProgressInterface.h"
#include "plugin/QMXProjectServices.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <map>
#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

class AlertRenderingAudio;
class CoverFlowComponent;
class KWGuiInterface;
class KWSwitchButton;
class KorvanePreset;
class QMXLabel;
class QMXPatternRecallInfoReader;
class QMXPreset;
class QMXPresetListing;
class QMXSaveAsPanel;

/** The screen drawer's library page: the current project's edit panel in
    the upper band (its picture, name, author, style, banks, patterns, kit
    and commands) over the library browser (the projects, the selected
    project's banks, patterns and kit). Items move into the current project
    by drag and drop or double click; the view only asks the editor to load
    them (GUI messages 15 and 16) and blinks where they will land. Patterns
    and banks of the current project are dragged out as MIDI files or as
    audio rendered by the hub's exporter (GUI message 41, followed through
    parameter 3245). Message thread. */
class QMXLibraryAllView : public KWPanel,
                          public juce::Label::Listener,
                          public juce::Button::Listener,
                          public juce::ComboBox::Listener,
                          public QMXLibraryListListener,
                          public juce::DragAndDropContainer,
                          public KWParameterListener,
                          public juce::MultiTimer,
                          public QMXDrumsDroppedListener,
                          public QMXProjectDroppedListener,
                          public QMXProjectListener,
                          public QMXCoverFlowListener,
                          public juce::DragAndDropTarget,
                          public juce::KeyListener,
                          public KWGuiMessageListener,
                          public QMXDrumIconSource,
                          public QMXDeletePanelOwner
{
public:
    static constexpr int kEditBandHeight = 190;
    static constexpr int kLibraryRequest = 15, kInstrumentRequest = 16, kProgressMessage = 40, kAudioExport = 41,
                         kSelectByName = 43;
    static constexpr int kSelectedDrum = 2538, kCurrentBank = 2555, kCurrentPattern = 2556, kExportState = 3245,
                         kSoundDesignerMode = 3250, kDragFormat = 2443, kFirstDrumType = 2503,
                         kFirstInstrumentKind = 2519;
    static constexpr const char* kExportingText = "Exporting Audio ...";
    static constexpr const char* kRenderHintText = "Keep dragging to render...";
    static constexpr const char* kCurrentCoverText = "CURRENT";
    static constexpr int kCoverSize = 128;
    /** The note timer: how long the page tells that its cover flow cannot start. */
    static constexpr int kCoverFlowNoteMs = 6000, kCoverFlowNoteTimer = 1;

    /** The GUI interface's project services save, create and export
        projects; without them those buttons do nothing. */
    QMXLibraryAllView (KWGuiInterface* gui, QMXPresetListing* listing, QMXPatternRecallInfoReader* memory);
    ~QMXLibraryAllView() override;

    // For the rest of the editor.
    int getSelectedPresetIndex() override;
    virtual void showPatternDropTarget (bool on);
    virtual void showBankDropTarget (bool on);
    virtual void setEditBank (int bank) { mEditBank = bank; }
    virtual void dragPatternOut (int row);
    virtual void dragBankOut (int row);
    void setCoverFlowMode (bool on);
    bool isCoverFlowMode() const noexcept { return mCoverFlowMode; }
    /** False once the display is found to give the cover flow no GL: the page stays in edit mode. */
    bool isCoverFlowAvailable() const noexcept { return ! mCoverFlowUnavailable; }
    /** What the page said when its cover flow could not start; empty before. */
    const juce::String& getCoverFlowNote() const noexcept { return mCoverFlowNote; }
    void setCoverFlowVisible (bool visible);
    void startHighlight (int kind);
    void stopHighlight();
    /** The current project changed (the top panel hands it on). */
    void setDisplayedKit (KorvanePreset* project);
    void showProjectAttributes();
    void rebuildProjectList();
    /** The projects list rebuilt now when the page is visible, else once it is shown. */
    void refreshProjectList();
    void rebuildCovers (bool scroll);
    void selectCurrentProjectRow();
    void selectFirstProject();
    void presetDeleted() override { selectFirstProject(); }

    // Library requests.
    void requestProjectLoad();
    void requestKitLoad();
    void requestPatternLoad (int targetBank, int targetPattern);
    void requestBankLoad (int targetBank);
    void requestInstrumentLoad (int targetPad, int sourcePad);

    // Commands.
    void exportPatternAsMidiFile();
    void exportPatternAsAudioFile();
    void importMidiOrRexFile();
    void chooseProjectPicture();

    // Texts of the name lines and the kits.
    juce::String getEditKitGeneratorSummary();
    juce::String getBrowseKitGeneratorSummary();
    void showEditInstrumentName();
    void showBrowseInstrumentName();
    void showDisplayedKit();
    /** The two rows of drum icons show the browsed and the current kit. */
    void refreshKitIcons();
    /** The pattern rows' names of a bank of the current project or of the library. */
    void rebuildPatternNames (bool currentProject);

    /** A cover of the library: the picture scaled to 128 x 128; the current
        project's framed orange and marked "CURRENT". */
    static juce::Image makeCoverImage (const juce::Image& picture, bool current);
    /** The file name a render of the current project's pattern (or, with
        pattern -1, bank) goes to: the project's name made safe for one path
        part, the bank letter and the pattern number, in the temporary
        folder, made unique when such a file exists; none without the
        services. */
    juce::File makeRenderTarget (const juce::String& projectName, int bank, int pattern) const;

    struct Cover
    {
        juce::Image image;
        juce::String author, name;
        bool loaded = false;
    };
    const std::vector<Cover>& getCovers() const noexcept { return mCovers; }
    int getFrontCover() const noexcept { return mFrontCover; }

    // What tests and the editor look at.
    QMXLibraryList& getProjectList() const noexcept { return *mProjectList; }
    QMXLibraryList& getBankList() const noexcept { return *mBankList; }
    QMXLibraryList& getPatternList() const noexcept { return *mPatternList; }
    QMXLibraryList& getEditBankList() const noexcept { return *mEditBankList; }
    QMXLibraryList& getEditPatternList() const noexcept { return *mEditPatternList; }
    juce::Component& getEditPanel() noexcept { return mEditPanel; }
    CoverFlowComponent& getCoverFlow() noexcept { return *mCoverFlow; }
    QMXLabel& getAuthorLabel() const noexcept { return *mAuthorLabel; }
    QMXLabel& getEditKitNameLabel() const noexcept { return *mEditKitNameLabel; }
    juce::ComboBox& getStyleCombo() noexcept { return mStyleCombo; }
    QMXLabelProject& getProjectNameLabel() const noexcept { return *mProjectNameLabel; }
    QMXLabelEdit& getExportStatusLabel() const noexcept { return *mExportStatusLabel; }
    QMX3ColorsColorLabel& getEditKitTitle() const noexcept { return *mEditKitTitle; }
    QMX3ColorsColorLabel& getBrowseKitTitle() const noexcept { return *mBrowseKitTitle; }
    QMX3ColorsColorLabel& getEditInstrumentLabel() const noexcept { return *mEditInstrumentLabel; }
    QMX3ColorsColorLabel& getBrowseInstrumentLabel() const noexcept { return *mBrowseInstrumentLabel; }
    DrumSetIcon& getBrowseIcon (int pad) const noexcept { return *mBrowseIcons[(size_t) (pad & 15)]; }
    DrumSetIcon& getEditIcon (int pad) const noexcept { return *mEditIcons[(size_t) (pad & 15)]; }
    DrumSetIcon& getBrowseKitIcon() const noexcept { return *mBrowseKitIcon; }
    DrumSetIcon& getEditKitIcon() const noexcept { return *mEditKitIcon; }
    KWSwitchButton& getBrowsePadButton (int pad) const noexcept { return *mBrowsePadButtons[(size_t) (pad & 15)]; }
    KWSwitchButton& getEditPadButton (int pad) const noexcept { return *mEditPadButtons[(size_t) (pad & 15)]; }
    enum class Command
    {
        picture, factoryTag, editionTag, save, saveAs, coverFlow, bundleImport, import, newProject, deleteProject,
        exportMenu, factory, user
    };
    KWSwitchButton& getButton (Command command) const noexcept;
    juce::Label& getFactoryTagLabel() noexcept { return mFactoryTagLabel; }
    juce::Label& getEditionTagLabel() noexcept { return mEditionTagLabel; }
    QMXDeletePanel& getDeletePanel() const noexcept { return *mDeletePanel; }
    QMXSaveAsPanel& getSaveAsPanel() const noexcept { return *mSaveAsPanel; }
    AlertRenderingAudio& getRenderAlert() const noexcept { return *mRenderAlert; }
    const juce::StringArray& getProjectNames() const noexcept { return mProjectNames; }
    const juce::Array<int>& getProjectPresetIndexes() const noexcept { return mProjectPresetIndexes; }
    KorvanePreset* getEditPreset() const noexcept { return mEditPreset; }
    KorvanePreset* getBrowsePreset() const noexcept { return mBrowsePreset; }
    int getEditBank() const noexcept { return mEditBank; }
    int getEditPad() const noexcept { return mEditPad; }
    int getBrowsePad() const noexcept { return mBrowsePad; }
    int getHighlightKind() const noexcept { return mHighlightKind; }
    int getHighlightBankRow() const noexcept { return mHighlightBankRow; }
    int getHighlightPatternRow() const noexcept { return mHighlightPatternRow; }
    int getHighlightPad() const noexcept { return mHighlightPad; }
    bool isHighlighting() const { return isTimerRunning (0); }
    bool isPictureDimmed() const noexcept { return mPictureDimmed; }
    float getExportProgress() const noexcept { return mExportProgress; }
    int getPendingPatternExport() const noexcept { return mPendingPatternExport; }
    int getPendingBankExport() const noexcept { return mPendingBankExport; }
    juce::String getRenderedPatternFile (int key) const;
    juce::String getRenderedBankFile (int bank) const;
    const juce::StringArray& getDragFiles() const noexcept { return mDragFiles; }
    /** The blink's step, run by its timer. */
    void highlightStep() { timerCallback (0); }

    // Component.
    void resized() override;
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics&) override {}
    void mouseMove (const juce::MouseEvent&) override {}
    void mouseDrag (const juce::MouseEvent&) override {}
    void visibilityChanged() override;

    // Listeners.
    void labelTextChanged (juce::Label* label) override;
    void buttonClicked (juce::Button* button) override;
    void comboBoxChanged (juce::ComboBox* combo) override;
    void rowSelected (int row, const juce::String& dragDescription) override;
    void rowDragStarted (int kind) override;
    void patternsDropped (int row) override;
    void bankDropped (int row) override;
    void projectRowDoubleClicked() override;
    void bankRowDoubleClicked() override;
    void patternRowDoubleClicked() override;
    void patternsDraggedOver (int row) override;
    void bankDraggedOver (int row) override;
    void renderHintChanged (bool visible) override { showRenderHint (visible); }
    void showRenderHint (bool visible);
    void patternsMenuRequested() override;
    void bankMenuRequested() override;
    void parameterChanged (int parameterId, float value) override;
    void timerCallback (int timerId) override;
    void drumDropped (int targetPad, int sourcePad, int operation) override;
    void kitDropped() override;
    void dragStarted (bool isDrum) override;
    void drumDragEntered (bool entered, int pad) override;
    void kitDoubleClicked() override;
    void drumDoubleClicked (int pad) override;
    void projectDropped() override;
    void projectDragHover (bool entered) override;
    void projectChanged (Change change, int a, int b, KorvanePreset* preset) override;
    void coverFlowClosed() override { setCoverFlowMode (false); }
    void coverFlowProjectChosen() override;
    void coverFlowReady() override;
    void coverClicked (int index, bool load) override;
    void coverFlowUnavailable() override;
    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
    using juce::Component::keyPressed;
    void handleGuiMessage (int messageId, KWGuiMessage* message) override;

    // The drags out of the window.
    bool shouldDropFilesWhenDraggedExternally (const SourceDetails& details, juce::StringArray& files,
                                               bool& canMoveFiles) override;
    void dragOperationEnded (const SourceDetails& details) override;

private:
    /** Background jobs' progress as GUI message 40 (posted, any thread). */
    class ProgressPoster : public QMXGuiProgressInterface
    {
    public:
        explicit ProgressPoster (KWGuiInterface* gui) : mGui (gui) {}
        void postProgress (float value, const juce::String& title) override;

    private:
        KWGuiInterface* mGui;
    };

    float parameter (int id) const;
    int intParameter (int id) const;
    bool soundDesignerModeAtStart() const noexcept { return mSoundDesignerTags; }
    bool isAudioDragFormat() const { return intParameter (kDragFormat) == 0; }
    /** The list's result at the projects list's selected row; -1 for none. */
    int selectedLibraryIndex();
    void sendLibraryRequest (std::initializer_list<int> ints, bool withListing, bool immediate);
    void sendExport (const juce::StringArray& files, int bank, int pattern, int drag);
    void layoutChildren();
    void buildComponents();
    /** The project is listed under the Factory and User toggles. */
    bool passesClassToggles (KorvanePreset& preset) const;
    bool isDefaultProject (const KorvanePreset* preset);
    int findRowOfProject (const juce::String& id) const;
    QMXPreset* editProject() const;
    QMXPreset* browseProject() const;
    void showInstrumentName (QMXPreset* preset, int pad, bool current);
    void setEditKitTitle (const juce::String& kitName);
    void leaveCoverFlowForGesture();
    /** The cover flow gets the view's covers, the loaded one and the front one. */
    void fillCoverFlow();
    void hideCoverFlowNote();
    void showDropTarget (int kind, int& row, bool on);
    void finishPatternRender (bool dragEnded);
    void selectListRow (QMXLibraryList& list, int row);
    juce::String editProjectName() const;
    void pictureChosen (const juce::File& file);

    KWGuiInterface* mGui;
    QMXPresetListing* mListing;
    QMXPatternRecallInfoReader* mDataAccessor;
    ProgressPoster mProgress;

    KorvanePreset* mEditPreset = nullptr;
    KorvanePreset* mBrowsePreset = nullptr;
    juce::StringArray mPatternNames;
    const juce::StringArray mBankNames { "A", "B", "C", "D" };
    juce::StringArray mProjectNames;
    juce::Array<int> mProjectPresetIndexes;
    int mEditBank = 0;
    std::map<int, juce::String> mRenderedPatternFiles;
    std::map<int, juce::String> mRenderedBankFiles;

    int mHighlightKind = -1;
    int mHighlightBankRow = -1, mHighlightPatternRow = -1, mHighlightPad = -1;
    int mHighlightElapsedMs = 0;
    bool mHighlightPhase = false;
    bool mPictureDimmed = false;

    juce::Image mProjectPicture;
    int mBrowsePad = 0, mEditPad = 0;
    bool mCoverFlowMode = false;
    float mExportProgress = -1.0f;
    juce::String mEditPresetId;
    juce::String mLastImportFolder;
    juce::StringArray mExportFiles;
    int mPendingPatternExport = -1;
    int mPendingBankExport = -1;
    bool mDragExport = false;
    bool mCoverFlowReady = false;
    bool mCoverFlowUnavailable = false;
    juce::String mCoverFlowNote;
    bool mSoundDesignerTags = false;
    bool mKitIconsStale = true;
    bool mProjectListStale = true;
    juce::CriticalSection mViewLock;

    /** The files of the drag out under way, handed to the desktop when it leaves the window. */
    juce::StringArray mDragFiles;
    bool mDragFilesMovable = false;
    bool mDragOutActive = false;
    bool mDragHandedOut = false;

    std::vector<Cover> mCovers;
    int mFrontCover = -1;
    /** The covers drawn, by the picture each shows (kept alive with it):
        projects showing one picture share its cover, and a rebuild draws
        only pictures it has not drawn before. */
    struct DrawnCover
    {
        juce::Image picture, cover;
    };
    std::map<const juce::ImagePixelData*, DrawnCover> mDrawnCovers;

    juce::Component mEditPanel;
    std::unique_ptr<QMXLabel> mAuthorLabel;
    juce::Label mByLabel { "byLabel", "By:" };
    std::unique_ptr<KWSwitchButton> mPictureButton, mFactoryTagToggle, mEditionTagToggle;
    juce::Label mFactoryTagLabel { "Fact", "Fact" }, mEditionTagLabel { "QRN", "QRN" };
    juce::ComboBox mStyleCombo { "Style" };
    std::unique_ptr<QMXLibraryList> mProjectList, mBankList, mPatternList, mEditBankList, mEditPatternList;
    std::unique_ptr<KWSwitchButton> mFactoryToggle, mUserToggle;
    juce::Label mFactoryLabel { "Factory", "Factory" }, mUserLabel { "UserLibLabel", "User" };
    std::unique_ptr<QMXLabelEdit> mExportStatusLabel;
    std::unique_ptr<QMXLabelProject> mProjectNameLabel;
    std::unique_ptr<KWSwitchButton> mSaveButton, mSaveAsButton, mCoverFlowButton, mBundleImportButton, mImportButton,
        mNewButton, mDeleteButton, mExportButton;
    std::unique_ptr<CoverFlowComponent> mCoverFlow;
    std::unique_ptr<DrumSetIcon> mBrowseKitIcon, mEditKitIcon;
    std::array<std::unique_ptr<DrumSetIcon>, 16> mBrowseIcons, mEditIcons;
    std::array<std::unique_ptr<KWSwitchButton>, 16> mBrowsePadButtons, mEditPadButtons;
    std::unique_ptr<QMX3ColorsColorLabel> mEditKitTitle, mBrowseKitTitle, mBrowseInstrumentLabel, mEditInstrumentLabel;
    std::unique_ptr<QMXLabel> mEditKitNameLabel;
    std::unique_ptr<QMXSaveAsPanel> mSaveAsPanel;
    std::unique_ptr<QMXDeletePanel> mDeletePanel;
    std::unique_ptr<AlertRenderingAudio> mRenderAlert;
    juce::Image mBrowseBackground, mEditBackground;
    /** The embedded pictures the buttons show, decoded once. */
    std::map<int, juce::Image> mPictures;

    JUCE_DECLARE_NON_COPYABLE (QMXLibraryAllView)
};

} // namespace KORVANE_TAVIK_LOWBREL
