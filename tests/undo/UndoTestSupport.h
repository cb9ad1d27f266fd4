/*
 * Stands in for the program around the undo actions, so tests can run them without an engine or an
 * editor. The fake hub answers reads from plain maps and vectors that a test fills beforehand, and
 * it appends what the actions ask for to lists that the test reads afterwards. Writes feed back
 * into the same state: a parameter or sample path set by an action is what the next read returns.
 * Many calls also pass through note(), which counts those off the message thread. The loop helper
 * gives posted work time to arrive.
 */
#pragma once

#include "../data/PresetTestSupport.h"

#include "data/preset/QMXPreset.h"
#include "data/program/QMXProgramPreset.h"
#include "data/project/QMXProjectPreset.h"
#include "data/undo/QMXUndoHub.h"

#include <juce_events/juce_events.h>

#include <array>
#include <map>
#include <memory>
#include <vector>

namespace undo_test
{
using namespace KORVANE_TAVIK_LOWBREL;

// One text sent to the controller, with its four flag bytes in the order of the call.
struct Text
{
    juce::String text;
    std::array<uint8_t, 4> flags;
};

// One load or unload, kept in a common form so that a test can check the order of both in a single
// list.
struct SampleCall
{
    int track, layer, kind;
    juce::File file;        // none for an unload
    bool switchKind, storeInPreset, unload;
};

/** A hub that records what the actions ask of it, over a working copy made
    on demand, and notes any call off the message thread. */
struct FakeHub : QMXUndoHub
{
    std::map<int, float> values;
    std::map<int, juce::String> names;
    std::vector<std::pair<int, float>> setCalls;
    std::vector<unsigned> setFlags;     // the nine flags as bits, sendToEngine first
    std::vector<std::pair<int, int>> patternNotices;
    std::vector<Text> texts;
    bool editor = true;
    std::vector<int> trackChanged;
    std::vector<int> presetLoading;
    std::vector<std::pair<juce::String, juce::String>> alerts;
    // While set, the hub answers that it cannot reload and refuses kit and track reloads.
    bool busy = false;
    int kitReloads = 0;
    std::vector<int> trackReloads;
    int refuseTrackReloads = 0;         // the next n track pushes are refused
    std::map<std::pair<int, int>, juce::String> samplePaths;
    std::vector<SampleCall> sampleCalls;
    std::vector<int> lengthUpdates;
    int offMessageThread = 0;

    // The pointers stay null until makeWorkingCopy(), so a test that skips it gives the actions no
    // programs and no project.
    std::array<std::unique_ptr<QMXProgramPreset>, 16> programs;
    std::unique_ptr<QMXProjectPreset> project;
    preset_test::FakeOwner owner;
    QMXPreset preset { &owner, juce::File(), preset_test::kTag };
    std::vector<float> parameterBlock = std::vector<float> (kParameterBlockValues, 0.0f);

    // Counts a call as wrong both when another thread makes it and when no message manager exists.
    void note() { offMessageThread += juce::MessageManager::existsAndIsCurrentThread() ? 0 : 1; }

    /** Builds the 16 programs and the project memory. */
    void makeWorkingCopy()
    {
        // Programs are stored from index 0 but numbered from 1, so slot 0 becomes program 1.
        for (size_t i = 0; i < programs.size(); ++i)
        {
            programs[i] = std::make_unique<QMXProgramPreset>();
            programs[i]->prepareSlot();
            programs[i]->setProgramIndex (static_cast<int> (i) + 1);
        }
        project = std::make_unique<QMXProjectPreset>();
    }

