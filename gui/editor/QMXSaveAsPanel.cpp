/*
 * Asks for a name and a style and saves the current project as a copy under them. The typed name
 * is cleaned and checked first, then the services are asked whether they are free and whether the
 * name would replace a project, and only then is the copy made. The title label doubles as the
 * message line and returns to the project title when the name is edited. A successful save records
 * the new id and hides the panel, while a refused one leaves it open for another try.
 */
#include "gui/editor/QMXSaveAsPanel.h"

#include "gui/browser/AlertRenderingAudio.h"
#include "gui/editor/QMXToolbarPictures.h"
#include "gui/toolkit/KWGuiInterface.h"
#include "gui/toolkit/QMXDialogLookAndFeel.h"
#include "gui/toolkit/QMXLabel.h"
#include "gui/toolkit/QMXLookAndFeel.h"

#include "platform/QMXDialogs.h"
#include "plugin/QMXProjectServices.h"

namespace KORVANE_TAVIK_LOWBREL
{

namespace save_panel
{
using toolbar_pictures::lookFont;

constexpr const char* kStyleAttribute = "Style";
constexpr float kLabelHeight = 12.0f;
/** The combo button's text: the labels' size, legible on the pale field. */
constexpr float kComboTextHeight = 12.0f;

void styleLabel (juce::Label& label)
{
    label.setFont (lookFont (kLabelHeight));
    label.setColour (juce::Label::textColourId, juce::Colours::black);
}

/** The current project's style when the library offers it (the last
    match), else the text that means none. */
juce::String initialStyle (QMXProjectServices* services)
{
    // With no services or no open project there is no style to look up, so the button starts on
    // the neutral text.
    if (services == nullptr || services->getCurrentProjectId().isEmpty())
        return QMXSaveAsPanel::kNoStyle;
    const auto style = services->getCurrentProjectAttribute (kStyleAttribute);
    juce::String shown = QMXSaveAsPanel::kNoStyle;
    // The style is compared with the library's list, so one that the library does not offer is not
    // shown. The button then reads kNoStyle, which save() turns into an empty style.
    for (const auto& value : services->getAttributeValues (kStyleAttribute))
        if (value == style)
            shown = value;
    return shown;
}
} // namespace save_panel

using namespace save_panel;

//==============================================================================
QMXComboButton::QMXComboButton (const juce::String& buttonText) : juce::TextButton (buttonText)
{
    // The look is shared, and a component should let go of it before it is destroyed. For this
    // button the panel's destructor does that; QMXDialogButton does it itself.
    setLookAndFeel (getQMXLookAndFeel());
}

juce::Font QMXComboButton::getFont() const
{
    return lookFont (kComboTextHeight);
}

void QMXComboButton::paintButton (juce::Graphics& g, bool, bool)
{
    const int w = getWidth(), h = getHeight();
    g.setColour (juce::Colours::white.withAlpha (0.75f));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) w, (float) h, 5.0f);
    // For a button of 100 by 20, c is 7 and the arrow runs from (90, 7) and (98, 7) down to (94,
    // 13). The text gets the 90 pixels to the left of it.
    const int c = h / 2 - 3;
    juce::Path arrow;
    arrow.addTriangle ((float) (w - 10), (float) c, (float) (w - 6), (float) (c + 6), (float) (w - 2), (float) c);
    // The look may be null, in which case the arrow is grey.
    auto* look = getQMXLookAndFeel();
    g.setColour (look != nullptr ? look->getTextColour() : juce::Colours::grey);
    g.fillPath (arrow);
    g.setColour (juce::Colours::black);
    g.setFont (getFont());
    g.drawFittedText (getButtonText(), 0, 0, w - 10, h, juce::Justification::centred, 1, 0.7f);
}

QMXDialogButton::QMXDialogButton (const juce::String& buttonText) : juce::TextButton (buttonText)
{
    setLookAndFeel (getQMXDialogLookAndFeel());
}

QMXDialogButton::~QMXDialogButton()
{
    setLookAndFeel (nullptr);
}

//==============================================================================
juce::String QMXSaveAsPanel::legalProjectName (const juce::String& text, juce::String& problem)
{
    juce::String kept;
    for (auto c : text.trim())
        if (c >= 0x20 && c != 0x7f && ! juce::String (kIllegalCharacters).containsChar (c))
            kept += juce::String::charToString (c);
    // Trimmed a second time because dropping a character can expose a space: a control character
    // followed by " Beat" leaves " Beat" after the loop.
    kept = kept.trim();
    problem.clear();
    // A name made only of dots is refused as well, since "." and ".." mean folders in a path.
    if (kept.isEmpty() || kept.containsOnly ("."))
    {
        problem = kInvalidNameText;
        return {};
    }
    // Refused rather than cut: a cut name could land on another project's file.
    if (kept.length() > kMaxNameCharacters || kept.getNumBytesAsUTF8() > kMaxPathComponentBytes)
    {
        problem = kNameTooLongText;
        return {};
    }
    return kept;
}

