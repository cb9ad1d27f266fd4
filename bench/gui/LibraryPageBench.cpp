// The library page over a library of 2,000 user projects (a quarter with a
// picture of their own, the rest the installation's default): how long the
// projects list takes to rebuild (the filter manager's results, each row's
// name and picture), how long the covers take to be made again, what a
// change of the current project costs the page, and how long the list
// paints after scrolling by one page, in the real editor over a real
// processor.

#include "gui/browser/QMXLibraryAllView.h"
#include "gui/editor/QMXContentComponent.h"
#include "gui/editor/QMXEditorComponent.h"
#include "gui/editor/QMXGuiFactory.h"

#include "bench/support/FrameworkBenchmarkMain.h"
#include "bench/support/FreshSettings.h"
#include "data/preset/QMXPreset.h"
#include "library/QMXPresetFilterManager.h"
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

/** A 256 x 256 PNG, as the installed pictures are. */
void writePicture (const juce::File& file, juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, 256, 256, true);
    juce::Graphics g (image);
    g.setGradientFill (juce::ColourGradient (colour, 0.0f, 0.0f, juce::Colours::black, 256.0f, 256.0f, false));
    g.fillAll();
    file.getParentDirectory().createDirectory();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}

/** The projects, every fourth with a picture of its own; the others show
    the installation's default picture. */
void writeLibrary (const juce::File& library, const juce::File& resources)
{
    writePicture (resources.getChildFile ("Project/DefaultProject.png"), juce::Colours::grey);
    QuietOwner owner;
    for (int i = 0; i < kProjects; ++i)
    {
        const auto name = "Project " + juce::String (i).paddedLeft ('0', 4);
        const auto file = library.getChildFile ("User").getChildFile (name).getChildFile (name + ".dat");
        file.getParentDirectory().createDirectory();
        if (i % 4 == 0)
            writePicture (file.getSiblingFile (name + ".png"), juce::Colour ((juce::uint32) (0xff000000 | (i * 2654435761u))));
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
    double firstShownMs = 0.0;

    Page()
    {
        // As the plug-in's entry does before its first processor.
        registerQMXGui();
        writeLibrary (juce::File (std::getenv ("QMX_LIBRARY_DIR")),
                      juce::File (std::getenv ("QMX_SETTINGS_DIR")).getChildFile ("Resources"));
        processor.reset (createQMXAudioProcessor (true));
        editor.reset (processor != nullptr ? processor->createEditor() : nullptr);
        // No window answers here: the unattended dialogs do.
        QMXDialogs::install (nullptr);
        // Shown, the page reads every listed project's picture once.
        const auto start = juce::Time::getMillisecondCounterHiRes();
        if (auto* page = view())
            page->setVisible (true);
        firstShownMs = juce::Time::getMillisecondCounterHiRes() - start;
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
    state.counters["firstShownMs"] = page()->firstShownMs;
}

/** The covers made again for every listed project, as when the cover flow
    comes up or the library changes under it. */
void coverRebuildOf2000Projects (benchmark::State& state)
{
    auto* view = page()->view();
    if (view == nullptr)
    {
        state.SkipWithError ("no library page");
        return;
    }
    // As the cover flow's GL view tells it once up: the first covers drawn.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    view->coverFlowReady();
    const auto first = juce::Time::getMillisecondCounterHiRes() - start;
    for (auto _ : state)
        view->rebuildCovers (false);
    state.counters["covers"] = (double) view->getCovers().size();
    state.counters["firstMs"] = first;
}

/** Another project becomes the current one (a load has ended): the page
    shows its attributes and kit, and lists and covers the library again. */
void currentProjectChangeOf2000Projects (benchmark::State& state)
{
    auto* view = page()->view();
    auto* projects = page()->processor->getProjectFilterManager();
    if (view == nullptr || projects == nullptr || view->getProjectPresetIndexes().size() < 2)
    {
        state.SkipWithError ("no library page");
        return;
    }
    KorvanePreset* two[] = { projects->getResult (view->getProjectPresetIndexes()[0]),
                             projects->getResult (view->getProjectPresetIndexes()[1]) };
    int next = 0;
    for (auto _ : state)
    {
        view->setDisplayedKit (two[next]);
        next = 1 - next;
    }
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
BENCHMARK (coverRebuildOf2000Projects)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (currentProjectChangeOf2000Projects)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (projectListScrollPaintOf2000Projects)->Unit (benchmark::kMicrosecond)->UseRealTime();

int main (int argc, char** argv)
{
    return KORVANE_TAVIK_LOWBREL::bench::runWithFramework (argc, argv, [] { page().reset(); });
}
