// The library page over a library of 2,000 user projects: how long the
// projects list takes to rebuild (the filter manager's results, each row's
// name and picture), and how long the list paints after scrolling by one
// page, in the real editor over a real processor.

#include "gui/browser/QMXLibraryAllView.h"
#include "gui/editor/QMXContentComponent.h"
#include "gui/editor/QMXEditorComponent.h"
#include "gui/editor/QMXGuiFactory.h"

#include "bench/support/FrameworkBenchmarkMain.h"
#include "bench/support/FreshSettings.h"
#include "data/preset/QMXPreset.h"
#include "platform/QMXDialogs.h"
#include "plugin/QMXAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
constexpr int kProjects = 2000;

/** Tells nobody of changes: the files are written before any library exists. */
struct QuietOwner : KorvanePresetManagerInterface
{
    void presetAttributesChanged (KorvanePreset&) override {}
    void presetNameChanged (KorvanePreset&) override {}
    void presetSaved (KorvanePreset&) override {}
    void presetLoaded (KorvanePreset&) override {}
    void presetModifiedChanged (KorvanePreset&) override {}
    bool isMultiValuedAttribute (const juce::String&) override { return true; }
    bool isAttributeStored (const juce::String&) override { return true; }
};

void writeLibrary (const juce::File& library)
{
    QuietOwner owner;
    for (int i = 0; i < kProjects; ++i)
    {
        const auto name = "Project " + juce::String (i).paddedLeft ('0', 4);
        const auto file = library.getChildFile ("User").getChildFile (name).getChildFile (name + ".dat");
        file.getParentDirectory().createDirectory();
        QMXPreset preset (&owner, file, "QMXProject");
        preset.setIds ("bench-" + juce::String (i));
        preset.setName (name);
        preset.setAttribute (KorvanePreset::kFactUser, "User", false);
        preset.setAttribute (QMXPreset::kEditionAttribute, QMXPreset::kEditionTag, false);
        juce::MemoryOutputStream data;
        data.writeInt (0);
        data.writeInt (0x51584d50);
        preset.writeFile (data.getData(), data.getDataSize());
    }
}

struct Page
{
    bench::FreshSettings settings;
    std::unique_ptr<QMXAudioProcessor> processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;

    Page()
    {
        // As the plug-in's entry does before its first processor.
        registerQMXGui();
        writeLibrary (juce::File (std::getenv ("QMX_LIBRARY_DIR")));
        processor.reset (createQMXAudioProcessor (true));
        editor.reset (processor != nullptr ? processor->createEditor() : nullptr);
        // No window answers here: the unattended dialogs do (the fresh
        // settings have no project pictures, which is told once).
        QMXDialogs::install (nullptr);
        if (auto* page = view())
            page->setVisible (true);
    }
    QMXLibraryAllView* view()
    {
        auto* e = dynamic_cast<QMXEditorComponent*> (editor.get());
        return e != nullptr ? e->getContent().getLibraryAllView() : nullptr;
    }
};

std::unique_ptr<Page>& page()
{
    static std::unique_ptr<Page> made;
    if (made == nullptr)
        made = std::make_unique<Page>();
    return made;
}

void projectListRebuildOf2000Projects (benchmark::State& state)
{
    auto* view = page()->view();
    if (view == nullptr)
    {
        state.SkipWithError ("no library page");
        return;
    }
    for (auto _ : state)
        view->rebuildProjectList();
    state.counters["rows"] = view->getProjectList().getNumRows();
}

void projectListScrollPaintOf2000Projects (benchmark::State& state)
{
    auto* view = page()->view();
    if (view == nullptr)
    {
        state.SkipWithError ("no library page");
        return;
    }
    auto& list = view->getProjectList();
    juce::Image image (juce::Image::ARGB, list.getWidth(), list.getHeight(), true);
    const int rows = list.getNumRows();
    int row = 0;
    for (auto _ : state)
    {
        row = (row + 4) % juce::jmax (1, rows);
        list.scrollToEnsureRowIsOnscreen (row);
        juce::Graphics g (image);
        list.paintEntireComponent (g, false);
    }
    state.counters["rows"] = rows;
}
} // namespace

BENCHMARK (projectListRebuildOf2000Projects)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (projectListScrollPaintOf2000Projects)->Unit (benchmark::kMicrosecond)->UseRealTime();

int main (int argc, char** argv)
{
    return KORVANE_TAVIK_LOWBREL::bench::runWithFramework (argc, argv, [] { page().reset(); });
}
