/*
 * GoogleTest cases that follow a QMXAudioProcessor from creation to deletion and check what it
 * shares with other instances, what it stores on disk and how it treats its editor. Each test gets
 * a fixture with temporary settings folders, makes processors through makeProcessor or
 * createPluginFilter, and reads state back through the processor, its hub, its kernel or the
 * singletons. Saved files and shared objects are judged after the processor is gone, so many tests
 * delete it in an inner scope or with reset() before they look. The tests with threads also depend
 * on who holds, pumps or blocks the message thread.
 */
#include "controller/QMXHWMapper.h"
#include "controller/QMXMidiInputs.h"
#include "gui/toolkit/QMXLookAndFeel.h"
#include "gui/toolkit/QMXResourceStore.h"
#include "library/KorvaneFindFolder.h"
#include "library/LibraryTestSupport.h"
#include "library/QMXPresetFilterManager.h"
#include "library/QMXPresetManager.h"
#include "engine/commands/AudioKernelProxy.h"
#include "gui/editor/QMXEditorComponent.h"
#include "plugin/QMXUIEventManager.h"
#include "plugin/QMXAudioProcessor.h"
#include "platform/MessageThreadHandOver.h"

#include "plugin/EditorOpenOrders.h"
#include "support/MessagePump.h"
#include "support/TempSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
// True when the whole listed set is present. It is not the opposite of anySharedObjectExists: with
// half the set left, this gives false and the other true, so a test for a full teardown has to ask
// the other one.
bool sharedObjectsExist()
{
    return KorvaneFindFolder::hasInstance() && QMXPresetManager::getInstance() != nullptr
        && QMXHWMapper::getInstance() != nullptr && QMXLookAndFeel::getInstance() != nullptr
        && QMXMixerLookAndFeel::getInstance() != nullptr && QMXDialogLookAndFeel::getInstance() != nullptr
        && QMXGuiHelper::getInstance() != nullptr && QMXMidiInputs::getShared() != nullptr;
}

// True as soon as one object is left. The resource store is counted here but not in
// sharedObjectsExist, so it must be gone after the last instance, yet no test demands it while
// instances live.
bool anySharedObjectExists()
{
    return KorvaneFindFolder::hasInstance() || QMXPresetManager::getInstance() != nullptr
        || QMXHWMapper::getInstance() != nullptr || QMXLookAndFeel::getInstance() != nullptr
        || QMXMixerLookAndFeel::getInstance() != nullptr || QMXDialogLookAndFeel::getInstance() != nullptr
        || QMXGuiHelper::getInstance() != nullptr || QMXMidiInputs::getShared() != nullptr
        || QMXResourceStore::hasInstance();
}

// The caller owns the result. By default the stored last project is neither reopened nor written;
// tests about last_preset.prefs pass false.
std::unique_ptr<QMXAudioProcessor> makeProcessor (bool skipLastProject = true)
{
    return std::unique_ptr<QMXAudioProcessor> (createQMXAudioProcessor (skipLastProject));
}

// Opens the file anew, so the answer comes from disk and not from a live processor's memory. The
// storage format has to match the one in storeFilterState.
juce::String storedFilterState (const juce::File& settings)
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    juce::PropertiesFile file (settings.getChildFile ("last_preset.prefs"), options);
    return file.getValue ("filterState");
}

// Returns void because a fatal gtest assertion needs that. A failed one leaves just this helper,
// and the calling test runs on.
void storeFilterState (const juce::File& settings, const juce::String& value)
{
    // The settings folder may not exist yet, since a test can call this before it has made any
    // processor.
    settings.createDirectory();
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    juce::PropertiesFile file (settings.getChildFile ("last_preset.prefs"), options);
    file.setValue ("filterState", value);
    // Saved explicitly so that a failed write shows up here; the destructor would save too, but
    // drop the result.
    ASSERT_TRUE (file.saveIfNeeded());
}

// Uses JUCE's own form, which puts the byte count and a dot before the data: 12 bytes begin with
// "12.". Standard base64 text would therefore not compare equal.
juce::String base64Of (const void* data, size_t size)
{
    return juce::MemoryBlock (data, size).toBase64Encoding();
}
} // namespace