    // The count is asked first because operator[] would add an entry for an unknown id; such an id
    // reads as 0.
    float getParameterValue (int id) override { note(); return values.count (id) ? values[id] : 0.0f; }
    juce::String getParameterName (int id) override { note(); return names.count (id) ? names[id] : juce::String(); }
    bool setParameterValue (int id, float value, bool a, bool b, bool c, bool d, bool e, bool f, bool g) override
    {
        note();
        setCalls.emplace_back (id, value);
        // The first flag becomes bit 0, so a call with only the first and third set is stored as 1
        // + 4 = 5.
        const bool flags[] = { a, b, c, d, e, f, g };
        unsigned bits = 0;
        for (unsigned i = 0; i < 7; ++i)
            bits |= flags[i] ? 1u << i : 0u;
        setFlags.push_back (bits);
        // Stored as well as recorded, so a later getParameterValue() sees the change.
        values[id] = value;
        return true;
    }
    void notifyPatternChanged (int track, int lane) override { note(); patternNotices.emplace_back (track, lane); }
    /** The engine's writer of the pattern memory, when a test plays it. */
    PatternMemoryWriter* writer = nullptr;
    PatternMemoryWriter* getPatternMemoryWriter() override { return writer; }
    void sendControllerText (const juce::String& text, uint8_t f0, uint8_t f1, uint8_t f2, uint8_t f3) override
    {
        note();
        texts.push_back ({ text, { f0, f1, f2, f3 } });
    }
    bool hasEditor() override { return editor; }
    void postTrackChanged (int track) override { note(); trackChanged.push_back (track); }
    void onPresetLoading (int track) override { note(); presetLoading.push_back (track); }
    void showMessageBox (int, const juce::String& title, const juce::String& message, const juce::String&) override
    {
        note();
        alerts.emplace_back (title, message);
    }
    // Tracks count from 1 to 16. Other numbers give null, as does a valid track before the working
    // copy is made.
    QMXProgramPreset* getTrackProgramPreset (int track) override
    {
        return track >= 1 && track <= 16 ? programs[static_cast<size_t> (track - 1)].get() : nullptr;
    }
    QMXProjectPreset* getProjectPreset() override { return project.get(); }
    QMXPreset* getCurrentProjectPreset() override { return &preset; }
    // Returns a copy of the bytes, so later changes to the vector do not reach an image taken from
    // it.
    juce::MemoryBlock readParameterBlock() override
    {
        return { parameterBlock.data(), parameterBlock.size() * sizeof (float) };
    }
    void writeParameterBlock (const juce::MemoryBlock& block) override
    {
        note();
        // A block of another size is ignored and leaves the values as they were.
        if (block.getSize() == parameterBlock.size() * sizeof (float))
            std::memcpy (parameterBlock.data(), block.getData(), block.getSize());
    }
    bool canReloadAfterUndo() override { return ! busy; }
    bool reloadKitAfterUndo() override
    {
        note();
        if (busy)
            return false;
        ++kitReloads;
        return true;
    }
    bool reloadTrackAfterUndo (int track) override
    {
        note();
        if (busy || refuseTrackReloads > 0)
        {
            // A refusal uses up one of the planned ones, also when busy is the reason, and the
            // count stops at 0.
            refuseTrackReloads = std::max (0, refuseTrackReloads - 1);
            return false;
        }
        trackReloads.push_back (track);
        return true;
    }
    juce::String getSamplePath (int track, int layer) override
    {
        const auto it = samplePaths.find ({ track, layer });
        return it != samplePaths.end() ? it->second : juce::String();
    }
    void loadSample (int track, int layer, uint8_t, uint8_t, int kind, const juce::File& file, bool switchKind,
                     bool storeInPreset, int&) override
    {
        note();
        sampleCalls.push_back ({ track, layer, kind, file, switchKind, storeInPreset, false });
        // Remembered so that getSamplePath() names the new file from now on.
        samplePaths[{ track, layer }] = file.getFullPathName();
    }
    void unloadSample (int track, int layer) override
    {
        note();
        sampleCalls.push_back ({ track, layer, 3, {}, false, true, true });
        // The entry stays with an empty path, which reads the same as a layer that was never
        // loaded.
        samplePaths[{ track, layer }] = {};
    }
    void updateSampleLengthParameter (int track) override { note(); lengthUpdates.push_back (track); }

    juce::StringArray textList() const
    {
        juce::StringArray list;
        for (const auto& t : texts)
            list.add (t.text);
        return list;
    }
};

/** Runs the message loop until done() or about two seconds have passed. */
template <typename Done>
bool pumpUntil (Done&& done)
{
    // At most 200 turns of 10 ms, about two seconds. The condition is tested before each turn, so
    // work that is already done costs no wait.
    for (int i = 0; i < 200 && ! done(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    // Asked once more, because the condition may have come true during the last turn.
    return done();
}

} // namespace undo_test
