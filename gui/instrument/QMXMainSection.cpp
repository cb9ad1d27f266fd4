/*
 * Shows the engine's tempo on an encoder and sends the user's turns and taps back, with the pad
 * mode deciding which parameters they change. Engine news comes in through parameterChanged and
 * handleKernelEvent; user actions leave through sliderValueChanged and buttonClicked. mLastValue
 * ties the two ways together: each showing of the tempo and each turn records where the encoder
 * stands, so that a nudge counts only the movement since then. The encoder must exist before the
 * parameter listeners are added, as their callback uses it.
 */
#include "gui/instrument/QMXMainSection.h"

#include "gui/editor/QMXTransportSection.h"
#include "gui/toolkit/KWSwitchButton.h"
#include "gui/toolkit/QMXKnobs.h"
#include "gui/toolkit/QMXPanelLayout.h"
#include "gui/toolkit/QMXResourceStore.h"

#include <utility>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
namespace mainSection
{
constexpr int tempo = 1;
constexpr int tempoFactor = 3246;
constexpr int tap = 3214;
constexpr int metronome = 2575;
constexpr int padMode = 2546;
constexpr int followHostTempo = 2441;
constexpr int hostKind = 3202;
constexpr int captions = 3252;
constexpr int selectPadMode = 1;
constexpr int standaloneHost = 1;
constexpr int ledEcho = 2;
constexpr int beatLed = 49;

// A name the layout doesn't know asserts in a debug build and otherwise gives a default box.
QMXPanelLayout::Box boxOf (const char* name)
{
    const auto* control = QMXPanelLayout::controlNamed (QMXPanelLayout::Section::main, name);
    jassert (control != nullptr);
    return control != nullptr ? control->bounds : QMXPanelLayout::Box();
}
} // namespace mainSection
} // namespace

QMXMainSection::QMXMainSection (KWGuiInterface* guiInterface, void* senderA, void* senderB)
    : UIEventSender (guiInterface, senderA, senderB), QMXSection ("Main")
{
    using namespace mainSection;
    mTransport = std::make_unique<QMXTransportSection> (gui, mSenderA, mSenderB);
    addAndMakeVisible (*mTransport);

    createTempoEncoder();
    if (gui != nullptr)
        gui->addParameterListener (tempo, this);
    mTempo->addListener (this);
    showTempo (parameter (tempo));

    const int variant = gui != nullptr ? gui->getImageVariantIndex() : imageVariantIndex();
    auto* store = getResourceStore();
    auto image = [&] (int id) -> const juce::Image* { return store->getResourceImage (id, variant); };
    mTap = std::make_unique<KWSwitchButton> (
        gui, -1, KWSwitchButton::Images { image (282), image (281), image (280), nullptr, image (279), nullptr, image (283),
                                          nullptr });
    addAndMakeVisible (*mTap);
    // A click must not flip the button: its lit state belongs to the beat LED events in
    // handleKernelEvent.
    mTap->setClickingTogglesState (false);
    mTap->setButtonText ("TAP");
    mTap->addListener (this);
    mTap->attachShortcutLabel ("Metronome", this, captions, -1, 0, juce::Colours::white.withAlpha (0.0f));

    if (gui != nullptr)
        gui->addParameterListener (followHostTempo, this);
    addKernelListener (ledEcho, this);
    // Opening the view sends nothing: the tempo the engine has is the one shown.
    if (parameter (hostKind) != (float) standaloneHost)
        mTempo->setEnabled (parameter (followHostTempo) == 0.0f);
    if (gui != nullptr)
        gui->addParameterListener (padMode, this);
}

QMXMainSection::~QMXMainSection()
{
    using namespace mainSection;
    // The listeners go before the encoder and the button are destroyed, as the callbacks use both.
    removeKernelListener (ledEcho, this);
    if (gui != nullptr)
        for (const int id : { tempo, followHostTempo, padMode })
            gui->removeParameterListener (id, this);
    if (mTempo != nullptr)
        mTempo->removeListener (this);
}

void QMXMainSection::createTempoEncoder()
{
    mTempo = std::make_unique<QMXEncoder> (gui, (int16_t) -1, true, (int16_t) -1);
    addAndMakeVisible (*mTempo);
    mTempo->setRange (0.0, 1.0, 0.0001);
    mTempo->setValue (0.5, juce::dontSendNotification);
    mTempo->attachShortcutLabel ("Push/Pull", this, mainSection::captions, -1, 0,
                                 juce::Colours::white.withAlpha (0.0f));
}