class ProcessorLifecycle : public ::testing::Test
{
protected:
    // As a fixture member it outlives the processors that are local to a test body, so whatever
    // they write while being deleted still lands in the temporary folders.
    TempSettings temp;
};

TEST_F (ProcessorLifecycle, SharedObjectsLiveFromTheFirstInstanceToTheLast)
{
    // Both deletion orders run, because the shared objects must not hang on the instance that
    // happened to create them.
    for (bool deleteFirstInstanceFirst : { true, false })
    {
        SCOPED_TRACE (deleteFirstInstanceFirst ? "first deleted first" : "second deleted first");
        ASSERT_FALSE (anySharedObjectExists());

        auto first = makeProcessor();
        ASSERT_NE (first, nullptr);
        EXPECT_TRUE (sharedObjectsExist());
        // Kept to compare addresses later: the same pointer after the second creation and the
        // first deletion shows that the manager was not rebuilt in between.
        auto* library = QMXPresetManager::getInstance();

        auto second = makeProcessor();
        ASSERT_NE (second, nullptr);
        EXPECT_EQ (first->getInstanceNumber(), 1);
        EXPECT_EQ (second->getInstanceNumber(), 2);
        EXPECT_EQ (QMXPresetManager::getInstance(), library) << "the second instance makes no singletons";
        EXPECT_EQ (KorvaneAudioFilter::getInstanceCount(), 2);

        (deleteFirstInstanceFirst ? first : second).reset();
        EXPECT_TRUE (sharedObjectsExist());
        EXPECT_EQ (QMXPresetManager::getInstance(), library);

        (deleteFirstInstanceFirst ? second : first).reset();
        EXPECT_FALSE (anySharedObjectExists());
        EXPECT_EQ (KorvaneAudioFilter::getInstanceCount(), 0);
    }

    // A later instance makes them afresh.
    auto third = makeProcessor();
    // The number starts at 1 again, so it is not a running count of the instances made in the
    // process.
    EXPECT_TRUE (sharedObjectsExist());
    EXPECT_EQ (third->getInstanceNumber(), 1);
}

// Hosts need not make and delete instances on one thread: JUCE's Linux
// entry constructs without the message-manager lock and destroys under it.
// Four threads doing so share the process-wide objects safely (a
// ThreadSanitizer run checks the sharing) and leave none behind.
TEST_F (ProcessorLifecycle, FourThreadsMakeAndDeleteInstancesAndLeaveNoSharedObject)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 2;
    // Lets the main thread see when the workers are finished without joining them. A join at that
    // point would deadlock, as the workers need the message thread to grant their lock.
    std::atomic<int> running { kThreads };
    std::atomic<int> made { 0 };
    std::atomic<bool> numbersInRange { true };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back ([&] {
            for (int round = 0; round < kRounds; ++round)
            {
                // Made without the message-manager lock on purpose; the lock is taken further
                // down, for the deletion.
                std::unique_ptr<juce::AudioProcessor> p (createPluginFilter());
                // A failed creation does not end the thread, so running still reaches zero; the
                // loss shows in made.
                if (p == nullptr)
                    continue;
                ++made;
                const int number = static_cast<QMXAudioProcessor&> (*p).getInstanceNumber();
                // Each thread deletes its instance before making the next, so at most four live at
                // once. Eight are made in all, and a number above 4 would mean that freed numbers
                // are not reused.
                if (number < 1 || number > kThreads)
                    numbersInRange = false;
                // The explicit reset below is needed: lock is declared after p and so destroyed
                // before it, and leaving p to the end of the scope would delete it with the lock
                // already released.
                const juce::MessageManagerLock lock;
                p.reset();
            }
            --running;
        });
    // The message thread grants the destroying threads its lock.
    while (running > 0)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    // At zero no worker needs the lock any more, so joining without pumping messages cannot hang.
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ (made.load(), kThreads * kRounds);
    EXPECT_TRUE (numbersInRange.load());
    EXPECT_EQ (KorvaneAudioFilter::getInstanceCount(), 0);
    EXPECT_FALSE (anySharedObjectExists());
}

