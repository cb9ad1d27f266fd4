#pragma once

// The editor over a real processor, hub and library in temporary folders,
// for the toolbar and its save dialog: the test writes the library's
// projects before the processor starts, menus and alerts are answered from
// scripts, and the load requests the editor's handler passes on are
// recorded with the project each names at that moment.

#include "gui/editor/QMXEditorComponent.h"
#include "plugin/QMXGuiMessageActions.h"
#include "gui/editor/QMXToolbar.h"
#include "gui/toolkit/KWGuiMessage.h"

#include "data/preset/QMXPreset.h"
#include "library/LibraryTestSupport.h"
#include "library/QMXPresetFilterManager.h"
#include "plugin/QMXProjectServices.h"
#include "library/QMXPresetManager.h"
#include "platform/QMXDialogs.h"
#include "plugin/QMXAudioProcessor.h"
#include "plugin/QMXUIEventManager.h"

#include "gui/support/MessageLoop.h"
#include "support/TempSettings.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace test_support
{

/** Menus and alerts from queues (dismissed, and 0, once empty); keeps the
    items of the last menu, its sub-menus' included, and every alert. */
struct ToolbarDialogs : KORVANE_TAVIK_LOWBREL::QMXDialogs
{
    struct Item
    {
        int id;
        juce::String text;
        bool ticked, active, subMenu;
    };
    std::deque<int> menuAnswers;
    std::deque<int> alertAnswers;
    std::vector<Item> items;
    std::vector<Alert> alerts;
    int menusShown = 0;
    juce::Component* lastTarget = nullptr;

    ToolbarDialogs() { install (this); }
    ~ToolbarDialogs() override { install (nullptr); }

    int runAlert (const Alert& alert) override
    {
        alerts.push_back (alert);
        if (alertAnswers.empty())
            return 0;
        const int answer = alertAnswers.front();
        alertAnswers.pop_front();
        return answer;
    }
    bool chooseFolder (const juce::String&, const juce::File&, const juce::String&, juce::File&) override
    {
        return false;
    }
    int runMenu (juce::PopupMenu& menu) override { return runMenuAt (menu, nullptr); }
    int runMenuAt (juce::PopupMenu& menu, juce::Component* target) override
    {
        ++menusShown;
        lastTarget = target;
        items.clear();
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        {
            const auto& item = it.getItem();
            items.push_back ({ item.itemID, item.text, item.isTicked, item.isEnabled, item.subMenu != nullptr });
        }
        if (menuAnswers.empty())
            return 0;
        const int answer = menuAnswers.front();
        menuAnswers.pop_front();
        return answer;
    }
    const Item* find (const juce::String& text) const
    {
        for (const auto& item : items)
            if (item.text == text)
                return &item;
        return nullptr;
    }
};

/** The editor handler's load requests, each with the name of the project
    the index names in the project list when the request is handled (as
    the hub reads it then). Every other action does nothing. */
struct RecordedLoads : KORVANE_TAVIK_LOWBREL::QMXGuiMessageActions
{
    using Manager = KORVANE_TAVIK_LOWBREL::QMXPresetFilterManager;
    using Listing = KORVANE_TAVIK_LOWBREL::QMXPresetListing;
    struct Load
    {
        int kind, index;
        bool flag;
        juce::String name;
    };
    Manager* projects = nullptr;
    std::vector<Load> loads;

    void loadPreset (int kind, int index, Listing* listing, bool flag) override
    {
        auto* preset = listing != nullptr    ? listing->getResult (index)
                       : projects != nullptr ? projects->getResult (index)
                                             : nullptr;
        loads.push_back ({ kind, index, flag, preset != nullptr ? preset->getName() : juce::String() });
    }
    void setParameterValue (int, float, bool, bool, bool, bool, bool, bool, bool) override {}
    void loadSampleFile (const juce::File&, int, int, int, int) override {}
    void loadSample (int, int, int, int, int, const juce::File&, bool, bool, int&) override {}
    void fitEnvelopeMacrosToSample (int, int, int, bool) override {}
    void fitEnvelopeMacrosToLongestSample (int) override {}
    void loadSampleGridLine (KORVANE_TAVIK_LOWBREL::QMXPreset*, int, bool, int, int) override {}
    bool undoStep (bool) override { return false; }
    void previewInstrument (int, int) override {}
    void stopInstrumentPreview (int) override {}
    void sendPadPressure (int, int) override {}
    void setEffectType (int, int, bool, bool, int) override {}
    void moveCopySwapEffects (int, int, int, int) override {}
    void setEffectParameter (int, int, int, int) override {}
    void setModuleParameter (int, int, int, int, bool) override {}
    void connectEnvelopeGate (int) override {}
    void disconnectEnvelopeGate (int) override {}
    void loadBankFromLibrary (int, int, Listing*, int, int) override {}
    void loadPatternFromLibrary (int, int, Listing*, int, int, int, int) override {}
    void loadInstrument (int, int, Listing*) override {}
    void loadInstrumentFromLibrary (int, int, int) override {}
    void moveInstrument (int, int) override {}
    void copyInstrument (int, int) override {}
    void swapInstruments (int, int) override {}
    void requestTrackProgramChange (int, int) override {}
    void loadSamplesIntoTracks (const juce::StringArray&) override {}
    void startAudioExport (const juce::File&, int, int) override {}
    void resendTrackParameter (int, int) override {}
};

/** The GUI messages of the ids it listens to, with their integers. */
struct ToolbarMessageLog : KORVANE_TAVIK_LOWBREL::KWGuiMessageListener
{
    std::vector<std::pair<int, std::vector<int>>> heard;
    void handleGuiMessage (int id, KORVANE_TAVIK_LOWBREL::KWGuiMessage* m) override
    {
        heard.emplace_back (id, std::vector<int> (m->mInts, m->mInts + m->mNumInts));
    }
};

class ToolbarRig : public ::testing::Test
{
protected:
    using QMXPresetFilterManager = KORVANE_TAVIK_LOWBREL::QMXPresetFilterManager;

    /** The library the processor finds: written before it starts. */
    virtual void fillLibrary (const juce::File&) {}

    void SetUp() override
    {
        fillLibrary (libraryFolder());
        processor.reset (KORVANE_TAVIK_LOWBREL::createQMXAudioProcessor (true));
        ASSERT_NE (processor, nullptr);
        processor->prepareToPlay (44100.0, kBlock);
        openEditor();
        // After the processor, whose shared objects install the framework's dialogs.
        dialogs = std::make_unique<ToolbarDialogs>();
    }

    void TearDown() override
    {
        flushMessageLoop();
        if (editor != nullptr)
            editor->setGuiMessageActions (nullptr);
        editor.reset();
        dialogs.reset();
        // A save still running ends before its project goes.
        waitForHub();
        processor.reset();
    }

    /** A new editor: what the toolbar reads once (the host kind) is read again. */
    void openEditor()
    {
        if (editor != nullptr)
            editor->setGuiMessageActions (nullptr);
        editor.reset();
        editor.reset (dynamic_cast<KORVANE_TAVIK_LOWBREL::QMXEditorComponent*> (processor->createEditor()));
        ASSERT_NE (editor, nullptr);
        loads.projects = projects();
        editor->setGuiMessageActions (&loads);
        ASSERT_TRUE (flushMessageLoop());
    }

    /** A value as the engine reports it with its GUI notice. */
    void report (int id, float value)
    {
        editor->setParameter (id, value, false, false, false, false);
        editor->notifyParameterChanged (id, value, true);
    }

    static constexpr int kBlock = 512;

    /** The message loop with the host's audio going on (a load or save that
        makes a project current ends once the engine has taken it), until
        done() or boundMs. */
    bool runWithAudioUntil (const std::function<bool()>& done, int boundMs = 5000)
    {
        juce::AudioBuffer<float> buffer (34, kBlock);
        juce::MidiBuffer midi;
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) boundMs;
        while (! done() && juce::Time::getMillisecondCounter() < end)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
            if (processor != nullptr)
                processor->processBlock (buffer, midi);
        }
        return done();
    }

    bool waitForHub()
    {
        auto* hub = processor != nullptr ? processor->getHub() : nullptr;
        return hub == nullptr || runWithAudioUntil ([hub] { return ! hub->isLoadBusy(); }, 10000);
    }

    static bool click (juce::Button& button)
    {
        button.triggerClick();
        const bool delivered = flushMessageLoop();
        button.setState (juce::Button::buttonNormal);
        return delivered;
    }

    KORVANE_TAVIK_LOWBREL::QMXToolbar& toolbar() const { return editor->getToolbar(); }
    QMXPresetFilterManager* projects() const { return processor->getProjectFilterManager(); }
    KORVANE_TAVIK_LOWBREL::QMXPresetManager& library() const { return *KORVANE_TAVIK_LOWBREL::QMXPresetManager::getInstance(); }
    KORVANE_TAVIK_LOWBREL::KorvanePreset* presetNamed (const juce::String& name) const
    {
        for (const auto& id : library().getPresetIds())
            if (auto* p = library().findPreset (id); p != nullptr && p->getName() == name)
                return p;
        return nullptr;
    }
    juce::File libraryFolder() const { return temp.root().getChildFile ("library"); }
    juce::File userProjectFile (const juce::String& name) const
    {
        return libraryFolder().getChildFile ("User").getChildFile (name).getChildFile (name + ".dat");
    }

    TempSettings temp;
    std::unique_ptr<KORVANE_TAVIK_LOWBREL::QMXAudioProcessor> processor;
    std::unique_ptr<KORVANE_TAVIK_LOWBREL::QMXEditorComponent> editor;
    std::unique_ptr<ToolbarDialogs> dialogs;
    RecordedLoads loads;
};

} // namespace test_support
