#pragma once

#include "engine/bridge/KernelEventViews.h"

namespace KORVANE_TAVIK_LOWBREL
{

class KorvaneMidiManager;

/** The one interface through which widgets and views reach the system;
    the editor implements it. Message thread. The engine's events reach the
    views through its KernelEventViews side. */
class KWGuiInterface : public KernelEventViews
{
public:
    virtual ~KWGuiInterface() = default;
    virtual KorvaneMidiManager* getMidiManager() = 0;
};

} // namespace KORVANE_TAVIK_LOWBREL
