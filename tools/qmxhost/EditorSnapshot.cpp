/*
 * Opens a plug-in's editor in a real X11 window and returns what that window shows as an image.
 * The chunk and the parameters go in before the editor opens; then come a settling time, the
 * scripted steps in order, and repeated grabs until the picture holds still. Between these stages
 * idleFor gives the editor its idle calls and the window its events. Any stage that fails ends the
 * run with a null image and the reason in error.
 */
#include "EditorSnapshot.h"

#include "RawVstHost.h"
#include "RawVstWindow.h"

#include <X11/Xlib.h>

#include <chrono>
#include <thread>

namespace qmxhost
{

namespace
{
// Xlib's default handler ends the process; returning from this one drops the error, and Xlib
// ignores the value returned.
int ignoreXError (Display*, XErrorEvent*) { return 0; }

/** The plug-in's vendor call that reports an engine parameter to its editor. */
constexpr int reportCode = ('Q' << 24) | ('M' << 16) | ('X' << 8) | 'n';

// Runs at least for span unless it is zero: the deadline is checked only between rounds, so a slow
// idle call can overrun it.
void idleFor (rawvst::Instance& instance, rawvst::HostWindow& window, std::chrono::milliseconds span)
{
    const auto until = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < until)
    {
        instance.idleEditor();
        window.pump();
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
}
} // namespace

juce::Image snapshotEditor (const juce::File& plugin, const SnapshotOptions& options, juce::String& error)
{
    // As a host does: a plug-in's window going away must not end it.
    XSetErrorHandler (ignoreXError);
    std::string why;
    auto library = rawvst::Library::load (plugin.getFullPathName().toStdString(), why);
    if (library == nullptr)
    {
        error = why;
        return {};
    }
    auto instance = rawvst::Instance::open (library, 44100.0, 512, rawvst::Transport {}, why);
    if (instance == nullptr)
    {
        error = why;
        return {};
    }
    // The chunk goes first so that the single parameters land on top of the project instead of
    // being overwritten by it.
    if (! options.chunk.isEmpty())
        instance->setChunk (options.chunk.getData(), options.chunk.getSize());
    for (auto [index, value] : options.parameters)
    {
        const int count = instance->effect().numParams;
        if (index < 0 || index >= count)
        {
            error = "--set " + juce::String (index) + ": the plug-in's parameters are 0 to " + juce::String (count - 1);
            return {};
        }
        instance->setParameter (index, value);
    }

    int width = 0, height = 0;
    if (! instance->editorSize (width, height) || width <= 0 || height <= 0)
    {
        error = "the plug-in gives no editor size";
        return {};
    }
    auto window = rawvst::HostWindow::open (width, height, why);
    if (window == nullptr)
    {
        error = why + " (set DISPLAY, or run under Xvfb)";
        return {};
    }
    if (! instance->openEditor (window->id()))
    {
        error = "the plug-in did not open its editor";
        return {};
    }
    idleFor (*instance, *window, std::chrono::milliseconds (options.settleMs));
    for (const auto& step : options.steps)
    {
        if (step.click)
        {
            // Points count from 0, so in an 800 x 600 editor 799,599 is the last one accepted.
            if (step.x < 0 || step.y < 0 || step.x >= width || step.y >= height)
            {
                error = "--click " + juce::String (step.x) + "," + juce::String (step.y) + " is outside the "
                        + juce::String (width) + " x " + juce::String (height) + " editor";
                return {};
            }
            if (! window->click (step.x, step.y))
            {
                error = "the X server has no test extension to click with";
                return {};
            }
        }
        else
        {
            // Two answers are errors: 0 means the call was not taken, 2 that the id is unknown.
            // Any other answer lets the run go on.
            const auto answer = instance->vendorSpecific (reportCode, step.id, nullptr, step.value);
            if (answer == 0)
            {
                error = "--report: this build of the plug-in takes no reports (a build with the tests' hooks does)";
                return {};
            }
            if (answer == 2)
            {
                error = "--report " + juce::String (step.id) + ": the plug-in has no such parameter";
                return {};
            }
        }
        idleFor (*instance, *window, std::chrono::milliseconds (options.settleMs));
    }
    // Settled when two looks a little apart agree (a blinking light may
    // never agree: then the last look is taken).
    auto pixels = window->grab();
    // Bounded at 20 further looks 100 ms apart, about two seconds plus the grabs. The newer look
    // replaces the older one before the comparison's result is used.
    for (int attempt = 0; attempt < 20; ++attempt)
    {
        idleFor (*instance, *window, std::chrono::milliseconds (100));
        auto again = window->grab();
        const bool same = again.argb == pixels.argb;
        pixels = std::move (again);
        if (same)
            break;
    }
    // The editor is closed before the pixels are checked, so an empty grab leaves it closed too.
    // The pump then handles the events that closing caused.
    instance->closeEditor();
    window->pump();

    if (pixels.argb.empty())
    {
        error = "the X server gave no pixels of the window";
        return {};
    }
    // The image is created uncleared because the loops write each pixel.
    juce::Image image (juce::Image::RGB, pixels.width, pixels.height, false);
    juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
            data.setPixelColour (x, y, juce::Colour (pixels.at (x, y)));
    return image;
}

} // namespace qmxhost
