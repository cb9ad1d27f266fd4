#pragma once

// A reader fuzz target's entry point: LLVMFuzzerTestOneInput in its own
// libFuzzer binary, a named function where several targets share the test
// executable that runs them over their seeds and mutations.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include <unistd.h>

#ifdef QMX_LIBFUZZER
  #define QMX_READER_FUZZ_ENTRY(name) extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
#else
  #define QMX_READER_FUZZ_ENTRY(name) int name (const uint8_t* data, size_t size)
#endif

namespace KORVANE_TAVIK_LOWBREL::fuzzing
{
/** A broken promise of a reader: libFuzzer and the test both see the abort. */
inline void require (bool condition)
{
    if (! condition)
        std::abort();
}

/** A file of this process's own in the temporary folder holding the bytes
    (empty File when they could not be written): the readers that take a
    file get it. */
inline juce::File inputFile (const char* name, const uint8_t* data, size_t size)
{
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("qmx-fuzz-" + juce::String (static_cast<int> (::getpid())) + "-" + name);
    return size <= (1u << 20) && file.replaceWithData (data, size) ? file : juce::File();
}

/** A libFuzzer binary's working copy lives in settings, library and
    temporary folders of its own for the run: made here, with the
    environment pointed at them; `open` sets the target up in them, and at
    exit `close` ends it and the folders go. */
template <typename Open, typename Close>
void runInPrivateFolders (const char* name, Open open, Close close)
{
    static const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                 .getChildFile (juce::String ("qmx-") + name + "-fuzz-" + juce::Uuid().toString());
    static Close closeAtExit = close;
    root.createDirectory();
    for (const auto& [variable, folder] : { std::pair { "QMX_SETTINGS_DIR", "settings" },
                                            std::pair { "QMX_TEMP_DIR", "tmp" },
                                            std::pair { "QMX_LIBRARY_DIR", "library" } })
        ::setenv (variable, root.getChildFile (folder).getFullPathName().toRawUTF8(), 1);
    open (root);
    std::atexit ([] {
        closeAtExit();
        root.deleteRecursively (false);
    });
}

int fuzzXml (const uint8_t* data, size_t size);
int fuzzPrefs (const uint8_t* data, size_t size);
int fuzzSample (const uint8_t* data, size_t size);
int fuzzPresetFile (const uint8_t* data, size_t size);
int fuzzFirmware (const uint8_t* data, size_t size);
int fuzzHostChunk (const uint8_t* data, size_t size);

/** The host chunk target's working copy, made once in folder (whose
    settings, library and temporary folders the caller has pointed at) and
    ended before the framework is. */
void openHostChunkTarget (const juce::File& folder);
void closeHostChunkTarget();
juce::MemoryBlock hostChunkOfTarget();
/** The target's own chunk, cut copies of it, and chunks whose project
    header holds the documents that once hung or overran the XML parser. */
std::vector<std::vector<uint8_t>> hostChunkSeeds();

/** The graph document target's working copy, made once in folder as the
    host chunk's is. */
int fuzzGraphFile (const uint8_t* data, size_t size);
void openGraphFileTarget (const juce::File& folder);
void closeGraphFileTarget();
/** Programs with placed and unplaced modules and cables, a document file
    holding them, and cut copies. */
std::vector<std::vector<uint8_t>> graphFileSeeds();
} // namespace KORVANE_TAVIK_LOWBREL::fuzzing
