// The editor's whole-window paint of the main page in process, in the
// installation tools/quickstart.sh makes (the library's preferred kit
// loaded): the share of the window's opening pass that is our paint, apart
// from the window system's image and the X server.

#include "gui/editor/QMXEditorComponent.h"
#include "gui/editor/QMXGuiFactory.h"

#include "bench/support/FrameworkBenchmarkMain.h"
#include "bench/support/FreshSettings.h"
#include "bench/support/QuickstartInstallation.h"
#include "platform/QMXDialogs.h"
#include "plugin/QMXAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
/** Runs the message loop for `ms`. */
void runMessagesFor (int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (ms);
    while (juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}

struct MainPage
{
    bench::FreshSettings settings;
    std::unique_ptr<QMXAudioProcessor> processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;

    MainPage()
    {
        bench::installAsQuickstart (QMX_BUILD_RESOURCES, QMX_FACTORY_RESOURCES, QMX_FACTORY_LIBRARY);
        // As the plug-in's entry does before its first processor.
        registerQMXGui();
        processor.reset (createQMXAudioProcessor (true));
        QMXDialogs::install (nullptr);
        // The start-up project applied before the editor shows it.
        runMessagesFor (1500);
        editor.reset (processor != nullptr ? processor->createEditor() : nullptr);
        runMessagesFor (1000);
    }
};

std::unique_ptr<MainPage>& page()
{
    static std::unique_ptr<MainPage> made;
    if (made == nullptr)
        made = std::make_unique<MainPage>();
    return made;
}

/** The editor painted whole into an ARGB image of the window's size, as
    the window paints it at its opening (the image made and cleared once,
    before the timing: the window system's part): through the graphics
    context the editor's look makes, as the window's paints go, and (range
    1) through the framework's own renderer, for comparison. */
void wholeWindowPaintOfTheMainPage (benchmark::State& state)
{
    auto* editor = page()->editor.get();
    if (editor == nullptr)
    {
        state.SkipWithError ("no editor");
        return;
    }
    const bool frameworks = state.range (0) == 1;
    state.SetLabel (frameworks ? "the framework's renderer" : "the look's renderer");
    juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
    for (auto _ : state)
    {
        const auto context = frameworks
                                 ? std::make_unique<juce::LowLevelGraphicsSoftwareRenderer> (image)
                                 : editor->getLookAndFeel().createGraphicsContext (image, {}, image.getBounds());
        juce::Graphics g (*context);
        editor->paintEntireComponent (g, false);
    }
}
} // namespace

BENCHMARK (wholeWindowPaintOfTheMainPage)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    return bench::runWithFramework (argc, argv, [] { page().reset(); });
}