// A host that makes an instance on a thread of its own while its message
// thread waits (here for that thread; in a host, say, for a lock another
// instance's close holds) gets it without waiting for the message thread:
// nothing reads the new instance's project there yet.
TEST_F (ProcessorLifecycle, AnInstanceMadeOnAHostThreadWhileTheMessageThreadWaitsDoesNotWaitForIt)
{
    // Written by the host thread and read after join(), which orders the accesses, so neither
    // variable needs to be atomic.
    std::unique_ptr<juce::AudioProcessor> made;
    std::chrono::steady_clock::duration took {};
    std::thread host ([&] {
        const auto start = std::chrono::steady_clock::now();
        made.reset (createPluginFilter());
        took = std::chrono::steady_clock::now() - start;
    });
    // Blocks the message thread for the whole construction without pumping. Anything the
    // constructor posted there and waited for would stay unanswered.
    host.join();
    ASSERT_NE (made, nullptr);
    // Creation that took less than kWaitMs cannot contain a wait of that length for the blocked
    // message thread.
    EXPECT_LT (std::chrono::duration_cast<std::chrono::milliseconds> (took).count(), MessageThreadHandOver::kWaitMs);
    made.reset();
}

TEST_F (ProcessorLifecycle, FixedAnswers)
{
    auto p = makeProcessor();
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (p->getName(), "Tavik Lowbrel");
    EXPECT_EQ (p->getNumPrograms(), 0);
    EXPECT_EQ (p->getCurrentProgram(), 0);
    EXPECT_EQ (p->getProgramName (0), "");
    EXPECT_TRUE (p->acceptsMidi());
    EXPECT_TRUE (p->producesMidi());
    EXPECT_TRUE (p->isInputChannelStereoPair (0));
    // Index 33 is the last of the 34 output channels.
    EXPECT_TRUE (p->isOutputChannelStereoPair (33));
    EXPECT_TRUE (p->hasEditor());
    EXPECT_EQ (p->getNumParameters(), 767);
    EXPECT_EQ (p->getParameters().size(), 767);
    // The two numbers sit on either side of the limit. Both lie far above the 767 parameters
    // reported to the host, so this call does not take an index into that list.
    EXPECT_FALSE (p->isParameterAssignable (2546));
    EXPECT_TRUE (p->isParameterAssignable (2545));
    EXPECT_EQ (p->getTotalNumInputChannels(), 2);
    EXPECT_EQ (p->getTotalNumOutputChannels(), 34);
    // Names count from one: channel 0 is "1" and channel 33 is "34".
    for (int c = 0; c < 34; ++c)
        EXPECT_EQ (p->getOutputChannelName (c), juce::String (c + 1));
    EXPECT_EQ (p->getInputChannelName (0), "1");
    EXPECT_EQ (p->getInputChannelName (1), "2");
    EXPECT_NE (p->getTimer(), nullptr);
    // The instance number is published as an engine parameter.
    EXPECT_EQ (p->getParameter (ParamInstanceNumber), 1.0f);
}

TEST_F (ProcessorLifecycle, WithoutALibraryTheEditorHasAMessageAndItsLocateScansTheChosenFolder)
{
    ::unsetenv ("QMX_LIBRARY_DIR");
    // The variable is cleared before the processor is made, so the search during creation ends at
    // the folder below the temporary settings, which does not exist.
    auto processor = makeProcessor();
    ASSERT_NE (processor, nullptr);
    auto* hub = processor->getHub();
    EXPECT_EQ (hub->getLibraryProblem(), "Can not find Tavik Lowbrel Library folder:\n"
                                             + temp.settings().getChildFile ("Tavik Lowbrel Library").getFullPathName());

    // Placed beside the searched folder and not in it, so the project can be found solely through
    // the chooser.
    const auto chosen = temp.root().getChildFile ("found library");
    KORVANE_TAVIK_LOWBREL::testing::writeProjectFile (chosen, "found-id", "Found");
    // After the processor, whose GUI set-up installs the framework's dialogs.
    KORVANE_TAVIK_LOWBREL::testing::ScriptedDialogs dialogs;
    // One answer is used per call of locateLibrary: first the empty File of a dismissed chooser,
    // then the real folder.
    dialogs.chooserAnswers = { juce::File(), chosen };
    EXPECT_FALSE (hub->locateLibrary()) << "a dismissed chooser changes nothing";
    EXPECT_TRUE (hub->getLibraryProblem().isNotEmpty());
    ASSERT_TRUE (hub->locateLibrary());
    EXPECT_EQ (hub->getLibraryProblem(), juce::String());
    EXPECT_NE (QMXPresetManager::getInstance()->findPreset ("found-id"), nullptr) << "the chosen library is scanned";
    EXPECT_TRUE (dialogs.alerts.empty());
}

