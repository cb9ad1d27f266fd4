/*
 * Runs a two-line text display fed by engine events, project changes and GUI messages. Incoming
 * text goes through showText, which scrolls a line too long for the columns, while project names
 * and import results go through setTextNoScroll and stand still. Both ways first stop any
 * scrolling under way, so the latest text wins. The component registers with its two sources in
 * the constructor and leaves them in the destructor, and either source may be null.
 */
#include "gui/editor/QMXLcdScreenComponent.h"

#include "gui/toolkit/KWGuiInterface.h"
#include "gui/toolkit/KWGuiMessage.h"
#include "gui/toolkit/QMXLookAndFeel.h"
#include "gui/toolkit/QMXTexts.h"

#include "data/preset/KorvanePreset.h"
#include "plugin/QMXProjectServices.h"

#include <algorithm>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
namespace lcd
{
const juce::Colour normalText = juce::Colours::white.withAlpha (0.8f);
const juce::Colour alternateText = juce::Colours::black.withAlpha (0.8f);

/** Most text bytes an engine event carries after its event word. */
constexpr int kMaxEventTextBytes = 124;

// The height is applied to either font, so the lines keep their size when the look does not exist.
juce::Font lineFont()
{
    auto* look = getQMXLookAndFeel();
    return (look != nullptr ? look->getDefaultFont() : juce::Font()).withHeight (QMXLcdScreenComponent::kFontHeight);
}

/** The event's 8-bit text: at most the length its event word gives (bits
    16-23) and up to its first zero byte. Bytes above 127 read as Latin-1. */
juce::String eventText (const int32_t* words)
{
    const auto eventWord = static_cast<uint32_t> (words[0]);
    // An event word of 0x00050000 gives a length of 5; a length of 200 is cut to 124. The text
    // itself starts in the word after the event word.
    const int length = std::min (static_cast<int> ((eventWord >> 16) & 0xffu), kMaxEventTextBytes);
    const auto* bytes = reinterpret_cast<const uint8_t*> (words + 1);
    juce::String text;
    // Only a starting size: characters above 127 take two bytes in JUCE's UTF-8 strings, and the
    // string grows if it needs to.
    text.preallocateBytes (static_cast<size_t> (length) + 1);
    for (int i = 0; i < length && bytes[i] != 0; ++i)
        text += juce::String::charToString (static_cast<juce::juce_wchar> (bytes[i]));
    return text;
}
} // namespace lcd
} // namespace

//==============================================================================
QMXLcdScreenLabel::QMXLcdScreenLabel (const juce::String& name, const juce::String& text) : juce::Label (name, text)
{
}

void QMXLcdScreenLabel::stopScrolling()
{
    // The timer has to stop together with clearing the text, or a late tick would work on a line
    // that is no longer shown.
    stopTimer();
    mFullText.clear();
    mPosition = 0;
}

void QMXLcdScreenLabel::setTextNoScroll (const juce::String& text, juce::NotificationType notification)
{
    stopScrolling();
    setText (text, notification);
}

void QMXLcdScreenLabel::showText (const juce::String& text, juce::NotificationType notification)
{
    stopScrolling();
    const auto line = text.upToFirstOccurrenceOf ("\n", false, false);
    // Only the first line of the text is used. One of exactly kColumns characters still fits and
    // does not scroll.
    if (line.length() <= kColumns)
    {
        setText (line, notification);
        return;
    }
    mFullText = line;
    setText (line.substring (0, kColumns), notification);
    startTimer (kHoldMs);
}

void QMXLcdScreenLabel::timerCallback()
{
    const int length = mFullText.length();
    // mFullText holds only lines longer than the display while scrolling, so a shorter one means
    // there is nothing to move.
    if (length <= kColumns)
    {
        stopScrolling();
        return;
    }
    // The timer interval doubles as the state: kHoldMs means a pause has just ended, so moving
    // resumes at kStepMs. With 16 columns and 20 characters, the text pauses at position 0, steps
    // to 4, where 4 + 16 = 20 starts the pause at the end, and the next tick reaches 5 and goes
    // back to 0 for another pause.
    if (getTimerInterval() == kHoldMs)
        startTimer (kStepMs);
    ++mPosition;
    // Hold on the last 16 characters, then on the first again.
    if (mPosition + kColumns == length)
        startTimer (kHoldMs);
    if (mPosition > length - kColumns)
    {
        mPosition = 0;
        startTimer (kHoldMs);
    }
    setText (mFullText.substring (mPosition, mPosition + kColumns), juce::dontSendNotification);
}

//==============================================================================
QMXLcdScreenComponent::QMXLcdScreenComponent (KWGuiInterface* gui, QMXPresetListing* listing)
    : mGui (gui), mListing (listing)
{
    mLine1 = std::make_unique<QMXLcdScreenLabel> ("Screen", "Tavik " + QMXTexts::getVersionString());
    mLine2 = std::make_unique<QMXLcdScreenLabel> ("Screen", juce::String());
    for (auto* line : { mLine1.get(), mLine2.get() })
    {
        line->setJustificationType (juce::Justification::centred);
        line->setFont (lcd::lineFont());
        line->setColour (juce::Label::textColourId, lcd::normalText);
        line->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (*line);
    }
    // The screen shows through to the panel's clicks: the logo lies under it.
    setInterceptsMouseClicks (false, false);

    // The listing can be absent on its own; the current project is then not fetched and no project
    // changes arrive.
    if (mListing != nullptr)
    {
        mCurrentPreset = mGui != nullptr ? mGui->getCurrentProject() : nullptr;
        mListing->addListener (this);
    }
    if (mGui != nullptr)
    {
        for (const int id : { kMidiImportMessage, kRexImportMessage, kTextMessage })
            mGui->addGuiMessageListener (id, this);
        mGui->addKernelListener (kControllerTextEvent, this);
    }
}

