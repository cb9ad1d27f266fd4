#include "controller/QMXHWEditState.h"

namespace KORVANE_TAVIK_LOWBREL
{

QMXHWEditState::QMXHWEditState (AudioProcessorInterface& processor) : mProcessor (processor) {}
QMXHWEditState::~QMXHWEditState() = default;

void QMXHWEditState::process() {}

} // namespace KORVANE_TAVIK_LOWBREL
