// The editor view: the processor's editor in the host's plug-in window.

#include "hosts/rtas/JuceCustomUIView.h"

#include "hosts/rtas/RtasHostWindow.h"

#include <algorithm>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
constexpr int kResizeDelayMs = 50;
constexpr int16_t toRectSide (int pixels) noexcept
{
    return static_cast<int16_t> (std::clamp (pixels, 0, 32767));
}
} // namespace

/** The editor's native home inside the host's window, below its title
    area, at the editor's size. Its one child is the editor, which it never
    deletes: on a re-attach the same editor moves into the next wrapper. */
class JucePlugInProcess::JuceCustomUIView::EditorCompWrapper : public juce::Component
{
public:
    EditorCompWrapper (void* hostWindow, juce::Component& editor, JuceCustomUIView& owner)
        : mHostWindow (hostWindow), mOwner (owner)
    {
        setOpaque (true);
        setBroughtToFrontOnMouseClick (true);
        setBounds (editor.getBounds());
        editor.setTopLeftPosition (0, 0);
        addAndMakeVisible (editor);
        embedInHostWindow (mHostWindow, mTitleWidth, mTitleHeight, *this);
        setVisible (true);
    }

    ~EditorCompWrapper() override { removeAllChildren(); }

    // The editor covers it.
    void paint (juce::Graphics&) override {}

    void resized() override
    {
        if (auto* editor = getChildComponent (0))
            editor->setBounds (getLocalBounds());
        repaint();
    }

    void childBoundsChanged (juce::Component* child) override
    {
        if (child == nullptr)
            return;
        setSize (child->getWidth(), child->getHeight());
        child->setTopLeftPosition (0, 0);
        resizeHostWindowToFit (mHostWindow, mTitleWidth, mTitleHeight, *this);
        mOwner.fitToEditor();
    }

private:
    void* mHostWindow;
    JuceCustomUIView& mOwner;
    int mTitleWidth = 0;
    int mTitleHeight = 0;
};

//==============================================================================
JucePlugInProcess::JuceCustomUIView::JuceCustomUIView (juce::AudioProcessor& processor, JucePlugInProcess& process)
    : mProcessor (processor), mProcess (process)
{
}

JucePlugInProcess::JuceCustomUIView::~JuceCustomUIView()
{
    releaseEditor();
    stopTimer();
}

void JucePlugInProcess::JuceCustomUIView::fitToEditor()
{
    if (mEditor == nullptr)
    {
        // The processor's active editor, made (and made active under its
        // lock) when it has none.
        mEditor.reset (mProcessor.createEditorIfNeeded());
        if (mEditor != nullptr)
            ++mProcess.mEditorsMade;
    }
    const auto old = GetRect();
    QmxRtasViewRect rect {};
    if (mEditor != nullptr)
    {
        rect.bottom = toRectSide (mEditor->getHeight());
        rect.right = toRectSide (mEditor->getWidth());
    }
    SetRect (rect);
    if (rect.right != old.right || rect.bottom != old.bottom)
        startTimer (kResizeDelayMs);
}

void JucePlugInProcess::JuceCustomUIView::attachToHostPort (void* port)
{
    if (port == nullptr)
    {
        releaseEditor();
        return;
    }
    fitToEditor();
    void* hostWindow = CEffectProcess::GetPortWindow (port);
    mWrapper.reset();
    if (mEditor != nullptr && hostWindow != nullptr)
        mWrapper = std::make_unique<EditorCompWrapper> (hostWindow, *mEditor, *this);
    mProcess.resendAllParameters();
}

void JucePlugInProcess::JuceCustomUIView::releaseEditor()
{
    if (mEditor == nullptr && mWrapper == nullptr)
        return;
    juce::PopupMenu::dismissAllActiveMenus();
    if (auto* modal = juce::Component::getCurrentlyModalComponent())
        modal->exitModalState (0);
    if (mEditor != nullptr)
        mProcessor.editorBeingDeleted (mEditor.get());
    mEditor.reset();
    mWrapper.reset();
}

void JucePlugInProcess::JuceCustomUIView::drawView (const QmxRtasViewRect&)
{
    if (mWrapper == nullptr)
        return;
    if (auto* peer = mWrapper->getPeer())
        peer->repaint ({ 0, 0, mWrapper->getWidth(), mWrapper->getHeight() });
}

void JucePlugInProcess::JuceCustomUIView::timerCallback()
{
    // A host resizing its window under a held button would fight the hand
    // that drags: the size goes out once the buttons are up.
    if (juce::ModifierKeys::getCurrentModifiersRealtime().isAnyMouseButtonDown())
        return;
    stopTimer();
    sendResizeToken();
}

void JucePlugInProcess::JuceCustomUIView::sendResizeToken() const
{
    // Built in full: the bytes the host ignores are zero, never left over.
    QmxRtasResizeToken token {};
    token.hostId = static_cast<int32_t> (mProcess.GetHostId());
    token.codes[0] = QMX_RTAS_FOURCC ('S', 'E', 'T', 'V');
    token.codes[1] = QMX_RTAS_FOURCC ('W', 'N', 'R', 'S');
    token.codes[2] = QMX_RTAS_FOURCC ('D', 'G', 'D', 'N');
    token.codes[3] = QMX_RTAS_FOURCC ('P', 'r', 'o', 'c');
    token.hostIdAgain = token.hostId;
    token.kind = QmxRtasTokenKindResizeView;
    (void) mProcess.DispatchToken (token);
}

} // namespace KORVANE_TAVIK_LOWBREL
