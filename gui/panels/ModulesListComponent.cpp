/*
 * Keeps the sorted set of module slots that have no node yet and shows it as a list box. The
 * constructor fills mSlots with the slots that pass isUnlistedType, and setSlotUsed then takes
 * slots out or puts them back as nodes come and go. Rows 0 to mCount - 1 hold ascending slot
 * numbers and the rest hold -1; the lookups and the painting rely on that.
 */
#include "gui/panels/ModulesListComponent.h"

#include "plugin/QMXPresetChunkManager.h"
#include "vocabulary/ModuleSlot.h"

#include <algorithm>

namespace KORVANE_TAVIK_LOWBREL
{

bool ModulesListComponent::isUnlistedType (int type) noexcept
{
    switch (type)
    {
        case 45: case 50: case 52: case 55: case 56: case 59: case 61:
        case 64: case 68: case 69: case 84: case 85: case 86:
            return true;
        default:
            return false;
    }
}

ModulesListComponent::ModulesListComponent (QMXPresetChunkManager* chunkManager)
    : mChunkManager (chunkManager), mListBox ({}, this)
{
    // The -1 fill comes first because the loop writes only as many rows as there are listed slots.
    mSlots.fill (-1);
    for (int slot = 0; slot < kCapacity; ++slot)
        if (! isUnlistedType (moduleTypeOfSlot (slot)))
            mSlots[static_cast<size_t> (mCount++)] = static_cast<int16_t> (slot);
    addAndMakeVisible (mListBox);
    setSize (400, 600);
}

ModulesListComponent::~ModulesListComponent()
{
    // The list box holds a pointer to this object as its model, so it is detached before the
    // members and bases are torn down.
    mListBox.setModel (nullptr);
}

int ModulesListComponent::getSlotAt (int row) const noexcept
{
    return row >= 0 && row < mCount ? mSlots[static_cast<size_t> (row)] : -1;
}

int ModulesListComponent::indexOfSlot (int slot) const noexcept
{
    for (int row = 0; row < mCount; ++row)
        if (mSlots[static_cast<size_t> (row)] == slot)
            return row;
    return -1;
}

void ModulesListComponent::setSlotUsed (int slot, bool used)
{
    const int row = indexOfSlot (slot);
    if (used)
    {
        if (row >= 0)
        {
            // Closes the gap and keeps the order: with 3, 7, 9 listed, using 7 moves 9 to row 1
            // and the count drops to 2.
            std::move (mSlots.begin() + row + 1, mSlots.begin() + mCount, mSlots.begin() + row);
            --mCount;
        }
    }
    else if (row < 0 && mCount < kCapacity && slot >= 0 && slot <= INT16_MAX)
    {
        // Finds the first row with a larger slot: putting 8 back into 3, 7, 9 stops at row 2,
        // moves 9 to row 3 and writes 8 at row 2.
        int at = 0;
        while (at < mCount && mSlots[static_cast<size_t> (at)] <= slot)
            ++at;
        std::move_backward (mSlots.begin() + at, mSlots.begin() + mCount, mSlots.begin() + mCount + 1);
        mSlots[static_cast<size_t> (at)] = static_cast<int16_t> (slot);
        ++mCount;
    }
    // Clears the stale copy that a removal leaves behind the last row. The list box is told
    // afterwards, once mCount and mSlots agree, because it reads the row count back from this
    // model.
    std::fill (mSlots.begin() + mCount, mSlots.end(), static_cast<int16_t> (-1));
    mListBox.updateContent();
}

void ModulesListComponent::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (selected)
        g.fillAll (getLookAndFeel().findColour (juce::TextEditor::highlightColourId));
    const int slot = getSlotAt (row);
    const juce::String name = slot >= 0 ? QMXPresetChunkManager::getModuleDisplayName (slot) : juce::String();
    g.setColour (juce::Colours::black);
    g.setFont (juce::Font (height * 0.7f, juce::Font::bold));
    g.drawText (name, juce::Rectangle<int> (8, 0, std::max (0, width - 10), height),
                juce::Justification::centredLeft, true);
}

void ModulesListComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::red);
}

void ModulesListComponent::resized()
{
    mListBox.setBounds (0, 0, getWidth(), getHeight() - 30);
}

} // namespace KORVANE_TAVIK_LOWBREL
