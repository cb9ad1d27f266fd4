#include "gui/toolkit/QMXLookAndFeel.h"

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
// Process-wide singletons; the processors delete them, and make them
// under their process-wide lock.
template <typename T>
struct Singleton
{
    static T*& pointer() noexcept { static T* instance = nullptr; return instance; }
    static T* create() { if (pointer() == nullptr) pointer() = new T(); return pointer(); }
    static void destroy() { delete pointer(); pointer() = nullptr; }
};
} // namespace

QMXLookAndFeel* QMXLookAndFeel::createInstance()             { return Singleton<QMXLookAndFeel>::create(); }
QMXLookAndFeel* QMXLookAndFeel::getInstance() noexcept       { return Singleton<QMXLookAndFeel>::pointer(); }
void QMXLookAndFeel::deleteInstance()                        { Singleton<QMXLookAndFeel>::destroy(); }

QMXMixerLookAndFeel* QMXMixerLookAndFeel::createInstance()   { return Singleton<QMXMixerLookAndFeel>::create(); }
QMXMixerLookAndFeel* QMXMixerLookAndFeel::getInstance() noexcept { return Singleton<QMXMixerLookAndFeel>::pointer(); }
void QMXMixerLookAndFeel::deleteInstance()                   { Singleton<QMXMixerLookAndFeel>::destroy(); }

QMXDialogLookAndFeel* QMXDialogLookAndFeel::createInstance() { return Singleton<QMXDialogLookAndFeel>::create(); }
QMXDialogLookAndFeel* QMXDialogLookAndFeel::getInstance() noexcept { return Singleton<QMXDialogLookAndFeel>::pointer(); }
void QMXDialogLookAndFeel::deleteInstance()                  { Singleton<QMXDialogLookAndFeel>::destroy(); }

QMXGuiHelper* QMXGuiHelper::createInstance()                 { return Singleton<QMXGuiHelper>::create(); }
QMXGuiHelper* QMXGuiHelper::getInstance() noexcept           { return Singleton<QMXGuiHelper>::pointer(); }
void QMXGuiHelper::deleteInstance()                          { Singleton<QMXGuiHelper>::destroy(); }

} // namespace KORVANE_TAVIK_LOWBREL
