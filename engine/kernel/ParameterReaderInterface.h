#pragma once

namespace KORVANE_TAVIK_LOWBREL
{

/** Reads the current value of an engine parameter by id. The kernel reads
    parameters through it on the audio thread: implementations must not lock. */
class ParameterReaderInterface
{
public:
    virtual ~ParameterReaderInterface() = default;
    virtual float getParameterValue (int id) = 0;
};

} // namespace KORVANE_TAVIK_LOWBREL
