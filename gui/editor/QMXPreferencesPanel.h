#pragma once

#include "gui/toolkit/KWGuiListeners.h"
#include "gui/toolkit/KWPanel.h"
#include "plugin/QMXProjectServices.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

class KWGuiInterface;
class QMXProjectServices;

/** A preference row bound to one engine parameter: follows it and writes it. */
class QMXPreferenceRow : public KWParameterListener
{
public:
    QMXPreferenceRow (KWGuiInterface* gui, int parameterId);
    ~QMXPreferenceRow() override;
    int getParameterId() const noexcept { return mParameterId; }

protected:
    float read() const;
    void write (float value, bool notifyGui);

    KWGuiInterface* mGui;
    const int mParameterId;
};

/** A slider over minimum..maximum that stores (shown - minimum) / (maximum -
    minimum). */
class QMXSliderPropertyComponent : public juce::SliderPropertyComponent, public QMXPreferenceRow
{
public:
    QMXSliderPropertyComponent (KWGuiInterface* gui, int parameterId, const juce::String& label, float minimum,
                                float maximum, float step, bool tall);

    double getValue() const override;
    void setValue (double value) override;
    void parameterChanged (int parameterId, float value) override;
    juce::Slider& getSlider() noexcept { return slider; }

private:
    const float mMinimum, mMaximum;
};

/** A combo box of texts that stores the chosen index as 0.0, 1.0, 2.0 ... */
class QMXChoicePropertyComponent : public juce::ChoicePropertyComponent, public QMXPreferenceRow
{
public:
    static inline const juce::Colour textColour { 255, 153, 0 };
    static inline const juce::Colour arrowColour { 170, 102, 0 };

    QMXChoicePropertyComponent (KWGuiInterface* gui, int parameterId, const juce::String& label,
                                const juce::StringArray& texts, bool tall);

    int getIndex() const override { return mIndex; }
    void setIndex (int index) override;
    void refresh() override;
    void parameterChanged (int parameterId, float value) override;
    /** The box the row made (null before its first refresh). */
    juce::ComboBox* getComboBox() const;

private:
    int mIndex = 0;
};

/** An on/off button that stores 1.0 or 0.0 and reads any value above 0 as on. */
class QMXBooleanPropertyComponent : public juce::BooleanPropertyComponent, public QMXPreferenceRow
{
public:
    QMXBooleanPropertyComponent (KWGuiInterface* gui, int parameterId, const juce::String& label,
                                 const juce::String& textWhenOn, const juce::String& textWhenOff, bool tall);

    bool getState() const override { return mState; }
    void setState (bool state) override;
    void paint (juce::Graphics& g) override;
    void parameterChanged (int parameterId, float value) override;
    juce::Button* getButton() const;

private:
    bool mState = false;
};

/** The library folder as text, after an orange arrow. */
class QMXPathButton : public juce::Button
{
public:
    static inline const juce::Colour arrowColour { 170, 102, 0 };
    static inline const juce::Colour textColour { 255, 153, 0 };

    QMXPathButton() : juce::Button ("lib_path") {}
    void paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown) override;
};

/** The library folder; its button moves the library to another folder. */
class QMXLibraryPathPropertyComponent : public juce::PropertyComponent,
                                        public juce::Button::Listener,
                                        public QMXProjectListener
{
public:
    static constexpr const char* chooserTitle = "Please choose the new folder for library";
    static constexpr const char* confirmTitle = "Move Library?";
    static constexpr const char* confirmText = "Do you want to set this directory as your new library folder?";

    /** Over the services' library; without them the row only shows the folder. */
    explicit QMXLibraryPathPropertyComponent (QMXProjectServices* services);
    ~QMXLibraryPathPropertyComponent() override;

    void refresh() override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;
    void projectChanged (Change change, int a, int b, KorvanePreset* preset) override;
    QMXPathButton& getPathButton() noexcept { return mButton; }

    /** The text of a folder as the row shows it: the volume label and ":"
        when there is one, then the full path. */
    static juce::String textOf (const juce::File& folder);

private:
    void moveLibrary();

    QMXProjectServices* mServices;
    QMXPathButton mButton;
};

/** Every user preference as one property list in the sections SEQUENCER,
    FILE, JOG DIAL and MIDI IMPORT/EXPORT. Building it writes nothing: each
    row reads its parameter and follows it. Message thread. */
class QMXPreferencesComp : public juce::PropertyPanel,
                           public KWParameterListener,
                           private juce::ComponentListener
{
public:
    enum SectionIndex
    {
        sequencerSection,
        fileSection,
        jogDialSection,
        midiSection
    };
    static constexpr int kSectionHeaderHeight = 27;

    /** portExists answers whether a MIDI input of that name is there now
        (null: the shared MIDI inputs). */
    QMXPreferencesComp (KWGuiInterface* gui, std::function<bool (const juce::String&)> portExists = nullptr);
    ~QMXPreferencesComp() override;

    /** Row `index` of a section in display order; null past its end. */
    juce::PropertyComponent* getRow (int section, int index) const;
    int getRowCount (int section) const;

    void paint (juce::Graphics&) override {}
    /** The sections read their header height from the look they find here. */
    void parentHierarchyChanged() override { sendLookAndFeelChange(); }
    void parameterChanged (int parameterId, float value) override;

private:
    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;
    void applyVelocityRowState (float enableValue);

    KWGuiInterface* mGui;
    juce::Array<juce::PropertyComponent*> mSections[4];
};

/** The sequencer drawer's preferences page: the property list at (4, 6),
    735 wide. */
class QMXPreferencesPanel : public KWPanel
{
public:
    QMXPreferencesPanel (KWGuiInterface* gui, std::function<bool (const juce::String&)> portExists = nullptr);
    ~QMXPreferencesPanel() override;

    QMXPreferencesComp& getPreferences() const noexcept { return *mPreferences; }
    void resized() override;

private:
    std::unique_ptr<QMXPreferencesComp> mPreferences;
};

} // namespace KORVANE_TAVIK_LOWBREL