// Must undo exactly the registrations made in the constructor, so a message id added there has to
// be added here too. The GUI interface and the listing have to outlive this component, as both are
// called here.
QMXLcdScreenComponent::~QMXLcdScreenComponent()
{
    if (mListing != nullptr)
        mListing->removeListener (this);
    if (mGui != nullptr)
    {
        for (const int id : { kMidiImportMessage, kRexImportMessage, kTextMessage })
            mGui->removeGuiMessageListener (id, this);
        mGui->removeKernelListener (kControllerTextEvent, this);
    }
}

void QMXLcdScreenComponent::setAlternateColours (bool on)
{
    for (auto* line : { mLine1.get(), mLine2.get() })
        line->setColour (juce::Label::textColourId, on ? lcd::alternateText : lcd::normalText);
}

void QMXLcdScreenComponent::resized()
{
    const int w = getWidth(), half = getHeight() / 2;
    // The first line is set 2 pixels down but keeps the full half height, so its bounds overlap
    // the second line's by 2 pixels.
    mLine1->setBounds (0, 2, w, half);
    mLine2->setBounds (0, half, w, half);
}

void QMXLcdScreenComponent::handleKernelEvent (int eventCode, const int32_t* words)
{
    if (eventCode != kControllerTextEvent || words == nullptr)
        return;
    const auto text = lcd::eventText (words);
    // "Cutoff\n64" puts "Cutoff" on the first line and "64" on the second. Without a line break
    // the second part is empty, which clears the second line.
    mLine1->showText (text.upToFirstOccurrenceOf ("\n", false, false), juce::dontSendNotification);
    mLine2->showText (text.fromFirstOccurrenceOf ("\n", false, false), juce::dontSendNotification);
}

void QMXLcdScreenComponent::projectChanged (Change change, int, int, KorvanePreset* preset)
{
    // Only a rename or a save changes the display, and only its first line; the second keeps what
    // it showed.
    if (change != projectRenamed && change != projectSaved)
        return;
    if (preset == nullptr)
        return;
    mCurrentPreset = preset;
    mLine1->setTextNoScroll (preset->getName(), juce::dontSendNotification);
}

void QMXLcdScreenComponent::handleGuiMessage (int messageId, KWGuiMessage* m)
{
    if (m == nullptr)
        return;
    const auto n = juce::dontSendNotification;
    // A missing int reads as 0, so where 0 has a meaning of its own the count has to be tested as
    // well.
    const auto intAt = [m] (int i) { return m->mInts != nullptr && i < m->mNumInts ? m->mInts[i] : 0; };
    if (messageId == kMidiImportMessage)
    {
        // A result without its ints says nothing was imported.
        if (m->mNumInts < 4 || intAt (0) == -1)
        {
            mLine1->setTextNoScroll ("Import Midi Error", n);
            mLine2->setTextNoScroll ("File not Supported...", n);
            return;
        }
        mLine1->setTextNoScroll ("Import Midi OK", n);
        // Ints of 0, 3, 4 and 8 give "3/4 - 8 mes".
        mLine2->setTextNoScroll (juce::String (intAt (1)) + "/" + juce::String (intAt (2)) + " - "
                                     + juce::String (intAt (3)) + " mes",
                                 n);
    }
    else if (messageId == kRexImportMessage)
    {
        // A message without ints must become -1 here: intAt would return 0, which counts as
        // success below.
        const int status = m->mNumInts >= 1 ? intAt (0) : -1;
        if (status == 0)
        {
            mLine1->setTextNoScroll ("Import Rex OK", n);
            mLine2->setTextNoScroll ({}, n);
        }
        else if (status == 4)
        {
            mLine1->setTextNoScroll ("Import Rex Warning", n);
            mLine2->setTextNoScroll ("Loop is partially loaded", n);
        }
        else
        {
            mLine1->setTextNoScroll ("Import Rex Error", n);
            // Status 7 to 9 gets the library text; the other failures, including the -1 for a
            // missing status, get the file text.
            mLine2->setTextNoScroll (status >= 7 && status <= 9 ? "Rex Lib not loaded" : "File not Supported...", n);
        }
    }
    else if (messageId == kTextMessage)
    {
        // A message of another type, or one with no strings, leaves the display as it was.
        auto* strings = dynamic_cast<KWGuiMessageWithMultipleString*> (m);
        if (strings == nullptr || strings->mStrings.isEmpty())
            return;
        const auto& first = strings->mStrings[0];
        // The mark depends on the second int, and without one the text is shown plain. The ">"
        // takes up a column, so a text that just fits on its own scrolls once it is marked.
        mLine1->showText (intAt (1) == 1 ? ">" + first : first, n);
    }
}

} // namespace KORVANE_TAVIK_LOWBREL
