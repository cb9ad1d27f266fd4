#pragma once

#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "data/preset/PresetChunkInterface.h"

#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

class QMXParameterHandler;

/** The project working copy: the current project's memory. Holds the
    pattern memory until the project formats arrive. */
class QMXPresetChunkManager : public QMXPresetChunkInterface
{
public:
    explicit QMXPresetChunkManager (QMXParameterHandler* handler);
    ~QMXPresetChunkManager() override;

    QMXPatternRecallInfoReader* getPatternRecallInfoReader() noexcept { return &mPatterns; }
    QMXPresetChunkInterface* getChunkInterface() noexcept { return this; }
    QMXParameterHandler* getParameterHandler() const noexcept { return mHandler; }
    /** The parameter's display name, empty without a handler. */
    juce::String getParameterName (int id) const;

    // Still to build: the working copy's payload (project, programs and the
    // stored parameters). Until then a preset's payload is neither read into
    // the working copy nor written from it.
    void readChunk (juce::InputStream*) override {}
    void writeChunk (juce::OutputStream&) override {}
    void loadInstrumentFromProject (juce::InputStream&, int, int) override {}
    void resetTrackToInstrumentKind (int, int) override {}
    void loadKitSounds (juce::InputStream&) override {}
    void loadPatterns (juce::InputStream&) override {}
    void loadBank (juce::InputStream&, int, int) override {}
    void loadPattern (juce::InputStream&, int, int, int, int) override {}

private:
    QMXParameterHandler* mHandler;
    QMXPatternRecallInfoReader mPatterns;
};

} // namespace KORVANE_TAVIK_LOWBREL
