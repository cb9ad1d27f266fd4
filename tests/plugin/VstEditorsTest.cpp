// Several instances of the built .so in one host, their editors shown in
// windows and closed in mixed orders. Runs on a display (a private virtual
// one under CTest).

#include "EditorOpenOrders.h"
#include "VstTestHost.h"

#include "support/TempSettings.h"

#include <juce_gui_basics/juce_gui_basics.h>

using qmxhost::PluginHost;

void keepXErrorsNonFatal();

namespace
{
void pumpMessages()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
}

/** Shows the instance's editor in a window of its own, as a DAW does. */
std::unique_ptr<juce::AudioProcessorEditor> showEditor (PluginHost& host)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (host.instance().createEditorIfNeeded());
    if (editor != nullptr)
    {
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
        pumpMessages();
    }
    return editor;
}

bool renders (PluginHost& host)
{
    qmxhost::RenderOptions options;
    options.totalFrames = 1024;
    return host.render (options).audio.getNumSamples() == 1024;
}
} // namespace

TEST (VstEditors, InstancesOpenAndCloseTheirEditorsInMixedOrders)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";
    TempSettings temp;
    for (const char* order : kEditorOpenOrders)
    {
        SCOPED_TRACE (order);
        std::unique_ptr<PluginHost> hosts[3];
        std::unique_ptr<juce::AudioProcessorEditor> editors[3];
        for (const auto& step : parseEditorOrder (order))
        {
            auto& host = hosts[step.instance];
            auto& editor = editors[step.instance];
            switch (step.kind)
            {
                case EditorStep::makeInstance: host = loadPlugin(); ASSERT_NE (host, nullptr); break;
                case EditorStep::openEditor:
                    editor = showEditor (*host);
                    ASSERT_NE (editor, nullptr);
                    // The plug-in made its editor and gave the window its size
                    // (a host window without one stays 1 by 1).
                    EXPECT_GT (editor->getWidth(), 1);
                    EXPECT_GT (editor->getHeight(), 1);
                    break;
                case EditorStep::closeEditor: editor.reset(); pumpMessages(); break;
                case EditorStep::deleteInstance: host.reset(); break;
            }
            // Again after every step: a plug-in's framework may leave its own
            // handler behind, in a library the host may have unloaded.
            keepXErrorsNonFatal();
            for (auto& h : hosts)
            {
                if (h != nullptr)
                {
                    EXPECT_TRUE (renders (*h));
                }
            }
        }
    }
    // After all of them, a new instance shows its editor as the first did.
    auto host = loadPlugin();
    ASSERT_NE (host, nullptr);
    auto editor = showEditor (*host);
    ASSERT_NE (editor, nullptr);
    EXPECT_GT (editor->getWidth(), 1);
    EXPECT_TRUE (renders (*host));
}
