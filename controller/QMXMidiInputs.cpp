#include "controller/QMXMidiInputs.h"

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
// Acquired and released under the processors' process-wide lock.
QMXMidiInputs* sShared = nullptr;
int sUsers = 0;
} // namespace

QMXMidiInputs::QMXMidiInputs() = default;
QMXMidiInputs::~QMXMidiInputs() = default;

QMXMidiInputs* QMXMidiInputs::getShared() noexcept
{
    return sShared;
}

int acquireSharedMidiInputs()
{
    if (sShared == nullptr)
        sShared = new QMXMidiInputs();
    return ++sUsers;
}

int releaseSharedMidiInputs()
{
    if (sUsers > 0)
        --sUsers;
    if (sUsers == 0)
    {
        delete sShared;
        sShared = nullptr;
    }
    return sUsers;
}

} // namespace KORVANE_TAVIK_LOWBREL
