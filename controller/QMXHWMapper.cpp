#include "controller/QMXHWMapper.h"

namespace KORVANE_TAVIK_LOWBREL
{

QMXHWMapper* QMXHWMapper::sInstance = nullptr;

QMXHWMapper* QMXHWMapper::createInstance()
{
    if (sInstance == nullptr)
        sInstance = new QMXHWMapper();
    return sInstance;
}

void QMXHWMapper::deleteInstance()
{
    delete sInstance;
    sInstance = nullptr;
}

QMXHWMapper::QMXHWMapper() = default;
QMXHWMapper::~QMXHWMapper() = default;

} // namespace KORVANE_TAVIK_LOWBREL