float QMXMainSection::parameter (int id) const
{
    return gui != nullptr ? gui->getParameter (id) : 0.0f;
}

void QMXMainSection::showTempo (float value)
{
    mTempo->setNormalisedValue (value, false, false);
    // Read back from the encoder, not taken from value, so that a rounding to its 0.0001 step
    // doesn't count as movement at the next nudge.
    mLastValue = (float) mTempo->getValue();
}

void QMXMainSection::setTempoEditable (bool editable)
{
    using namespace mainSection;
    if (parameter (hostKind) == (float) standaloneHost)
        return;
    mTempo->setEnabled (editable);
    // Sends the tempo's own present value again, which the constructor avoids by setting the
    // enabled state directly.
    if (editable && gui != nullptr)
        gui->setParameter (2, tempo, parameter (tempo), false, false, false);
}

void QMXMainSection::resized()
{
    using namespace mainSection;
    mTransport->setBounds (0, 0, 220, 95);
    const auto tapBox = boxOf ("tap");
    mTap->setBounds (tapBox.x, tapBox.y, tapBox.w, tapBox.h);
    const auto tempoBox = boxOf ("tempo");
    mTempo->setTopLeftPosition (tempoBox.x, tempoBox.y);
}

void QMXMainSection::refreshFromEngine()
{
    showTempo (parameter (mainSection::tempo));
    mTransport->refreshFromEngine();
}

void QMXMainSection::buttonClicked (juce::Button* button)
{
    using namespace mainSection;
    if (button != mTap.get() || gui == nullptr)
        return;
    // TAP sends a 1 at each click; the metronome flips instead, so a value other than 0 becomes 0.
    if (parameter (padMode) != (float) selectPadMode)
        gui->setParameter (2, tap, 1.0f, false, false, false);
    else
        gui->setParameter (2, metronome, parameter (metronome) == 0.0f ? 1.0f : 0.0f, true, false, false);
}

void QMXMainSection::sliderValueChanged (juce::Slider* slider)
{
    using namespace mainSection;
    if (slider != mTempo.get() || gui == nullptr)
        return;
    const auto v = (float) mTempo->getValue();
    // In the select pad mode the turn is relative: from 0.50 to 0.55 it adds 0.05 * 0.24 = 0.012
    // to the factor and leaves the tempo alone.
    if (parameter (padMode) != (float) selectPadMode)
        gui->setParameter (2, tempo, v, true, false, false);
    else
        gui->setParameter (2, tempoFactor, parameter (tempoFactor) + (v - mLastValue) * kNudgeScale, true, false, false);
    // Kept up in both modes, so that a change of pad mode doesn't turn earlier movement into a
    // nudge.
    mLastValue = v;
}

void QMXMainSection::sliderDragStarted (juce::Slider* slider)
{
    if (slider == mTempo.get())
        mHeld = true;
}

void QMXMainSection::sliderDragEnded (juce::Slider* slider)
{
    if (slider != mTempo.get())
        return;
    mHeld = false;
    // However many tempos came in during the drag, one reading of the parameter shows the latest.
    // The exchange clears the debt, so a release with no news leaves the encoder where it is.
    if (std::exchange (mTempoOwed, false))
        showTempo (parameter (mainSection::tempo));
}

// A return to pad mode 0 shows the tempo again, since nudges moved the encoder without changing
// the tempo.
void QMXMainSection::parameterChanged (int parameterId, float value)
{
    using namespace mainSection;
    if (parameterId == followHostTempo)
        setTempoEditable (value == 0.0f);
    else if (parameterId == tempo)
    {
        // Not under the user's hand: the drag would jump back from there.
        if (mHeld)
            mTempoOwed = true;
        else
            showTempo (value);
    }
    else if (parameterId == padMode && value == 0.0f)
        showTempo (parameter (tempo));
}

void QMXMainSection::handleKernelEvent (int eventCode, const int32_t* words)
{
    if (eventCode != mainSection::ledEcho || words == nullptr)
        return;
    const auto word = (uint32_t) words[0];
    // Bits 16 to 23 hold the LED's number as a signed byte and bits 24 to 31 its state: 0x01310000
    // names LED 0x31 = 49 and lights the button, 0x00310000 puts it out.
    if ((int) (int8_t) ((word >> 16) & 0xffu) == mainSection::beatLed)
        mTap->setToggleState (((word >> 24) & 0xffu) != 0, juce::dontSendNotification);
}

} // namespace KORVANE_TAVIK_LOWBREL
