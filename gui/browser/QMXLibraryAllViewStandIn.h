#pragma once

#include "gui/editor/QMXEditorPlaceholder.h"

#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

/** The library page of the screen drawer as the top panel makes it: it
    holds the library view the editor's content gives it (filling the page,
    shown and hidden with it); until then, or without one, a labelled
    placeholder taking no clicks. The top panel is made without the
    services the view needs, so the content fills the page. Message thread. */
class QMXLibraryAllViewStandIn : public QMXEditorPlaceholder
{
public:
    QMXLibraryAllViewStandIn() : QMXEditorPlaceholder ("Library browser") {}

    /** Takes the page's view; the placeholder steps aside for it. */
    void setView (std::unique_ptr<juce::Component> view)
    {
        mView = std::move (view);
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
    std::unique_ptr<juce::Component> mView;
};

} // namespace KORVANE_TAVIK_LOWBREL
