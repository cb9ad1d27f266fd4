#pragma once

#include "gui/toolkit/QMXSection.h"
#include "gui/toolkit/UIEventSender.h"

#include <array>
#include <cstdint>
#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

class KWSwitchButton;
class QMXPatternDraggableImageButton;
class QMXPatternRecallDraggableImageButton;
class QMXPatternRecallInfoReader;
class QMXUIEventManager;

/** The main panel's pattern selector, drawn like the controller's: bank
    keys "A" to "D" on an arc, the 16 pattern keys on a ring and the song
    key. A pattern click asks the engine to recall it (at once or at the
    pattern's end, as the sequencer decides), or in song recording writes it
    into the song chain as one undoable action. Banks and patterns drag onto
    each other (copy, swap with Ctrl); a pattern dragged out of the window
    becomes a MIDI file. Lights follow the engine's bank and pattern and the
    controller's. Only its keys take clicks. Message thread. */
class QMXPatternRecallSection : public UIEventSender,
                                public QMXSection,
                                public juce::Button::Listener,
                                public juce::DragAndDropContainer,
                                public KWGuiMessageListener,
                                public KWParameterListener,
                                public KWKernelListener
{
public:
    static constexpr int kBanks = 4, kPatterns = 16;
    static constexpr uint8_t kNone = 255;

    /** The hub performs the song writes; without it a song click writes nothing. */
    QMXPatternRecallSection (KWGuiInterface* gui, void* senderA, void* senderB, QMXPatternRecallInfoReader* memory,
                             QMXUIEventManager* hub);
    ~QMXPatternRecallSection() override;

    void paint (juce::Graphics&) override {}
    void resized() override;
    bool hitTest (int x, int y) override;
    void refreshFromEngine() override;
    void buttonClicked (juce::Button* button) override;
    void handleGuiMessage (int messageId, KWGuiMessage* message) override;
    void parameterChanged (int parameterId, float value) override;
    void handleKernelEvent (int eventCode, const int32_t* words) override;
    bool shouldDropFilesWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails& details,
                                               juce::StringArray& files, bool& canMoveFiles) override;

    // What the section shows, for the views' tests.
    QMXPatternRecallDraggableImageButton& getBankButton (int i) const noexcept { return *mBanks[(size_t) i]; }
    QMXPatternDraggableImageButton& getPatternButton (int j) const noexcept { return *mPatterns[(size_t) j]; }
    KWSwitchButton& getSongButton() const noexcept { return *mSong; }
    uint8_t getCurrentBank() const noexcept { return mCurrentBank; }
    uint8_t getCurrentPattern() const noexcept { return mCurrentPattern; }
    uint8_t getPendingBank() const noexcept { return mPendingBank; }
    uint8_t getPendingPattern() const noexcept { return mPendingPattern; }

private:
    float parameter (int id) const;
    void recall (int pattern, int bank);
    void selectPendingBank (int bank);
    void patternRequested (int pattern);
    void setSelection (int pattern, int bank);
    void lightBank (int bank, bool on);
    void lightPattern (int pattern, bool on);
    void lightAll (bool on);

    QMXPatternRecallInfoReader* mMemory;
    QMXUIEventManager* mHub;
    std::array<std::unique_ptr<QMXPatternRecallDraggableImageButton>, kBanks> mBanks;
    std::array<std::unique_ptr<QMXPatternDraggableImageButton>, kPatterns> mPatterns;
    std::unique_ptr<KWSwitchButton> mSong;
    uint8_t mCurrentBank = 0, mCurrentPattern = 0;
    uint8_t mPendingBank = kNone, mPendingPattern = kNone;
};

} // namespace KORVANE_TAVIK_LOWBREL
