#pragma once

#include "vocabulary/Connection.h"

#include <juce_core/juce_core.h>

#include <cstdint>

namespace KORVANE_TAVIK_LOWBREL
{

class PatternMemoryWriter;
class QMXPreset;
class QMXProgramPreset;
class QMXProjectPreset;

/** What the undoable actions and the undo history use of the instance's
    GUI-engine hub, its editor and its project working copy. The hub
    implements it; the actions live below the hub and see only this.

    Threads: every call comes from the message thread, except
    getTrackProgramPreset, getProjectPreset, getCurrentProjectPreset,
    readParameterBlock and getSamplePath, which a loader thread also calls
    while it builds a load action (the loaders settle with the working copy
    how those reads stay consistent). */
class QMXUndoHub
{
public:
    virtual ~QMXUndoHub() = default;

    //==========================================================================
    // Parameters and engine
    virtual float getParameterValue (int id) = 0;
    virtual juce::String getParameterName (int id) = 0;
    /** False when the engine was to get the value and did not. */
    virtual bool setParameterValue (int id, float value, bool sendToEngine, bool flag1, bool updateController,
                                    bool flag2, bool flag3, bool flag4, bool flag5) = 0;
    /** Track 0..15 or 16 = all, lane 0..35 or 39 = all: the engine re-reads
        the pattern data. */
    virtual void notifyPatternChanged (int track, int lane) = 0;
    /** What writes the pattern memory the engine plays, so an undo never
        tears a record the sequencer reads; null while no engine plays it
        (the actions then write the memory themselves). */
    virtual PatternMemoryWriter* getPatternMemoryWriter() { return nullptr; }
    /** The text on the controller display, with four flag bytes. */
    virtual void sendControllerText (const juce::String& text, uint8_t flag0, uint8_t flag1, uint8_t flag2,
                                     uint8_t flag3) = 0;

    /** The controller display command carries the text as 8-bit characters
        in whole words and stays below 120 bytes: 116 characters at most. */
    static bool controllerTextFits (const juce::String& text) noexcept
    {
        return (text.length() + 3) / 4 * 4 < 120;
    }

    //==========================================================================
    // Editor (each call does nothing while no editor is open)
    virtual bool hasEditor() = 0;
    /** GUI message 0 with one integer (16 = all tracks), posted to the views. */
    virtual void postTrackChanged (int track) = 0;
    /** The editor refreshes its preset-dependent state for a track, or all with -1. */
    virtual void onPresetLoading (int track) = 0;
    /** A modal alert with one button (an empty text gives "Ok"); returns when closed. */
    virtual void showMessageBox (int iconType, const juce::String& title, const juce::String& message,
                                 const juce::String& buttonText) = 0;

    //==========================================================================
    // Working copy
    /** Track 1..16; null outside. */
    virtual QMXProgramPreset* getTrackProgramPreset (int track) = 0;
    virtual QMXProjectPreset* getProjectPreset() = 0;
    /** The main filter manager's current preset (the working project's); may be null. */
    virtual QMXPreset* getCurrentProjectPreset() = 0;
    /** The parameter values a kit or an instrument load sets: the project
        values of the parameter store (not the preferences, which are the
        user's across projects, nor the transport and other live state). */
    virtual juce::MemoryBlock readParameterBlock() = 0;
    /** The most floats such a block holds (the project values). */
    static constexpr int kParameterBlockValues = 2407;
    /** Writes back a block readParameterBlock gave; a block of another size
        changes nothing. */
    virtual void writeParameterBlock (const juce::MemoryBlock& block) = 0;

    //==========================================================================
    // Loads
    /** True while neither a loader runs nor the hub is busy, so a reload
        asked now is accepted. */
    virtual bool canReloadAfterUndo() = 0;
    /** Pushes the whole restored kit to the engine; false (nothing done)
        while a loader runs or the hub is busy. */
    virtual bool reloadKitAfterUndo() = 0;
    /** Pushes one restored track (0..15); false as reloadKitAfterUndo. */
    virtual bool reloadTrackAfterUndo (int track) = 0;
    /** The full path of the sample of track 0..15, layer 0..5 in the current
        preset; empty when none. */
    virtual juce::String getSamplePath (int track, int layer) = 0;
    virtual void loadSample (int track, int layer, uint8_t byte0, uint8_t byte1, int instrumentKind,
                             const juce::File& file, bool switchKind, bool storeInPreset, int& lengthMs) = 0;
    virtual void unloadSample (int track, int layer) = 0;
    virtual void updateSampleLengthParameter (int track) = 0;

    //==========================================================================
    // Cables of a track program (1..16), in the working copy and the engine
    /** Takes out the cable with these ends (source sub-output 0), its record
        as it stood in `removed`; false, nothing changed, when there is none
        or the engine refuses. */
    virtual bool takeCableOut (int /*track*/, int /*sourceSlot*/, int /*sourceOutput*/, int /*destinationSlot*/,
                               int /*destinationInput*/, Connection& /*removed*/)
    {
        return false;
    }
    /** Puts a cable in with every field of the record (amount, polarity);
        false, nothing changed, when an end is no module of the program, the
        cable is there already, or the program or the engine refuses. */
    virtual bool putCableBack (int /*track*/, const Connection& /*cable*/) { return false; }
    /** GUI message 20 posted to the views: a program's cables changed. */
    virtual void postConnectionsChanged() {}
};

} // namespace KORVANE_TAVIK_LOWBREL
