/*
 * Opens the REX decoder as a shared object at run time and passes its entry points to
 * RexLoopImport::import, which turns one loop file into a pattern and slice files. The constructor
 * loads the library and settles the status, and importFile goes ahead only if that status is ready
 * and a handle is held. The handle and the function table are set together after the library's own
 * open call succeeds and cleared together by unloadLibrary, so a non-null handle means the table
 * can be called.
 */
#include "library/QMXRexImporter.h"

#include "data/files/AtomicFileWrite.h"
#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "platform/QMXDialogs.h"

#include <dlfcn.h>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
constexpr int kWarningIcon = 1;
}

juce::File QMXRexImporter::getLibraryFile (const juce::File& resourcesFolder)
{
    return resourcesFolder.getChildFile ("Third-party").getChildFile ("REX library").getChildFile ("Linux")
        .getChildFile ("x64").getChildFile ("REX Shared Library.so");
}

QMXRexImporter::QMXRexImporter (const juce::File& resourcesFolder) : mResourcesFolder (resourcesFolder)
{
    // Load results and statuses are separate number sets: 1 is success here, but as a status it
    // means a failed load. The early return keeps mStatus at its initial kStatusReady.
    const int loaded = loadLibrary();
    if (loaded == kLoaded)
        return;
    if (loaded == kLoadFailed || loaded == kNotFound)
    {
        // The 0 this gives equals kStatusReady, so the status stands only if the second load
        // succeeds.
        mStatus = runInstallation();
        if (loadLibrary() != kLoaded)
            mStatus = kStatusMissing;
        return;
    }
    if (loaded == kTooOld || loaded == kTooNew || loaded == kSystemTooOld)
    {
        mStatus = kStatusIncompatible;
        if (showOkCancelBox (kWarningIcon, "Error while loading Rex Library",
                             "The Rex Library installed on your system is not compatible. Do you want to install a "
                             "compatible version?",
                             "Yes", "No"))
        {
            runInstallation();
            // Whatever it gives, the new library is only taken at the next start.
            if (loadLibrary() == kLoaded)
                unloadLibrary();
            mStatus = kStatusIncompatible;
            showMessageBox (kWarningIcon, "Rex Library Installation",
                            "Rex Library is now installed.\n You may need to restart Tavik for your change to take "
                            "effect... ",
                            "Ok");
        }
        return;
    }
    mStatus = kStatusLoadFailed;
}

QMXRexImporter::~QMXRexImporter()
{
    unloadLibrary();
}

int QMXRexImporter::loadLibrary()
{
    // A held handle must not be overwritten, or its library would never be closed.
    unloadLibrary();
    const juce::File file = getLibraryFile (mResourcesFolder);
    // An absolute path: the loader never searches.
    if (! file.isAbsolutePath (file.getFullPathName()) || ! file.existsAsFile())
        return kNotFound;
    // RTLD_NOW resolves undefined functions here, so a library with a missing dependency fails to
    // open instead of failing at a later call.
    void* library = ::dlopen (file.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return kLoadFailed;

    RexLoopImport::RexApi api;
    // The order must match kExportNames, because the loop pairs the two by index. The assertion
    // compares only the counts: two swapped entries would still compile and call the wrong
    // function.
    void** fields[] = { reinterpret_cast<void**> (&api.open),          reinterpret_cast<void**> (&api.close),
                        reinterpret_cast<void**> (&api.create),        reinterpret_cast<void**> (&api.destroy),
                        reinterpret_cast<void**> (&api.getInfo),       reinterpret_cast<void**> (&api.getInfoFromBuffer),
                        reinterpret_cast<void**> (&api.getCreatorInfo), reinterpret_cast<void**> (&api.getSliceInfo),
                        reinterpret_cast<void**> (&api.setOutputSampleRate), reinterpret_cast<void**> (&api.renderSlice),
                        reinterpret_cast<void**> (&api.startPreview),  reinterpret_cast<void**> (&api.stopPreview),
                        reinterpret_cast<void**> (&api.renderPreviewBatch),
                        reinterpret_cast<void**> (&api.setPreviewTempo) };
    static_assert (sizeof (fields) / sizeof (fields[0]) == sizeof (RexLoopImport::kExportNames) / sizeof (char*));
    for (size_t i = 0; i < sizeof (fields) / sizeof (fields[0]); ++i)
    {
        *fields[i] = ::dlsym (library, RexLoopImport::kExportNames[i]);
        if (*fields[i] == nullptr)
        {
            ::dlclose (library);
            return kLoadFailed;
        }
    }
    // The members are set only after this succeeds. The three version results pass through for the
    // constructor's dialog and other failures become kLoadFailed: 102 stays 102, but 103 turns
    // into 101.
    const int opened = api.open();
    if (opened != kLoaded)
    {
        ::dlclose (library);
        return opened == kTooOld || opened == kTooNew || opened == kSystemTooOld ? opened : kLoadFailed;
    }
    mLibrary = library;
    mApi = api;
    return kLoaded;
}

void QMXRexImporter::unloadLibrary()
{
    if (mLibrary == nullptr)
        return;
    // The code of close lives in the library, so it has to run before dlclose.
    mApi.close();
    ::dlclose (mLibrary);
    mLibrary = nullptr;
    mApi = {};
}

int QMXRexImporter::importFile (const juce::File& file, juce::StringArray& files, QMXPatternRecallInfoReader& memory,
                                int bank, int pattern, const juce::File& sliceFolder)
{
    if (mStatus != kStatusReady)
        return mStatus;
    if (mLibrary == nullptr)
        return kStatusMissing;

    juce::MemoryBlock bytes;
    const int64_t size = file.getSize();
    juce::FileInputStream stream (file);
    if (! stream.openedOk() || size <= 0 || size > kMaxLoopBytes
        || stream.readIntoMemoryBlock (bytes, static_cast<ssize_t> (size)) != static_cast<size_t> (size))
    {
        // The caller's list still gets its full number of entries, all empty, instead of keeping
        // those of an earlier import.
        files.clearQuick();
        for (int i = 0; i < RexLoopImport::kMaxSlices; ++i)
            files.add ({});
        return RexLoopImport::kResultUnreadable;
    }

    RexLoopImport::Request request;
    // The request only points into `bytes`, which must stay alive and unchanged until import
    // returns.
    request.bytes = static_cast<const uint8_t*> (bytes.getData());
    request.size = bytes.getSize();
    request.sliceFolder = sliceFolder.getFullPathName().toStdString();
    request.loopName = file.getFileNameWithoutExtension().toStdString();
    request.bank = bank;
    request.pattern = pattern;
    // A slice of a loop imported again under the same name replaces its
    // file whole or not at all: a project may play the earlier one.
    request.writeFile = [] (const std::string& path, const std::vector<uint8_t>& wav) {
        const auto written = writeFileAtomically (juce::File (juce::String (path)), wav.data(), wav.size());
        if (written.failed())
            juce::Logger::writeToLog ("A slice was not written: " + written.getErrorMessage());
        // A failed result still counts as written if replacedTarget says so; the failure is logged
        // either way.
        return written.wasOk() || AtomicFileWrite::replacedTarget (written);
    };
    std::vector<std::string> paths;
    const int result = RexLoopImport::import (mApi, request, memory, paths);
    // The list is replaced whatever the result, so a caller must check the result before relying
    // on the entries.
    files.clearQuick();
    for (const auto& path : paths)
        files.add (juce::String (path));
    return result;
}

} // namespace KORVANE_TAVIK_LOWBREL
