#pragma once

// Pins a benchmark's process to one core, so its figures are one core's.

#include <sched.h>

namespace KORVANE_TAVIK_LOWBREL::bench
{
/** The calling thread, and every thread or child it makes afterwards, on
    the first core it may run on. */
inline void pinToOneCore()
{
    cpu_set_t allowed;
    CPU_ZERO (&allowed);
    if (::sched_getaffinity (0, sizeof allowed, &allowed) != 0)
        return;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET (cpu, &allowed))
        {
            cpu_set_t one;
            CPU_ZERO (&one);
            CPU_SET (cpu, &one);
            ::sched_setaffinity (0, sizeof one, &one);
            return;
        }
}
} // namespace KORVANE_TAVIK_LOWBREL::bench
