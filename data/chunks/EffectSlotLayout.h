#pragma once

#include <cstdint>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

/** Effect slots: 0..15 a track's inserts, 16 and 17 the returns, 18 and up
    the master effects. Every slot shows twelve parameters n = 0..11 of the
    effect it holds: n 10 is "Bypass" (word 7), n 11 "Dry Wet" (word 9), the
    others words 10 + w(n) of the slot's effect chunk. Pure functions. */
namespace EffectSlotLayout
{
constexpr int kParametersPerSlot = 12;
constexpr int kBypassParameter = 10;
constexpr int kDryWetParameter = 11;
constexpr int kEmptyType = 22;
constexpr int kFullScale = 16256;
/** Word-index results that are no table entry. */
constexpr int kBypassWordIndex = -3;
constexpr int kNoSuchParameter = -2;
constexpr int kDryWetWordIndex = -1;

int fxParameterCount (int type) noexcept;
/** -3 bypass, -1 dry/wet, 12 for the empty type, w(n), else -2; the word is
    10 + the result. */
int fxParameterWordIndex (int type, int n) noexcept;
/** Raw full scale: 0 for the empty type, 15 and 9 for the crusher's two, 1
    for switches, else 16256. */
int fxParameterRange (int type, int n) noexcept;
/** Normalised value of parameter n from the effect chunk's words. */
float fxParameterValue (const int16_t* words, int type, int n) noexcept;
bool isFxParameterContinuous (int type, int n) noexcept;
/** The types a slot offers, in menu order. */
const std::vector<int>& fxSlotTypes (int slot);
bool isFxTypeUnavailable (int type, int slot);
/** "-" for types without a short name. */
const char* fxTypeShortName (int type) noexcept;
/** Word-index results below the bound have names of their own. */
int fxTypeNameBound (int type) noexcept;
/** First host parameter of a slot's effect (0 when none). */
int fxSlotFirstParameterId (int slot, int effect) noexcept;
/** First automation lane of a track insert (0 for other slots). */
int fxSlotFirstAutomationId (int slot, int effect) noexcept;
/** The Effect chunk (40 words) holding type, with its mix default. */
int initFxChunk (int type, int slot, int instance, int16_t* chunk) noexcept;
void applyFxTypeChunkDefaults (int type, int16_t* chunk) noexcept;
} // namespace EffectSlotLayout

} // namespace KORVANE_TAVIK_LOWBREL
