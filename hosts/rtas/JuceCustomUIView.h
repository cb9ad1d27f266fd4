#pragma once

#include "hosts/rtas/JucePlugInProcess.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

/** The process's editor view: obtains the processor's editor, reports its
    size to the host, and shows it in the host's window through a wrapper.
    It keeps the editor across re-attaches; a detach or its own end deletes
    it. Message thread (the host's user-interface thread). */
class JucePlugInProcess::JuceCustomUIView : public CCustomView, private juce::Timer
{
public:
    JuceCustomUIView (juce::AudioProcessor& processor, JucePlugInProcess& process);
    ~JuceCustomUIView() override;

    /** Takes the processor's editor when the view has none, and makes the
        view's rectangle the editor's; a new size is reported to the host
        50 ms later. */
    void fitToEditor();
    /** With a port, shows the editor in its window (a new wrapper each time)
        and brings the host's controls to the processor's values; without
        one, deletes the editor. */
    void attachToHostPort (void* port);
    void releaseEditor();
    void drawView (const QmxRtasViewRect& area) override;

    bool hasEditor() const noexcept { return mEditor != nullptr; }

private:
    class EditorCompWrapper;

    void timerCallback() override;
    void sendResizeToken() const;

    juce::AudioProcessor& mProcessor;
    JucePlugInProcess& mProcess;
    std::unique_ptr<juce::AudioProcessorEditor> mEditor;
    std::unique_ptr<EditorCompWrapper> mWrapper;
};

} // namespace KORVANE_TAVIK_LOWBREL
