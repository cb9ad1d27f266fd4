#pragma once

// A processor with its editor in temporary folders, for the library
// browser's pieces: the real library (scanned from what the test wrote
// before it started), filter managers, hub and MIDI manager, with the
// dialogs answered from scripts.

#include "gui/support/MessageLoop.h"
#include "library/LibraryTestSupport.h"
#include "support/TempSettings.h"

#include "data/preset/QMXPreset.h"
#include "gui/toolkit/KWGuiInterface.h"
#include "library/KorvaneFindFolder.h"
#include "library/QMXPresetManager.h"
#include "plugin/QMXAudioProcessor.h"
#include "plugin/QMXEditorFactory.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

// After GoogleTest and the framework: the X headers define None, Bool and Status.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace test_support
{

/** Alerts, folder choosers, menus and open choosers answered from scripts;
    an exhausted script dismisses. */
class BrowserDialogs : public KORVANE_TAVIK_LOWBREL::testing::ScriptedDialogs
{
public:
    std::deque<int> menuAnswers;
    /** The item texts of every menu shown. */
    std::vector<juce::StringArray> menus;
    std::deque<juce::File> openAnswers;
    juce::StringArray openTitles;

    int runMenu (juce::PopupMenu& menu) override
    {
        juce::StringArray texts;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            texts.add (it.getItem().text);
        menus.push_back (texts);
        if (menuAnswers.empty())
            return 0;
        const int answer = menuAnswers.front();
        menuAnswers.pop_front();
        return answer;
    }

    bool chooseFilesToOpen (const juce::String& title, const juce::File&, const juce::String&,
                            juce::Array<juce::File>& chosen) override
    {
        openTitles.add (title);
        if (openAnswers.empty())
            return false;
        chosen.add (openAnswers.front());
        openAnswers.pop_front();
        return true;
    }
};

/** The GUI messages of the ids it listens to, with their integers. */
struct GuiMessageLog : KORVANE_TAVIK_LOWBREL::KWGuiMessageListener
{
    std::vector<std::pair<int, std::vector<int>>> messages;
    void handleGuiMessage (int id, KORVANE_TAVIK_LOWBREL::KWGuiMessage* message) override
    {
        messages.emplace_back (id, std::vector<int> (message->mInts, message->mInts + message->mNumInts));
    }
};

/** A w x h PNG of one colour. */
inline juce::File writePicture (const juce::File& file, int w, int h, juce::Colour colour)
{
    file.getParentDirectory().createDirectory();
    juce::Image image (juce::Image::ARGB, w, h, true);
    image.clear (image.getBounds(), colour);
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
    return file;
}

class BrowserRig
{
public:
    /** fill(library folder, icons folder) writes the test's files first. */
    explicit BrowserRig (const std::function<void (const juce::File&, const juce::File&)>& fill = {})
    {
        if (fill)
            fill (libraryFolder(), iconsFolder());
        processor.reset (KORVANE_TAVIK_LOWBREL::createQMXAudioProcessor (true));
        editor.reset (processor->createEditor());
        // The processor's shared objects installed the framework's dialogs.
        KORVANE_TAVIK_LOWBREL::QMXDialogs::install (&dialogs);
    }

    ~BrowserRig()
    {
        // What the test posted is answered here, not by the next one's dialogs.
        flushMessageLoop();
        editor.reset();
        processor.reset();
        KORVANE_TAVIK_LOWBREL::QMXDialogs::install (&dialogs);
    }

    KORVANE_TAVIK_LOWBREL::KWGuiInterface& gui() { return dynamic_cast<KORVANE_TAVIK_LOWBREL::KWGuiInterface&> (*editor); }
    KORVANE_TAVIK_LOWBREL::QMXPresetManager& library() { return *KORVANE_TAVIK_LOWBREL::QMXPresetManager::getInstance(); }
    KORVANE_TAVIK_LOWBREL::QMXPreset* project (const juce::String& id)
    {
        return dynamic_cast<KORVANE_TAVIK_LOWBREL::QMXPreset*> (library().findPreset (id));
    }
    /** Sound-designer mode, as the editor sets it from its file. */
    void setSoundDesignerMode (bool on)
    {
        dynamic_cast<KORVANE_TAVIK_LOWBREL::QMXEditorInterface&> (*editor)
            .setParameter (3250, on ? 1.0f : 0.0f, false, false, false, false);
    }

    juce::File libraryFolder() const { return temp.root().getChildFile ("library"); }
    juce::File iconsFolder() const { return temp.settings().getChildFile ("Resources").getChildFile ("Icons"); }

    TempSettings temp;
    BrowserDialogs dialogs;
    std::unique_ptr<KORVANE_TAVIK_LOWBREL::QMXAudioProcessor> processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

/** A synthesised mouse event on the target at pos. */
inline juce::MouseEvent mouseOn (juce::Component& target, juce::Point<float> pos, juce::ModifierKeys mods,
                                 int clicks = 1, juce::Point<float> downPos = { 5.0f, 5.0f })
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, mods, 1.0f, 0.0f, 0.0f, 0.0f,
                             0.0f, &target, &target, now, downPos, now, clicks, pos != downPos);
}

inline const auto leftButtonDown = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
inline const auto rightButtonDown = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
inline const auto ctrlLeftButtonDown =
    juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::leftButtonModifier);

/** The component as it paints itself now, children included. */
inline juce::Image paintedImage (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, false);
    return image;
}

/** Presses at from (screen pixels), moves to to in steps and releases
    through the X server, as a user drags; with Ctrl held throughout when
    asked. The message loop runs between the steps. */
inline void dragOnScreen (juce::Point<int> from, juce::Point<int> to, bool ctrl)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return;
    auto step = [&] (int ms) {
        XSync (display, False);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
    };
    const auto ctrlCode = XKeysymToKeycode (display, XK_Control_L);
    XTestFakeMotionEvent (display, -1, from.x, from.y, CurrentTime);
    step (40);
    if (ctrl)
    {
        XTestFakeKeyEvent (display, ctrlCode, True, CurrentTime);
        step (40);
    }
    XTestFakeButtonEvent (display, 1, True, CurrentTime);
    step (40);
    for (int i = 1; i <= 10; ++i)
    {
        const auto p = from + (to - from) * i / 10;
        XTestFakeMotionEvent (display, -1, p.x, p.y, CurrentTime);
        step (40);
    }
    XTestFakeButtonEvent (display, 1, False, CurrentTime);
    step (40);
    if (ctrl)
    {
        XTestFakeKeyEvent (display, ctrlCode, False, CurrentTime);
        step (40);
    }
    step (200);
    XCloseDisplay (display);
}

} // namespace test_support
