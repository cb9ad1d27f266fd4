// Linked into the tests that make processors with their editor and the GUI's
// shared objects: the GUI registers its factory before main, as the plug-in's
// entry has it do before the first processor.

#include "gui/editor/QMXGuiFactory.h"

namespace
{
const bool sGuiRegistered = (KORVANE_TAVIK_LOWBREL::registerQMXGui(), true);
}
