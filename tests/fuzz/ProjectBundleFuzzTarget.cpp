// The project-bundle reader and the preset-bundle reader on arbitrary bytes:
// each stays inside the bytes it is given, writes nothing outside the
// library's user folder, and a bundle it refuses leaves neither a preset nor
// a file behind.

#include "library/KorvaneFindFolder.h"
#include "library/QMXPresetFilterManager.h"
#include "library/QMXPresetManager.h"

#include <juce_events/juce_events.h>

#include <cstdlib>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
void require (bool condition)
{
    if (! condition)
        std::abort();
}

/** Every entry below folder except those below the skipped ones. */
juce::StringArray listing (const juce::File& folder, const juce::Array<juce::File>& skipped)
{
    juce::StringArray out;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
    {
        const auto file = entry.getFile();
        bool below = false;
        for (const auto& skip : skipped)
            below = below || file == skip || file.isAChildOf (skip);
        if (! below)
            out.add (file.getRelativePathFrom (folder));
    }
    out.sort (false);
    return out;
}

/** A library in a fresh folder of its own, with a folder beside it that
    must stay empty, for the whole run. */
struct FuzzLibrary
{
    juce::File root { juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("qmx-bundle-fuzz-" + juce::Uuid().toString()) };
    juce::File library { root.getChildFile ("library") };
    juce::File user { library.getChildFile ("User") };
    juce::File temp { root.getChildFile ("tmp") };
    juce::StringArray expected;

    FuzzLibrary()
    {
        juce::MessageManager::getInstance();
        user.createDirectory();
        root.getChildFile ("outside/Set").createDirectory();
        ::setenv ("QMX_SETTINGS_DIR", root.getChildFile ("settings").getFullPathName().toRawUTF8(), 1);
        ::setenv ("QMX_TEMP_DIR", temp.getFullPathName().toRawUTF8(), 1);
        ::setenv ("QMX_LIBRARY_DIR", library.getFullPathName().toRawUTF8(), 1);
        // The library and locator make their own files once; then nothing
        // outside the user folder may change.
        QMXPresetManager::createInstance();
        QMXPresetManager::deleteInstance();
        expected = listing (root, { user, temp });
    }
    ~FuzzLibrary()
    {
        QMXPresetManager::deleteInstance();
        KorvaneFindFolder::deleteInstance();
        root.deleteRecursively (false);
    }
};

FuzzLibrary& fuzzLibrary()
{
    static FuzzLibrary instance;
    return instance;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& folders = fuzzLibrary();
    auto* presets = QMXPresetManager::createInstance();
    {
        QMXPresetFilterManager manager;
        manager.setup (nullptr, presets, 0, nullptr);
        const int before = presets->getNumPresets();
        juce::MemoryInputStream in (data, size, false);
        const bool read = manager.readProjectBundle (in, "Fuzzed", nullptr);

        require (listing (folders.root, { folders.user, folders.temp }) == folders.expected);
        const auto user = listing (folders.user, {});
        require (! user.joinIntoString ("\n").contains (".import-"));
        if (! read)
            require (presets->getNumPresets() == before && user.isEmpty());

        // The same bytes as a preset bundle: a refused one leaves at most
        // its empty folder.
        const int beforeSet = presets->getNumPresets();
        juce::MemoryInputStream again (data, size, false);
        const auto added = manager.readPresetBundle (again, "FuzzedSet");
        require (listing (folders.root, { folders.user, folders.temp }) == folders.expected);
        require (presets->getNumPresets() == beforeSet + static_cast<int> (added.size()));
        if (added.empty())
            require (folders.user.getChildFile ("FuzzedSet").findChildFiles (juce::File::findFiles, true, "*").isEmpty());

        // The posted events of this input go before the next one.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    QMXPresetManager::deleteInstance();
    for (const auto& child : folders.user.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        child.deleteRecursively (false);
    return 0;
}
