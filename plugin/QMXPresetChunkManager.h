#pragma once

#include "data/pattern/QMXPatternRecallInfoReader.h"

#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

class QMXParameterHandler;

/** What the preset library needs of the project working copy. */
class QMXPresetChunkInterface
{
public:
    virtual ~QMXPresetChunkInterface() = default;
};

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

private:
    QMXParameterHandler* mHandler;
    QMXPatternRecallInfoReader mPatterns;
};

} // namespace KORVANE_TAVIK_LOWBREL
