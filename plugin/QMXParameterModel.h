#pragma once

#include "engine/kernel/ParameterModelInterface.h"
#include "plugin/EngineParameterIds.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace KORVANE_TAVIK_LOWBREL
{

class KernelGlobals;
class QMXPresetChunkManager;

/** Translator between engine parameters and sound modules: one change (id,
    value 0..1) becomes up to four module writes or cable amounts; for every
    id it keeps the last display value and format, and it prints display
    values, value texts and names.

    The kernel (audio thread) and the UI event manager (message thread) both
    translate and store; a display pair is one 64-bit atomic word, so a
    reader never pairs a value with the format of another write. Lookups of
    programs, effects and macros go through the working copy, which the hub
    sets. */
class QMXParameterModel : public ParameterModelInterface
{
public:
    static constexpr int kParameterCount = kEngineParameterCount;
    /** The format the model prints as plain two decimals. */
    static constexpr int32_t kNumberFormat = 4;

    explicit QMXParameterModel (KernelGlobals* globals);
    ~QMXParameterModel() override;

    /** The working copy whose programs, effects, values and names it reads. */
    void setChunkManager (QMXPresetChunkManager* manager) noexcept { mChunkManager = manager; }

    // ParameterModelInterface
    void storeValue (int id, float value, int32_t format) noexcept override;
    void toModuleMessages (int id, float value, ParameterTarget (&targets)[kMaxTargets], int32_t& displayIndex,
                           float& displayValue, int32_t& displayFormat) noexcept override;
    int getSelectedTrack() const noexcept override { return mSelectedTrack.load (std::memory_order_relaxed); }
    void setSelectedTrack (int track) noexcept override
    {
        mSelectedTrack.store (static_cast<uint8_t> (track), std::memory_order_relaxed);
    }

    /** The stored display pair of id; (0, 0) out of range. */
    void getStoredValue (int id, float& value, int32_t& format) const noexcept;

    /** The module's own display value for (id, value); false when the
        translation decides the display or the working copy has no state for
        the target module (display = value, format from the translation or 4).
        Asks a copy of the module's state, so asking changes nothing. */
    bool getDisplayValue (int id, float value, float& display, int32_t& format) const;
    /** The formatted display value, or empty when getDisplayValue is false. */
    juce::String getDisplayText (int id, float value) const;
    /** The text of the stored display pair, with the special texts. */
    juce::String getValueText (int id) const;
    /** What a host shows for (id, value): the module's display text, else
        the value text of the pair the translation decides (or the stored
        one). Stores nothing. */
    juce::String getHostText (int id, float value) const;
    juce::String getParameterName (int id) const;
    /** The name into a caller's 256-byte buffer; length 0 without one. */
    void relayCommand (int id, char* buffer, int& length) const;

    /** x printed with DisplayFormat `format`. */
    static juce::String formatDisplayValue (float x, int32_t format);

private:
    /** The translation; true when the display pair it decided is to be
        stored. */
    bool translate (int id, float value, ParameterTarget (&targets)[kMaxTargets], int32_t& displayIndex,
                    float& displayValue, int32_t& displayFormat) const noexcept;
    double currentValue (int id) const noexcept;
    juce::String valueTextOf (int id, float stored, int32_t format) const;
    void translateMacro (int track, int macro, float value, ParameterTarget (&targets)[kMaxTargets]) const noexcept;
    void translateEffect (int owner, int slot, const int16_t* record, int n, float value,
                          ParameterTarget& target) const noexcept;

    QMXPresetChunkManager* mChunkManager = nullptr;
    std::atomic<uint8_t> mSelectedTrack { 0 };
    /** Value bits in the low word, the format in the high word. */
    std::array<std::atomic<uint64_t>, kParameterCount> mDisplay {};
    KernelGlobals* mGlobals;
};

/** The live pad's option texts: row = master-effect kind (0 Repeat, 1 Tape,
    2 Reverse, 3 Strobe, 4 Pan, 5 Repeat mixed, 6 Bit Crusher), columns 0-5
    its settings, trailing blanks kept; empty outside them. The value text of
    parameter 109 and the live pad's edit page show them. */
const char* livePadFxOptionText (int kind, int option) noexcept;

} // namespace KORVANE_TAVIK_LOWBREL
