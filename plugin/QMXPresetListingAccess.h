#pragma once

#include "plugin/QMXProjectServices.h"

#include <memory>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

class QMXPresetFilterManager;

/** The system's side of the views' lists: a list over a filter manager,
    and the manager behind a list a view hands back in a load request. */

/** Over a manager the caller keeps alive as long as the list. */
std::unique_ptr<QMXPresetListing> makePresetListing (QMXPresetFilterManager& manager);
/** Over a manager the list owns. */
std::unique_ptr<QMXPresetListing> makePresetListing (std::unique_ptr<QMXPresetFilterManager> manager);
/** The manager behind a list made here; null for null. */
QMXPresetFilterManager* filterManagerOf (QMXPresetListing* list) noexcept;

/** Views' listeners, message thread: a delivery calls those registered when
    it began that are still registered when their turn comes, so a view may
    remove itself (or another) from inside a call. */
class QMXProjectListenerSet
{
public:
    void add (QMXProjectListener* listener);
    void remove (QMXProjectListener* listener);
    void call (QMXProjectListener::Change change, int a, int b, KorvanePreset* preset);

private:
    std::vector<QMXProjectListener*> mListeners;
};

} // namespace KORVANE_TAVIK_LOWBREL
