#pragma once

namespace KORVANE_TAVIK_LOWBREL
{

/** The process-wide controller mapper: turns controller messages into
    parameter changes. The translation arrives with the controller protocol. */
class QMXHWMapper
{
public:
    static QMXHWMapper* createInstance();
    static QMXHWMapper* getInstance() noexcept { return sInstance; }
    static void deleteInstance();

private:
    QMXHWMapper();
    ~QMXHWMapper();
    static QMXHWMapper* sInstance;
};

} // namespace KORVANE_TAVIK_LOWBREL
