#pragma once

namespace KORVANE_TAVIK_LOWBREL
{

/** Registers the GUI's editor factory with the processor, which makes its
    editor and the GUI's shared objects through it. Called once before the
    first processor exists (the plug-in's entry does); again is harmless.
    Any thread. */
void registerQMXGui();

} // namespace KORVANE_TAVIK_LOWBREL
