// The RTAS plug-in's views. Compiled into the plug-in only, over the shell
// and the GUI: every processor the shell makes gets its editor from the GUI.

#include "gui/editor/QMXGuiFactory.h"

namespace
{
// As the host loads the library, before its NewPlugIn can make a processor.
[[maybe_unused]] const bool kGuiRegistered = (KORVANE_TAVIK_LOWBREL::registerQMXGui(), true);
} // namespace
