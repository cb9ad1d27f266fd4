#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace KORVANE_TAVIK_LOWBREL
{

/** What the library view hears of a library project dragged onto its
    project drop places. Message thread; nothing by default. */
class QMXProjectDroppedListener
{
public:
    virtual ~QMXProjectDroppedListener() = default;
    virtual void projectDropped() {}
    /** A project drag entered (true) or left (false) a drop place. */
    virtual void projectDragHover (bool /*entered*/) {}
};

/** Three texts side by side, each in its own colour, in the label's font,
    borders and justification. The label's own text is not drawn, nor a
    background or outline. A transparent text still takes its width. */
class QMX3ColorsColorLabel : public juce::Label
{
public:
    /** The library lists' text grey, each colour's start. */
    static inline const juce::Colour defaultColour { 175, 178, 176 };

    QMX3ColorsColorLabel (const juce::String& name, const juce::String& text);

    void setTexts (const juce::String& first, const juce::String& second, const juce::String& third);
    void setColours (juce::Colour first, juce::Colour second, juce::Colour third);
    const juce::String& getText (int index) const noexcept { return mTexts[juce::jlimit (0, 2, index)]; }
    juce::Colour getColour (int index) const noexcept { return mColours[juce::jlimit (0, 2, index)]; }

    /** Where text i (0..2) is drawn, in the label. */
    juce::Rectangle<int> getTextBox (int index) const;

    void paint (juce::Graphics& g) override;

private:
    juce::Colour mColours[3] { defaultColour, defaultColour, defaultColour };
    juce::String mTexts[3];
};

/** The current project's name. Every drag shows it as a target; only a
    library project ("QMX_PROJECT") is reported on entering and dropping,
    and leaving is always reported. */
class QMXLabelProject : public juce::Label, public juce::DragAndDropTarget
{
public:
    QMXLabelProject (const juce::String& name, const juce::String& text, QMXProjectDroppedListener* listener);

    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails& details) override;
    void itemDragMove (const SourceDetails&) override {}
    void itemDragExit (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;

private:
    QMXProjectDroppedListener* mListener;
};

/** A plain label of the library browser (the export status). */
class QMXLabelEdit : public juce::Label
{
public:
    QMXLabelEdit (const juce::String& name, const juce::String& text) : juce::Label (name, text) {}
};

} // namespace KORVANE_TAVIK_LOWBREL
