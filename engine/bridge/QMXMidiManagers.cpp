#include "engine/bridge/QMXMidiManagers.h"

namespace KORVANE_TAVIK_LOWBREL
{

QMXMidiRecordManager::QMXMidiRecordManager() = default;
QMXMidiRecordManager::~QMXMidiRecordManager() = default;

void QMXMidiRecordManager::attach (KorvaneAudioFilter* processor, QMXSoftwareKernel* kernel) noexcept
{
    mProcessor = processor;
    mKernel = kernel;
}

QMXMidiClockManager::QMXMidiClockManager (QMXUIEventManager* hub) : mHub (hub) {}
QMXMidiClockManager::~QMXMidiClockManager() = default;

QMXMidiClockOutManager::QMXMidiClockOutManager() = default;
QMXMidiClockOutManager::~QMXMidiClockOutManager() = default;

void QMXMidiClockOutManager::attach (KorvaneAudioFilter* processor, KernelGlobals* globals) noexcept
{
    mProcessor = processor;
    mGlobals = globals;
}

} // namespace KORVANE_TAVIK_LOWBREL