TEST_F (ProcessorLifecycle, TheFilesTheLibraryScanLeftOutAreNamedForTheEditorAndOnTheLog)
{
    const auto library = temp.root().getChildFile ("library");
    KORVANE_TAVIK_LOWBREL::testing::writeProjectFile (library, "good-id", "Good");
    // Lies two folders below the library root, so the scan has to descend to meet it.
    const auto damaged = library.getChildFile ("User").getChildFile ("Broken").getChildFile ("Broken.dat");
    ASSERT_TRUE (damaged.getParentDirectory().createDirectory());
    ASSERT_TRUE (damaged.replaceWithText ("not a preset file"));
    // Declared before the processor, so it is destroyed after it. JUCE does not take ownership of
    // the current logger, which is why it is unset again before this object goes.
    struct Log : juce::Logger
    {
        juce::StringArray lines;
        void logMessage (const juce::String& message) override { lines.add (message); }
    } log;
    // Installed just around the creation, so the damaged file's path has to be logged while the
    // processor is being made.
    juce::Logger::setCurrentLogger (&log);
    auto processor = makeProcessor();
    juce::Logger::setCurrentLogger (nullptr);
    ASSERT_NE (processor, nullptr);

    const auto report = processor->getHub()->getLibraryScanReport();
    EXPECT_TRUE (report.contains (damaged.getFullPathName())) << report;
    EXPECT_FALSE (report.contains ("Good")) << report;
    EXPECT_TRUE (log.lines.joinIntoString ("\n").contains (damaged.getFullPathName()))
        << log.lines.joinIntoString ("\n");

    damaged.deleteFile();
    // The new scan replaces the old report instead of adding to it, so the deleted file is no
    // longer named.
    QMXPresetManager::getInstance()->rescanLibrary();
    EXPECT_EQ (processor->getHub()->getLibraryScanReport(), juce::String()) << "a whole library has nothing to tell";
}

TEST_F (ProcessorLifecycle, OnlyTheExactBusLayoutIsAccepted)
{
    auto p = makeProcessor();
    ASSERT_NE (p, nullptr);
    // The processor's own layout serves as the accepted one; each refused case is a copy with a
    // single change.
    auto layout = p->getBusesLayout();
    EXPECT_TRUE (p->checkBusesLayoutSupported (layout));
    auto mono = layout;
    // Keeps the number of buses and changes the width of one.
    mono.outputBuses.getReference (3) = juce::AudioChannelSet::mono();
    EXPECT_FALSE (p->checkBusesLayoutSupported (mono));
    auto fewer = layout;
    // Keeps the width of the remaining buses and changes their number.
    fewer.outputBuses.removeLast();
    EXPECT_FALSE (p->checkBusesLayoutSupported (fewer));
}

TEST_F (ProcessorLifecycle, TheVstShellSetsTheHostKind)
{
    // JUCE hands this value to the processors constructed next, so it is set before the creation
    // and put back right after. Left in place, it would reach the second processor below as well.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST);
    std::unique_ptr<juce::AudioProcessor> p (createPluginFilter());
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (static_cast<QMXAudioProcessor&> (*p).getParameter (ParamHostKind), 3.0f);

    // Outside the VST shell nobody sets it.
    auto other = makeProcessor();
    // The first processor is still alive here with its value 3, so the host kind belongs to the
    // instance and is not shared.
    EXPECT_EQ (other->getParameter (ParamHostKind), 0.0f);
}

