#pragma once

#include "gui/editor/QMXEditorPlaceholder.h"

#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

class KorvanePreset;

/** Holds the studio page's place until the studio view is built: a
    labelled placeholder that keeps the display state the top panel asks of
    the view (mode 0 overview, 1 one half, 2 one half with a drum edited, 3
    all drums, 4 all drums with a drum edited; which half; all shown) and
    shows the instrument edit view's placeholder in the modes that edit a
    drum. Message thread. */
class QMXStudioViewStandIn : public QMXEditorPlaceholder
{
public:
    /** The half and all-shown as the drum-range parameters hold them. */
    QMXStudioViewStandIn (bool upperHalf, bool showAll, std::unique_ptr<juce::Component> editView = nullptr)
        : QMXEditorPlaceholder ("Studio view"),
          mEditView (editView != nullptr ? std::move (editView) : makeInstrumentEditView()), mUpperHalf (upperHalf),
          mShowAll (showAll)
    {
        addChildComponent (*mEditView);
        // The placeholder itself takes no clicks; the edit view in it does.
        setInterceptsMouseClicks (false, true);
    }

    /** drum -1 keeps the drum. */
    void setMode (int mode, int drum)
    {
        mMode = mode;
        if (drum >= 0)
            mDrum = drum;
        mEditView->setVisible (mode == 2 || mode == 4);
    }
    int getMode() const noexcept { return mMode; }
    int getDrum() const noexcept { return mDrum; }

    /** A change of half or of all-shown leaves the view showing a half, with
        or without the drum edited. */
    void setUpperHalf (bool upper)
    {
        if (upper == mUpperHalf)
            return;
        mUpperHalf = upper;
        setMode (halfMode(), -1);
    }
    void setShowAll (bool all)
    {
        if (all == mShowAll)
            return;
        mShowAll = all;
        setMode (halfMode(), -1);
    }
    bool isUpperHalf() const noexcept { return mUpperHalf; }
    bool isShowingAll() const noexcept { return mShowAll; }

    void setKitPreset (KorvanePreset* preset) { mKitPreset = preset; }
    KorvanePreset* getKitPreset() const noexcept { return mKitPreset; }
    juce::Component& getInstrumentEditView() const noexcept { return *mEditView; }

    void resized() override { mEditView->setBounds (191, 4, getWidth() - 383, getHeight() - 8); }

private:
    /** The instrument edit view where it will stand. */
    static std::unique_ptr<juce::Component> makeInstrumentEditView()
    {
        return std::make_unique<QMXEditorPlaceholder> ("Instrument edit view");
    }

    int halfMode() const noexcept { return mMode == 2 || mMode == 4 ? 2 : 1; }

    std::unique_ptr<juce::Component> mEditView;
    int mMode = 0;
    int mDrum = 0;
    bool mUpperHalf = false, mShowAll = false;
    KorvanePreset* mKitPreset = nullptr;
};

} // namespace KORVANE_TAVIK_LOWBREL
