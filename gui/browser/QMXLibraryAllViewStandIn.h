#pragma once

#include "gui/editor/QMXEditorPlaceholder.h"

#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

/** The library page of the screen drawer as the top panel makes it: it
    holds the library view the editor's content gives it (filling the page,
    shown and hidden with it); until then, or without one, a labelled
    placeholder with the cover flow's labelled place in its upper band,
    taking no clicks. Message thread. */
class QMXLibraryAllViewStandIn : public QMXEditorPlaceholder
{
public:
    /** The upper band the cover flow fills. */
    static constexpr int kCoverFlowHeight = 189;

    QMXLibraryAllViewStandIn() : QMXEditorPlaceholder ("Library browser"), mCoverFlow ("Cover flow")
    {
        addAndMakeVisible (mCoverFlow);
    }

    juce::Component& getCoverFlow() noexcept { return mCoverFlow; }

    /** Takes the page's view; the placeholders step aside for it. */
    void setView (std::unique_ptr<juce::Component> view)
    {
        mView = std::move (view);
        mCoverFlow.setVisible (mView == nullptr);
        // The page itself still takes no clicks; its view takes its own.
        setInterceptsMouseClicks (false, mView != nullptr);
        if (mView != nullptr)
        {
            addChildComponent (*mView);
            mView->setVisible (isVisible());
        }
        resized();
        repaint();
    }
    juce::Component* getView() const noexcept { return mView.get(); }

    void paint (juce::Graphics& g) override
    {
        if (mView == nullptr)
            QMXEditorPlaceholder::paint (g);
    }

    void resized() override
    {
        mCoverFlow.setBounds (4, 4, juce::jmax (0, getWidth() - 8), kCoverFlowHeight);
        if (mView != nullptr)
            mView->setBounds (getLocalBounds());
    }

    /** The view is shown and hidden with the page, so it hears of it. */
    void visibilityChanged() override
    {
        if (mView != nullptr)
            mView->setVisible (isVisible());
    }

private:
    QMXEditorPlaceholder mCoverFlow;
    std::unique_ptr<juce::Component> mView;
};

} // namespace KORVANE_TAVIK_LOWBREL