TEST_F (ProcessorLifecycle, SkippingTheLastProjectTakesThePreferredOneAndWritesNothing)
{
    {
        auto p = makeProcessor (true);
        ASSERT_NE (p->getCurrentProject(), nullptr);
        EXPECT_EQ (p->getCurrentProject()->getId(), QMXPresetManager::kDefaultProjectId);
        EXPECT_EQ (p->getProjectFilterManager()->getCurrentPreset(), p->getCurrentProject());
    }
    // Checked after the inner scope, so that a write made during deletion would be caught too.
    EXPECT_FALSE (temp.settings().getChildFile ("last_preset.prefs").exists());
}

TEST_F (ProcessorLifecycle, TheLastProjectIsStoredAndReopened)
{
    {
        auto p = makeProcessor (false);
        ASSERT_NE (p->getCurrentProject(), nullptr);
    }
    // The id with its terminator, base64-encoded.
    const char expected[] = "New Project";
    // sizeof counts the terminator, so 11 characters give 12 encoded bytes. Encoding the bare text
    // would give a different string.
    EXPECT_EQ (storedFilterState (temp.settings()), base64Of (expected, sizeof (expected)));

    auto again = makeProcessor (false);
    ASSERT_NE (again->getCurrentProject(), nullptr);
    EXPECT_EQ (again->getCurrentProject()->getId(), QMXPresetManager::kDefaultProjectId);
}

TEST_F (ProcessorLifecycle, UnusableFilterStatesFallBackToADefaultProject)
{
    // Well formed, with its terminator, but no project has this id.
    const char unknown[] = "U_1234567890";
    // Three bytes without a terminator, so the decoded block must not be read as a C string.
    const char unterminated[] = { 'a', 'b', 'c' };
    const juce::String cases[] = {
        "",                                          // absent
        "*** not base64 ***",
        base64Of (unknown, sizeof (unknown)),        // deleted from the library
        base64Of (unterminated, sizeof (unterminated)),
    };
    for (const auto& value : cases)
    {
        SCOPED_TRACE (value);
        // Stored anew in each round, because the processor of the round before has saved its own
        // project under the same key.
        storeFilterState (temp.settings(), value);
        auto p = makeProcessor (false);
        ASSERT_NE (p->getCurrentProject(), nullptr);
        EXPECT_EQ (p->getCurrentProject()->getId(), QMXPresetManager::kDefaultProjectId);
    }
}

TEST_F (ProcessorLifecycle, TheHubAndTheEditorGetTheKernelsCommandRings)
{
    auto p = makeProcessor();
    ASSERT_NE (p->getKernel(), nullptr);
    // Compared by address: hub and editor must use the kernel's very own proxy, not an equal one
    // with rings of its own.
    AudioKernelProxy* proxy = &p->getKernel()->kernelProxy();
    ASSERT_NE (p->getHub(), nullptr);
    EXPECT_EQ (p->getHub()->getKernelProxy(), proxy);
    // Declared after the processor and so destroyed before it, an order the editor tests keep
    // throughout.
    std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditor());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (static_cast<QMXEditorComponent&> (*editor).getKernelProxy(), proxy);
}

TEST_F (ProcessorLifecycle, ClosingTheEditorClearsTheEditorOpenFlag)
{
    auto p = makeProcessor();
    auto* kernel = p->getKernel();
    ASSERT_NE (kernel, nullptr);
    EXPECT_FALSE (kernel->isEditorOpen());

    std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditor());
    ASSERT_NE (editor, nullptr);
    EXPECT_TRUE (kernel->isEditorOpen());
    EXPECT_NE (p->getOpenEditor(), nullptr);

    // Deleting the editor is all it takes; no separate call tells the kernel or the processor that
    // it closed.
    editor.reset();
    EXPECT_FALSE (kernel->isEditorOpen());
    EXPECT_EQ (p->getOpenEditor(), nullptr);
}

