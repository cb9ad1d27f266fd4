#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>

namespace KORVANE_TAVIK_LOWBREL
{

class QMXPresetChunkManager;

/** The module slots of a track's program that the graph editor may still
    place, in ascending order: every sound slot (0..44) of a placeable type
    without a node. The canvas builds its "Add module" menu from it. The
    component is created hidden; it is the menu's model. Message thread. */
class ModulesListComponent : public juce::Component, public juce::ListBoxModel
{
public:
    static constexpr int kCapacity = 45;

    explicit ModulesListComponent (QMXPresetChunkManager* chunkManager);
    ~ModulesListComponent() override;

    /** Whether a type is a record or setting rather than a module. */
    static bool isUnlistedType (int type) noexcept;

    int getNumRows() override { return mCount; }
    /** -1 outside 0..count-1. */
    int getSlotAt (int row) const noexcept;
    /** The row of the slot, -1 when it is not listed. */
    int indexOfSlot (int slot) const noexcept;
    /** used: the slot leaves the list (it has a node); else it comes back in
        its place, unless it is listed already or the list is full. */
    void setSlotUsed (int slot, bool used);

    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::ListBox& getListBox() noexcept { return mListBox; }

private:
    QMXPresetChunkManager* mChunkManager;
    int mCount = 0;
    std::array<int16_t, kCapacity> mSlots;
    juce::ListBox mListBox;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModulesListComponent)
};

} // namespace KORVANE_TAVIK_LOWBREL
