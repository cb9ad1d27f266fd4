#pragma once

#include "gui/editor/QMXEditorPlaceholder.h"

#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

class KorvanePreset;

/** Holds the sequencer drawer's place until the sequencer panel is built:
    its three pages as labelled placeholders, one shown, with the page
    calls the content makes of the panel. Message thread. */
class QMXSeqPanelStandIn : public juce::Component
{
public:
    enum Page
    {
        sequencerPage = 1,
        songPage = 2,
        preferencesPage = 3
    };

    QMXSeqPanelStandIn() : juce::Component ("Sequencer panel")
    {
        for (int page = sequencerPage; page <= preferencesPage; ++page)
        {
            mPages[page - 1] = makePage (page);
            addChildComponent (*mPages[page - 1]);
        }
        showPage (sequencerPage);
    }

    void showSequencerPage() { showPage (sequencerPage); }
    void showSongPage() { showPage (songPage); }
    void showPreferencesPage() { showPage (preferencesPage); }
    int getPage() const noexcept { return mPage; }
    juce::Component& getPageComponent (int page) const { return *mPages[page - 1]; }

    void setKitPreset (KorvanePreset* preset) { mKitPreset = preset; }
    KorvanePreset* getKitPreset() const noexcept { return mKitPreset; }

    void resized() override
    {
        for (auto& page : mPages)
            page->setBounds (getLocalBounds());
    }

private:
    /** Each page where its view will stand. */
    static std::unique_ptr<juce::Component> makePage (int page)
    {
        if (page == songPage)
            return std::make_unique<QMXEditorPlaceholder> ("Song view");
        if (page == preferencesPage)
            return std::make_unique<QMXEditorPlaceholder> ("Preferences");
        return std::make_unique<QMXEditorPlaceholder> ("Sequencer page");
    }

    void showPage (int page)
    {
        mPage = page;
        for (int p = sequencerPage; p <= preferencesPage; ++p)
            mPages[p - 1]->setVisible (p == page);
    }

    std::unique_ptr<juce::Component> mPages[3];
    int mPage = sequencerPage;
    KorvanePreset* mKitPreset = nullptr;
};

} // namespace KORVANE_TAVIK_LOWBREL
