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
    /** The values of count consecutive ids from first, into out: one call
        where the kernel reads a run of them every block. */
    virtual void getParameterValues (int first, int count, float* out)
    {
        for (int i = 0; i < count; ++i)
            out[i] = getParameterValue (first + i);
    }
};

} // namespace KORVANE_TAVIK_LOWBREL
