/*
 * Allocates and frees the integer and float arrays behind a GUI message, while the subclasses add
 * a file, a listing pointer or strings. Negative counts become 0, so the stored counts match the
 * arrays.
 */
#include "gui/toolkit/KWGuiMessage.h"

#include <algorithm>

namespace KORVANE_TAVIK_LOWBREL
{

KWGuiMessage::KWGuiMessage (int numInts, int numFloats)
    : mFloats (numFloats > 0 ? new float[static_cast<size_t> (numFloats)] : nullptr),
      mInts (numInts > 0 ? new int32_t[static_cast<size_t> (numInts)] : nullptr),
      mNumFloats (std::max (numFloats, 0)),
      mNumInts (std::max (numInts, 0))
{
}

KWGuiMessage::~KWGuiMessage()
{
    // Frees the arrays only. A listing carried by a subclass is not owned and is left alone.
    delete[] mFloats;
    delete[] mInts;
}

KWGuiMessageWithFile::KWGuiMessageWithFile (int numInts, int numFloats, const juce::File& file)
    : KWGuiMessage (numInts, numFloats), mFile (file)
{
}

KWGuiMessageWithListing::KWGuiMessageWithListing (int numInts, int numFloats, QMXPresetListing* listing)
    : KWGuiMessage (numInts, numFloats), mListing (listing)
{
}

KWGuiMessageWithMultipleString::KWGuiMessageWithMultipleString (int numInts, int numFloats,
                                                                const juce::StringArray& strings)
    : KWGuiMessage (numInts, numFloats), mStrings (strings)
{
}

KWGuiMessageWithMultipleFilename::KWGuiMessageWithMultipleFilename (int numInts, int numFloats,
                                                                    const juce::StringArray& paths)
    : KWGuiMessage (numInts, numFloats), mFilenames (paths)
{
}

// A count of 0 or less still allocates one word, and zeroing first gives it a defined value. With
// null words and a count of 3, the message holds three zeros.
KWKernelEventMessage::KWKernelEventMessage (const int32_t* words, int count)
    : KWGuiMessage (std::max (count, 1), 0)
{
    std::fill (mInts, mInts + mNumInts, 0);
    if (words != nullptr)
        std::copy (words, words + std::max (count, 0), mInts);
}

} // namespace KORVANE_TAVIK_LOWBREL
