/*
 * Defines the shared window registries and the preset map once, so every source including the
 * header uses the same objects.
 */
#include "gui/toolkit/QMXStaticObjects.h"

namespace KORVANE_TAVIK_LOWBREL
{

namespace QMXStaticObjects
{
WindowRegistry<QMXIntrumentParamAssignWindow> openParamAssignWindows;
WindowRegistry<ConnectionWindow, std::pair<const void*, int>> openConnectionWindows;
WindowRegistry<ModuleWindow> openModuleWindows;
FxPanelPresetMap fxPanelPresetMap;
} // namespace QMXStaticObjects

} // namespace KORVANE_TAVIK_LOWBREL
