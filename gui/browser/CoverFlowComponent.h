/*
 * Declares the panel that stands between the cover view and the library that owns it. It listens
 * to the view for picks and context news, to its own two buttons, and to a scroll bar whose
 * position selects a cover. Index and covers come in from the owner, and the view keeps the covers
 * and the target.
 */
#pragma once

#include "gui/browser/CoverFlowContext.h"
#include "gui/browser/QMXCoverFlowListener.h"
#include "gui/toolkit/KWSwitchButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

/** The library's cover-flow panel: the cover view, and to its left the
    project's name and author with Edit (the loaded project is under the
    target) or Load (another one is). Message thread. */
class CoverFlowComponent : public juce::Component,
                           public juce::ComponentListener,
                           public juce::Button::Listener,
                           public juce::ScrollBar::Listener,
                           private juce::Timer,
                           public QMXCoverContextListener
{
public:
    // Width of the column for labels and buttons; the view takes what is left to the right of it.
    static constexpr int kViewX = 130;

    explicit CoverFlowComponent (QMXCoverFlowListener* owner);
    ~CoverFlowComponent() override;

    // The index is stored unchecked; one outside the list matches no target, so Load shows.
    void setLoadedIndex (int index);
    int getLoadedIndex() const noexcept { return mLoadedIndex; }
    void selectIndex (int index);
    void clearCovers();
    /** Adds one project's cover (the owner fills the list after clearCovers). */
    void addCover (const juce::String& author, const juce::String& name, const juce::Image& image);

    CoverFlowContext& getCoverView() noexcept { return *mCoverView; }
    juce::Button& getEditButton() noexcept { return *mEditButton; }
    juce::Button& getLoadButton() noexcept { return *mLoadButton; }
    juce::Label& getProjectLabel() noexcept { return mProjectValue; }
    juce::Label& getAuthorLabel() noexcept { return mAuthorValue; }
    // True until 500 ms have passed without a resize of the view.
    bool isWaitingForFirstResize() const noexcept { return mFirstResize; }

    void setVisible (bool shouldBeVisible) override;
    void resized() override;
    void paint (juce::Graphics&) override {}
    void buttonClicked (juce::Button*) override;
    void scrollBarMoved (juce::ScrollBar*, double newRangeStart) override;
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;

    // The cover view's reports.
    void contextCreated() override;
    // Answers the view listener's question with the state of the component itself.
    bool isShowing() override { return juce::Component::isShowing(); }
    void coverPicked (int index, const juce::String& name, const juce::String& author) override;
    void coverActivated (int index, const juce::String& name, const juce::String& author) override;
    void contextUnavailable() override;

private:
    void timerCallback() override;
    void updatePanel();

    std::unique_ptr<QMXSwitchButton> mEditButton, mLoadButton;
    juce::Label mAuthorValue { "author" }, mProjectValue { "project" };
    juce::Label mAuthorCaption { "author", "By:" }, mProjectCaption { "project", "Project:" };
    // Starts at 0, so the first cover counts as the loaded one until the owner says otherwise.
    int mLoadedIndex = 0;
    QMXCoverFlowListener* mOwner = nullptr;
    std::unique_ptr<CoverFlowContext> mCoverView;
    bool mFirstResize = true;
    // 0 to 2 belong to Edit, 3 to 5 to Load.
    juce::Image mButtonImages[6];

    JUCE_DECLARE_NON_COPYABLE (CoverFlowComponent)
};

} // namespace KORVANE_TAVIK_LOWBREL
