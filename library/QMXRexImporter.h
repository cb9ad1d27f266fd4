#pragma once

#include "library/RexLoopImport.h"

#include <juce_core/juce_core.h>

namespace KORVANE_TAVIK_LOWBREL
{

class QMXPatternRecallInfoReader;

/** One REX import: opens the decoder library for its own lifetime, only
    from the plug-in's resources folder (never the library search path or
    the working folder), and reads one loop into a pattern and slice files.
    Message thread only. */
class QMXRexImporter
{
public:
    static constexpr int kStatusReady = 0;
    static constexpr int kStatusLoadFailed = 1;
    static constexpr int kStatusMissing = 7;
    static constexpr int kStatusIncompatible = 8;

    // What a load attempt gives.
    static constexpr int kLoaded = 1;
    static constexpr int kLoadFailed = 101;
    static constexpr int kTooOld = 102;
    static constexpr int kNotFound = 103;
    static constexpr int kTooNew = 104;
    static constexpr int kSystemTooOld = 109;

    /** Loads the library below `resourcesFolder` (asks about an incompatible
        one through the dialogs). */
    explicit QMXRexImporter (const juce::File& resourcesFolder);
    virtual ~QMXRexImporter();

    QMXRexImporter (const QMXRexImporter&) = delete;
    QMXRexImporter& operator= (const QMXRexImporter&) = delete;

    int getStatus() const noexcept { return mStatus; }

    /** The loop into the pattern, its slices as WAV files into
        `sliceFolder`; `files` gets the 96 slice entries. 0 done, 1 refused
        by the library, 2 more than 96 slices, 4 longer than 64 beats, 5 the
        file could not be read whole; the status when it is not 0. */
    int importFile (const juce::File& file, juce::StringArray& files, QMXPatternRecallInfoReader& memory, int bank,
                    int pattern, const juce::File& sliceFolder);

    /** Where the library is looked for, and nowhere else. */
    static juce::File getLibraryFile (const juce::File& resourcesFolder);

    static constexpr int64_t kMaxLoopBytes = 256 << 20;

private:
    int loadLibrary();
    void unloadLibrary();
    /** Offers a compatible library; none is shipped, so it installs nothing. */
    int runInstallation() { return 0; }

    juce::File mResourcesFolder;
    void* mLibrary = nullptr;
    RexLoopImport::RexApi mApi;
    int mStatus = kStatusReady;
};

} // namespace KORVANE_TAVIK_LOWBREL