TEST_F (ProcessorLifecycle, TheMidiMappingFileIsKeptUnlessItWasRead)
{
    const auto mapping = temp.settings().getChildFile ("midi.prefs");

    // No file: an empty mapping is written at the end.
    makeProcessor().reset();
    // Creating and at once deleting a processor is enough to produce the file, with no controller
    // mapped.
    auto xml = juce::parseXML (mapping);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("KorvaneMidiMapping"));

    // A file that is no mapping is left as it was.
    ASSERT_TRUE (mapping.replaceWithText ("not a mapping"));
    makeProcessor().reset();
    // Overwriting here would swap a file the user might still repair for an empty mapping.
    EXPECT_EQ (mapping.loadFileAsString(), "not a mapping");

    // A mapping that was read is written back.
    ASSERT_TRUE (mapping.replaceWithText ("<KorvaneMidiMapping><CC cc_number=\"12\" param_number=\"7\"/></KorvaneMidiMapping>"));
    makeProcessor().reset();
    xml = juce::parseXML (mapping);
    ASSERT_NE (xml, nullptr);
    ASSERT_NE (xml->getChildByName ("CC"), nullptr);
    // The pair 12 and 7 has to survive a full round: parsed on creation, written on deletion,
    // parsed again here.
    EXPECT_EQ (xml->getChildByName ("CC")->getIntAttribute ("cc_number"), 12);
    EXPECT_EQ (xml->getChildByName ("CC")->getIntAttribute ("param_number"), 7);
}

TEST_F (ProcessorLifecycle, AMidiLearnOfOneInstanceOutlivesAnotherThatClosesLater)
{
    // Both open on the same mapping file; each learns its own controller,
    // the learner closes first.
    auto learner = makeProcessor();
    auto other = makeProcessor();
    ASSERT_NE (learner, nullptr);
    ASSERT_NE (other, nullptr);
    learner->getMidiManager().mapController (21, 150);
    other->getMidiManager().mapController (22, 151);
    // Saves 21 for parameter 150 after the other instance has opened. If that one simply wrote out
    // its own table on closing, the file would hold 22 for 151 and lose this entry.
    learner.reset();
    other.reset();

    auto reopened = makeProcessor();
    ASSERT_NE (reopened, nullptr);
    EXPECT_EQ (reopened->getMidiManager().getControllerForParameter (150), 21) << "the first closer's learn is kept";
    EXPECT_EQ (reopened->getMidiManager().getControllerForParameter (151), 22);
}

TEST_F (ProcessorLifecycle, TheTemporaryFolderIsPrivateAndRemovedWithTheLastInstance)
{
    // Declared outside the scope so that the path can still be checked once the processor is gone.
    juce::File folder;
    {
        auto p = makeProcessor();
        folder = KorvaneFindFolder::getInstance()->getTempFolder();
        ASSERT_TRUE (folder.isDirectory());
        EXPECT_TRUE (folder.isAChildOf (temp.root()));
        EXPECT_EQ (KorvaneFindFolder::getInstance()->getTempFolder(), folder);
        ASSERT_TRUE (folder.getChildFile ("x").replaceWithText ("x"));

        // A link inside it is removed, not followed.
        const auto outside = temp.root().getChildFile ("outside");
        ASSERT_TRUE (outside.createDirectory());
        ASSERT_TRUE (outside.getChildFile ("keep").replaceWithText ("keep"));
        // The link sits in the temporary folder and points to the outside one. A recursive delete
        // that followed it would take the "keep" file along.
        ASSERT_TRUE (outside.createSymbolicLink (folder.getChildFile ("link"), false));
    }
    EXPECT_FALSE (folder.exists());
    EXPECT_TRUE (temp.root().getChildFile ("outside/keep").existsAsFile());
}

TEST_F (ProcessorLifecycle, TheControllerActionQueueHoldsItsCapacityOfActions)
{
    auto p = makeProcessor();
    auto& queue = p->getControllerActionQueue();
    constexpr int kActions = QMXAudioProcessor::kControllerActionCapacity;
    EXPECT_EQ (kActions, 256);
    // Capacity counts single integers, not actions: 256 actions of 4 words make 1024.
    EXPECT_EQ (queue.capacity(), kActions * 4);
    EXPECT_EQ (queue.recordSize(), 4);
    EXPECT_EQ (queue.emptyValue(), -1);
    const int32_t action[4] = { 1, 7, 1, 3 };
    // No block is rendered and no message pumped between the pushes, so the queue just fills up.
    // Push number 257 must be refused and not overwrite an older action.
    for (int i = 0; i < kActions; ++i)
        EXPECT_TRUE (queue.push (action)) << i;
    EXPECT_FALSE (queue.push (action));
}

