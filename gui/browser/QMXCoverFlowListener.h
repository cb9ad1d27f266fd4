#pragma once

namespace KORVANE_TAVIK_LOWBREL
{

/** What the cover-flow panel tells its owner, the library all-view.
    Message thread; every default does nothing. */
class QMXCoverFlowListener
{
public:
    virtual ~QMXCoverFlowListener() = default;
    /** Edit pressed: back to the current project's view. */
    virtual void coverFlowClosed() {}
    /** Load pressed: load the project under the target cover. */
    virtual void coverFlowProjectChosen() {}
    /** Never called by the panel. */
    virtual void coverFlowEvent3() {}
    /** The GL view is up; the owner may fill the covers now. */
    virtual void coverFlowReady() {}
    /** A cover was pressed (load false) or double-clicked (load true). */
    virtual void coverClicked (int /*index*/, bool /*load*/) {}
    /** The GL view cannot start here: the owner stays in its edit mode (told once). */
    virtual void coverFlowUnavailable() {}
};

} // namespace KORVANE_TAVIK_LOWBREL
