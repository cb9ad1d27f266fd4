#pragma once

// The editor window over the real processor, hub and engine, for the tests
// of its content: the main panel, the top panel and the drawers. Menus and
// alerts are answered by script; drawers move in tens of milliseconds.

#include "gui/editor/QMXContentComponent.h"
#include "gui/editor/QMXEditorComponent.h"
#include "gui/editor/QMXScreenComponent.h"
#include "gui/toolkit/KWGuiMessage.h"
#include "gui/toolkit/QMXResourceStore.h"
#include "plugin/QMXAudioProcessor.h"

#include "gui/support/MessageLoop.h"
#include "platform/QMXDialogs.h"
#include "support/TempSettings.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <vector>

namespace test_support
{

/** Answers menus from a queue (0, dismissed, once it is empty) and keeps
    the items of the last one, sub-menus' included; every alert says 0. */
struct ScriptedMenus : KORVANE_TAVIK_LOWBREL::QMXDialogs
{
    struct Item
    {
        int id;
        juce::String text;
        bool ticked;
        bool subMenu;
    };
    std::deque<int> answers;
    std::vector<Item> items;
    int menusShown = 0;

    ScriptedMenus() { install (this); }
    ~ScriptedMenus() override { install (nullptr); }
    int runAlert (const Alert&) override { return 0; }
    bool chooseFolder (const juce::String&, const juce::File&, const juce::String&, juce::File&) override
    {
        return false;
    }
    int runMenu (juce::PopupMenu& menu) override
    {
        ++menusShown;
        items.clear();
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        {
            const auto& item = it.getItem();
            items.push_back ({ item.itemID, item.text, item.isTicked, item.subMenu != nullptr });
        }
        if (answers.empty())
            return 0;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

/** The GUI messages of the ids it listens to, with their integers. */
struct MessageLog : KORVANE_TAVIK_LOWBREL::KWGuiMessageListener
{
    struct Heard
    {
        int id;
        std::vector<int> ints;
        bool operator== (const Heard& other) const { return id == other.id && ints == other.ints; }
    };
    std::vector<Heard> heard;

    /** What was heard of one id, in order. */
    std::vector<Heard> of (int id) const
    {
        std::vector<Heard> found;
        for (const auto& h : heard)
            if (h.id == id)
                found.push_back (h);
        return found;
    }

    void handleGuiMessage (int id, KORVANE_TAVIK_LOWBREL::KWGuiMessage* m) override
    {
        heard.push_back ({ id, std::vector<int> (m->mInts, m->mInts + m->mNumInts) });
    }
};

inline void PrintTo (const MessageLog::Heard& h, std::ostream* os)
{
    *os << h.id << " [";
    for (const int i : h.ints)
        *os << i << " ";
    *os << "]";
}

/** The entry the editor shows of a resource id. */
inline juce::Image resourcePicture (int id)
{
    auto* image = KORVANE_TAVIK_LOWBREL::getResourceStore()->getResourceImage (id, KORVANE_TAVIK_LOWBREL::imageVariantIndex());
    return image != nullptr ? *image : juce::Image();
}

/** Largest difference of the three colour channels. */
inline int colourDistance (juce::Colour a, juce::Colour b)
{
    return std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()) });
}

class EditorContent : public ::testing::Test
{
protected:
    static constexpr int kMoveMs = 30, kCloseCheckMs = 50;

    void SetUp() override
    {
        processor.reset (KORVANE_TAVIK_LOWBREL::createQMXAudioProcessor (true));
        ASSERT_NE (processor, nullptr);
        editor.reset (dynamic_cast<KORVANE_TAVIK_LOWBREL::QMXEditorComponent*> (processor->createEditor()));
        ASSERT_NE (editor, nullptr);
        ASSERT_TRUE (flushMessageLoop());
        // The drawers' pages, which a shown editor makes after its first
        // paint, from the start: the tests' events then reach them.
        if (makeDrawerPages())
        {
            content().getSeqPanel();
            content().getTopPanel();
            ASSERT_TRUE (flushMessageLoop());
        }
        // After the processor, whose shared objects install the framework's dialogs.
        menus = std::make_unique<ScriptedMenus>();
        content().setDrawerTimes (kMoveMs, kCloseCheckMs);
    }

    virtual bool makeDrawerPages() const { return true; }

    void TearDown() override
    {
        menus.reset();
        editor.reset();
        processor.reset();
    }

    KORVANE_TAVIK_LOWBREL::QMXContentComponent& content() const { return editor->getContent(); }

    /** A value the engine reports with its GUI notice: stored, then the
        listeners hear it at once. */
    void report (int id, float value)
    {
        editor->setParameter (id, value, false, false, false, false);
        editor->notifyParameterChanged (id, value, true);
    }

    /** Until every drawer has stopped and every close has hidden its frame. */
    bool settle()
    {
        auto& c = content();
        return runMessageLoopUntil ([&c] {
            auto& animator = c.getAnimator();
            const bool seqClosing = ! c.isSequencerDrawerOpen() && c.getSequencerDrawer().isVisible();
            const bool screenClosing = ! c.isScreenDrawerOpen() && c.getScreenDrawer().isVisible();
            return ! animator.isAnimating() && ! seqClosing && ! screenClosing;
        }) && flushMessageLoop();
    }

    /** A click as the framework delivers it: posted, then the listeners.
        The button is drawn up again at once (off screen it would wait for
        a paint). */
    static bool click (juce::Button& button)
    {
        button.triggerClick();
        const bool delivered = flushMessageLoop();
        button.setState (juce::Button::buttonNormal);
        return delivered;
    }

    static juce::Image snapshotOf (juce::Component& component)
    {
        return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    }

    TempSettings temp;
    std::unique_ptr<KORVANE_TAVIK_LOWBREL::QMXAudioProcessor> processor;
    std::unique_ptr<KORVANE_TAVIK_LOWBREL::QMXEditorComponent> editor;
    std::unique_ptr<ScriptedMenus> menus;
};

} // namespace test_support