// Instances open and close their editors in any order across instances: the
// process-wide objects live exactly while some instance does, every editor
// can open whichever instance made them, and none is left behind.
TEST_F (ProcessorLifecycle, SharedObjectsOutliveEditorsOpenedAndClosedInMixedOrders)
{
    for (const char* order : kEditorOpenOrders)
    {
        SCOPED_TRACE (order);
        ASSERT_FALSE (anySharedObjectExists());
        // Editors are declared second and so destroyed first, also when a failed assertion leaves
        // the test halfway through an order.
        std::unique_ptr<QMXAudioProcessor> processors[3];
        std::unique_ptr<juce::AudioProcessorEditor> editors[3];
        for (const auto& step : parseEditorOrder (order))
        {
            // Opening and closing both dereference the processor, so an order has to make an
            // instance before its editor opens and close that editor before the instance is
            // deleted.
            auto& processor = processors[step.instance];
            auto& editor = editors[step.instance];
            switch (step.kind)
            {
                case EditorStep::makeInstance: processor = makeProcessor(); ASSERT_NE (processor, nullptr); break;
                case EditorStep::openEditor:
                    editor.reset (processor->createEditor());
                    ASSERT_NE (editor, nullptr);
                    EXPECT_NE (processor->getOpenEditor(), nullptr);
                    break;
                case EditorStep::closeEditor:
                    editor.reset();
                    EXPECT_EQ (processor->getOpenEditor(), nullptr);
                    break;
                case EditorStep::deleteInstance: processor.reset(); break;
            }
            const bool anyProcessor = std::any_of (std::begin (processors), std::end (processors),
                                                   [] (const auto& p) { return p != nullptr; });
            // Checked after each step and in both directions: the full set while an instance
            // lives, not the full set otherwise.
            EXPECT_EQ (sharedObjectsExist(), anyProcessor);
            // A false from sharedObjectsExist would still allow some objects to remain, hence the
            // stricter check once no instance is left.
            if (! anyProcessor)
            {
                EXPECT_FALSE (anySharedObjectExists());
            }
        }
        // Zero requires each order to delete all the instances it makes.
        EXPECT_EQ (KorvaneAudioFilter::getInstanceCount(), 0);
    }
}

TEST_F (ProcessorLifecycle, EditorsOpenAndCloseWhileAnotherThreadRendersAndItNeverWaitsForThem)
{
    auto p = makeProcessor();
    // Done before the thread starts, with the block size its buffer uses.
    p->prepareToPlay (44100.0, 256);
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> finite { true };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (34, 256);
        juce::MidiBuffer midi;
        midi.ensureSize (256);
        while (! stop.load())
        {
            buffer.clear();
            midi.clear();
            p->processBlock (buffer, midi);
            // Covers the first two of the 34 channels.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    if (! std::isfinite (buffer.getSample (c, i)))
                        finite = false;
            blocks.fetch_add (1);
            std::this_thread::yield();
        }
    });
    // While each editor lives and right after it went, the audio thread
    // renders on: it waits on nothing the editor holds.
    bool rendered = true;
    for (int i = 0; i < 10 && rendered; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditor());
        // Not a fatal assertion: returning here would destroy a joinable std::thread, which ends
        // the whole process.
        EXPECT_NE (editor, nullptr);
        // Three more blocks are asked for because one may already be under way. From 40 the wait
        // ends at 43; block 41 may have begun before the count was read, but 42 and 43 began after
        // it.
        int start = blocks.load();
        rendered = pumpUntil ([&] { return blocks.load() >= start + 3; });
        editor.reset();
        start = blocks.load();
        rendered = rendered && pumpUntil ([&] { return blocks.load() >= start + 3; });
    }
    // The thread uses p and the locals by reference, so it is stopped and joined before the
    // results are judged and before any of them goes away.
    stop = true;
    audio.join();
    EXPECT_TRUE (rendered);
    EXPECT_TRUE (finite.load());
}
