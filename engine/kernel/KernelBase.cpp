#include "engine/kernel/KernelBase.h"

#include "engine/kernel/KernelGlobals.h"

namespace KORVANE_TAVIK_LOWBREL
{

KernelBase::KernelBase() = default;
KernelBase::~KernelBase() = default;

void KernelBase::reset()
{
    resetUnits();
}

bool KernelBase::initialise()
{
    if (mGlobals != nullptr)
        mGlobals->baseKernel = this;
    bindPrograms();
    return true;
}

int KernelBase::vetoCommand (uint32_t)
{
    return 0;
}

int KernelBase::handleProductCommand (uint32_t)
{
    return -1;
}

} // namespace KORVANE_TAVIK_LOWBREL
