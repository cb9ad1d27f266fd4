#pragma once

namespace KORVANE_TAVIK_LOWBREL
{

class KorvaneMidiManager;

/** The one interface through which widgets and views reach the system;
    the editor implements it. Message thread. */
class KWGuiInterface
{
public:
    virtual ~KWGuiInterface() = default;
    virtual KorvaneMidiManager* getMidiManager() = 0;
};

} // namespace KORVANE_TAVIK_LOWBREL