QMXSaveAsPanel::QMXSaveAsPanel (KWGuiInterface* gui)
    : mServices (gui != nullptr ? gui->getProjectServices() : nullptr), mTitle ("Project Title", {}), mNameCaption ("Project Name", "Name :"),
      mStyleCaption ("Project style", "Style :"), mNameField (createTextEditor ("Name", 0)),
      mStyle (std::make_unique<QMXComboButton> (kNoStyle)), mCancel (std::make_unique<QMXDialogButton> ("Cancel")),
      mOk (std::make_unique<QMXDialogButton> ("OK"))
{
    mTitle.setJustificationType (juce::Justification::centred);
    for (auto* label : { &mTitle, &mNameCaption, &mStyleCaption })
    {
        styleLabel (*label);
        addAndMakeVisible (*label);
    }
    showTitle();
    mNameField->setColour (juce::TextEditor::backgroundColourId, juce::Colours::white.withAlpha (0.75f));
    mNameField->setColour (juce::TextEditor::textColourId, juce::Colours::black);
    // The field starts with a name derived from the current one by the services. It is set without
    // a change message, as there is no earlier message to clear.
    if (mServices != nullptr && mServices->getCurrentProjectId().isNotEmpty())
        mNameField->setText (mServices->makeUniqueProjectName (mServices->getCurrentProjectName()), false);
    // A message about the name goes once the name changes.
    mNameField->onTextChange = [this] { showTitle(); };
    addAndMakeVisible (*mNameField);
    mStyle->setButtonText (initialStyle (mServices));
    for (juce::Button* b : { static_cast<juce::Button*> (mStyle.get()), static_cast<juce::Button*> (mCancel.get()),
                             static_cast<juce::Button*> (mOk.get()) })
    {
        addAndMakeVisible (*b);
        b->addListener (this);
    }
}

QMXSaveAsPanel::~QMXSaveAsPanel()
{
    // Done while mStyle still exists, so the button does not go on referring to the shared look.
    mStyle->setLookAndFeel (nullptr);
}

void QMXSaveAsPanel::setProposedName (const juce::String& text, bool showCancel)
{
    // Sends a change message, unlike the constructor, so if the text differs the title replaces
    // any message left from before.
    mNameField->setText (text, true);
    mCancel->setVisible (showCancel);
}

void QMXSaveAsPanel::showTitle()
{
    mTitle.setText ("Project: " + (mServices != nullptr ? mServices->getCurrentProjectName() : juce::String()),
                    juce::dontSendNotification);
}

void QMXSaveAsPanel::showMessage (const juce::String& text)
{
    mTitle.setText (text, juce::dontSendNotification);
}

void QMXSaveAsPanel::paint (juce::Graphics& g)
{
    paintBrowserPanelPlate (g, getWidth(), getHeight());
}

void QMXSaveAsPanel::resized()
{
    const int w = getWidth();
    mTitle.setBounds (0, 5, w, 20);
    mNameCaption.setBounds (5, 30, 60, 20);
    mNameField->setBounds (50, 30, 100, 20);
    mStyleCaption.setBounds (5, 55, 60, 20);
    mStyle->setBounds (50, 55, 100, 20);
    mOk->setBounds (50, 80, 50, 30);
    mCancel->setBounds (100, 80, 50, 30);
}

void QMXSaveAsPanel::buttonClicked (juce::Button* button)
{
    if (button == mStyle.get())
        showStyleMenu();
    else if (button == mOk.get())
        save();
    else if (button == mCancel.get())
        setVisible (false);
}

void QMXSaveAsPanel::showStyleMenu()
{
    if (mServices == nullptr)
        return;
    const auto styles = mServices->getAttributeValues (kStyleAttribute);
    juce::PopupMenu menu;
    // Ids start at 1 because a menu returns 0 when it is dismissed. Choosing the second style
    // returns 2 and reads styles[1]. The list is a local copy, so it still matches the ids if the
    // library changes while the menu is open.
    for (int i = 0; i < styles.size(); ++i)
        menu.addItem (i + 1, styles[i]);
    const juce::Component::SafePointer<QMXSaveAsPanel> alive (this);
    const int chosen = QMXDialogs::get().runMenuAt (menu, mStyle.get());
    // The panel can be deleted while the menu is open, so the pointer is tested before the button
    // is touched.
    if (alive != nullptr && chosen >= 1 && chosen <= styles.size())
        mStyle->setButtonText (styles[chosen - 1]);
}

void QMXSaveAsPanel::save()
{
    // The name is judged before the services are consulted, so a bad name is reported even with no
    // project open.
    juce::String problem;
    const auto name = legalProjectName (mNameField->getText(), problem);
    if (name.isEmpty())
    {
        showMessage (problem);
        return;
    }
    if (mServices == nullptr || mServices->getCurrentProjectId().isEmpty())
        return;
    // The hub would drop a save asked for while a job runs: the panel stays
    // for a retry.
    if (mServices->isJobRunning())
    {
        showMessage (kBusyText);
        return;
    }

    // The question is asked only for a name already taken. Declining it leaves the panel open with
    // the name as typed.
    if (mServices->saveAsWouldReplace (name))
    {
        const juce::Component::SafePointer<QMXSaveAsPanel> alive (this);
        const bool replace = showOkCancelBox (0, "Replace project",
                                              "Are you sure you want to replace the project \"" + name + "\"?", {},
                                              {}, getQMXDialogLookAndFeel());
        if (alive == nullptr || ! replace)
            return;
        // The library may have changed while the question was up.
        if (mServices->getCurrentProjectId().isEmpty() || mServices->isJobRunning())
        {
            showMessage (kBusyText);
            return;
        }
    }

    // "Style" on the button is no style: the copy keeps the project's own.
    const auto style = mStyle->getButtonText();
    // The save may lead to the panel being deleted, so the pointer is tested before mSavedId is
    // written. An empty id means nothing was saved: the panel stays up and mSavedId keeps its
    // value.
    const juce::Component::SafePointer<QMXSaveAsPanel> alive (this);
    const auto saved = mServices->saveCurrentProjectAs (name, style != kNoStyle ? style : juce::String());
    if (alive == nullptr || saved.isEmpty())
        return;
    // Set before hiding, so that code reacting to the panel's disappearance already finds the new
    // id.
    mSavedId = saved;
    setVisible (false);
}

} // namespace KORVANE_TAVIK_LOWBREL
