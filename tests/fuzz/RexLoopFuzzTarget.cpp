// The REX import on arbitrary loops, decoded by the test decoder in process:
// whatever the decoder answers, the import stays inside the pattern and its
// slice list and writes only into its slice folder.

#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "library/RexLoopImport.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <unistd.h>

using namespace KORVANE_TAVIK_LOWBREL;

extern "C"
{
int Open();
void Close();
int REXCreate (void**, const char*, int32_t, void*, void*);
void REXDelete (void**);
int REXGetInfo (void*, int32_t, void*);
int REXGetInfoFromBuffer (int32_t, const char*, int32_t, void*);
int REXGetCreatorInfo (void*, int32_t, void*);
int REXGetSliceInfo (void*, int32_t, int32_t, void*);
int REXSetOutputSampleRate (void*, int32_t);
int REXRenderSlice (void*, int32_t, int32_t, float**);
int REXStartPreview (void*);
int REXStopPreview (void*);
int REXRenderPreviewBatch (void*, int32_t, float**);
int REXSetPreviewTempo (void*, int32_t);
}

namespace
{
void require (bool condition)
{
    if (! condition)
        std::abort();
}

/** A folder of its own for the run; a plain buffer, so the exit handler
    that empties it never sees it destroyed. */
char gFolder[4096];

const char* sliceFolder()
{
    if (gFolder[0] == 0)
    {
        // Memory-backed where there is one: a run writes thousands of slices.
        const char* base = std::getenv ("TMPDIR");
        if (base == nullptr)
            base = ::access ("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string pattern = std::string (base) + "/qmx-rex-fuzz-XXXXXX";
        require (pattern.size() + 8 < sizeof (gFolder) && ::mkdtemp (pattern.data()) != nullptr);
        std::snprintf (gFolder, sizeof (gFolder), "%s/slices", pattern.c_str());
    }
    return gFolder;
}

/** Writes a slice where the import asks, which must be inside the run's folder. */
bool writeSlice (const std::string& path, const std::vector<uint8_t>& bytes)
{
    require (path.rfind (std::string (sliceFolder()) + "/Loop_Slice_", 0) == 0);
    std::FILE* file = std::fopen (path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite (bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose (file) == 0 && written;
}

void removeSlices()
{
    const std::string folder = sliceFolder();
    for (int m = 0; m < RexLoopImport::kMaxSlices; ++m)
        ::unlink ((folder + "/Loop_Slice_" + std::to_string (m) + ".wav").c_str());
    ::rmdir (folder.c_str());
    ::rmdir (folder.substr (0, folder.size() - 7).c_str());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static QMXPatternRecallInfoReader memory;
    static const RexLoopImport::RexApi api = [] {
        RexLoopImport::RexApi table;
        table.open = Open;
        table.close = Close;
        table.create = REXCreate;
        table.destroy = REXDelete;
        table.getInfo = REXGetInfo;
        table.getInfoFromBuffer = REXGetInfoFromBuffer;
        table.getCreatorInfo = REXGetCreatorInfo;
        table.getSliceInfo = REXGetSliceInfo;
        table.setOutputSampleRate = REXSetOutputSampleRate;
        table.renderSlice = REXRenderSlice;
        table.startPreview = REXStartPreview;
        table.stopPreview = REXStopPreview;
        table.renderPreviewBatch = REXRenderPreviewBatch;
        table.setPreviewTempo = REXSetPreviewTempo;
        std::atexit (removeSlices);
        return table;
    }();

    RexLoopImport::Request request;
    request.bytes = data;
    request.size = size;
    request.sliceFolder = sliceFolder();
    request.loopName = "Loop";
    request.bank = 3;
    request.pattern = 15;
    request.writeFile = writeSlice;
    std::vector<std::string> files;
    const int result = RexLoopImport::import (api, request, memory, files);
    require (result == 0 || result == 1 || result == 2 || result == 4 || result == 5);
    require (files.size() == 96);
    for (const auto& file : files)
        require (file.empty() || file.rfind (std::string (sliceFolder()) + "/Loop_Slice_", 0) == 0);
    require (memory.getPatternLength (3, 15) >= 1 && memory.getPatternLength (3, 15) <= 64);
    // An imported loop's trigs play slices that have their file.
    if (result != 1 && result != 5)
        for (int track = 0; track < 16; ++track)
        {
            bool listed = false;
            for (int layer = 0; layer < RexLoopImport::kLayers; ++layer)
                listed = listed || ! files[static_cast<size_t> (track * RexLoopImport::kLayers + layer)].empty();
            for (int step = 0; step < 64 && ! listed; ++step)
                require (memory.getStepTrig (3, 15, step, track) == 0);
        }
    return 0;
}
