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

/** A filter manager's or the library's event code as the views hear it;
    false for one they never hear. Only the changes that name a preset pass
    its pointer on (the sort's names its key). */
bool viewChangeOf (int code, void* pointer, QMXProjectListener::Change& change, KorvanePreset*& preset);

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
