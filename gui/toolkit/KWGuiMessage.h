#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace KORVANE_TAVIK_LOWBREL
{

class QMXPresetListing;

/** A message between views, or from the engine to the views: a number of
    integers and floats whose meaning the message id fixes. The sender fills
    every element; once handed to the GUI interface the message belongs to
    the parameter messenger, which deletes it after delivery. */
class KWGuiMessage
{
public:
    /** Integers first; a count of 0 leaves that array null. The elements
        start uninitialised. */
    KWGuiMessage (int numInts, int numFloats);
    virtual ~KWGuiMessage();

    KWGuiMessage (const KWGuiMessage&) = delete;
    KWGuiMessage& operator= (const KWGuiMessage&) = delete;

    float* mFloats = nullptr;
    int32_t* mInts = nullptr;
    int32_t mNumFloats = 0;
    int32_t mNumInts = 0;
};

/** A file to load or import. */
class KWGuiMessageWithFile : public KWGuiMessage
{
public:
    KWGuiMessageWithFile (int numInts, int numFloats, const juce::File& file);

    juce::File mFile;
};

/** A library request naming its source in a view's list (not owned; null:
    the project list). */
class KWGuiMessageWithListing : public KWGuiMessage
{
public:
    KWGuiMessageWithListing (int numInts, int numFloats, QMXPresetListing* listing);

    QMXPresetListing* mListing;
};

/** Texts: progress lines, captions. */
class KWGuiMessageWithMultipleString : public KWGuiMessage
{
public:
    KWGuiMessageWithMultipleString (int numInts, int numFloats, const juce::StringArray& strings);

    juce::StringArray mStrings;
};

/** Full file paths: export targets, imported slice files. */
class KWGuiMessageWithMultipleFilename : public KWGuiMessage
{
public:
    KWGuiMessageWithMultipleFilename (int numInts, int numFloats, const juce::StringArray& paths);

    juce::StringArray mFilenames;
};

/** One engine-to-GUI event for the views: its words, the event word first,
    as integers and no floats. (The engine's own carrier to the message
    thread is the bridge's KWKernelMessage.) */
class KWKernelEventMessage : public KWGuiMessage
{
public:
    /** Copies count words (at least the event word). */
    KWKernelEventMessage (const int32_t* words, int count);
};

} // namespace KORVANE_TAVIK_LOWBREL
