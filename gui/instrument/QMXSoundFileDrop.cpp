/*
 * Turns a dropped-file message into a change of the instrument: the handler stays registered with
 * the GUI for its whole life, checks the message, sets the instrument's kind parameter where it
 * differs and then sends a load message. The checks and the question come before the first write,
 * so a refusal leaves the instrument as it was.
 */
#include "gui/instrument/QMXSoundFileDrop.h"

#include "gui/instrument/QMXSoundFileDragAndDropTarget.h"
#include "gui/toolkit/KWGuiInterface.h"
#include "gui/toolkit/KWGuiMessage.h"

#include "platform/QMXDialogs.h"

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
constexpr int kFirstInstrumentKind = 2519;
constexpr int kSampleKind = 3;
constexpr int kLoadSampleMessage = 4;
constexpr int kFirstLayer = 0;
} // namespace

QMXSoundFileDropHandler::QMXSoundFileDropHandler (KWGuiInterface* gui) : mGui (gui)
{
    if (mGui != nullptr)
        mGui->addGuiMessageListener (kMessage, this);
}

QMXSoundFileDropHandler::~QMXSoundFileDropHandler()
{
    // mGui is used again here, so the GUI must outlive the handler.
    if (mGui != nullptr)
        mGui->removeGuiMessageListener (kMessage, this);
}

void QMXSoundFileDropHandler::handleGuiMessage (int messageId, KWGuiMessage* message)
{
    // A message of another class casts to null and is dropped.
    auto* withFile = dynamic_cast<KWGuiMessageWithFile*> (message);
    if (messageId != kMessage || withFile == nullptr || withFile->mNumInts < 2 || mGui == nullptr)
        return;
    const int instrument = withFile->mInts[0];
    const bool ask = withFile->mInts[1] != 0;
    if (instrument < 0 || instrument > 15)
        return;
    const juce::File file = withFile->mFile;
    // Known before anything changes: a file no reader takes changes nothing.
    if (ask && ! QMXSoundFileDragAndDropTarget::isSoundFile (file))
    {
        showMessageBox (0, "File not supported", "The file you selected is not supported by the application", {});
        return;
    }
    // The kind parameters lie in a row, one per instrument: instrument 4 has 2519 + 4 = 2523.
    const int kindId = kFirstInstrumentKind + instrument;
    if ((int) mGui->getParameter (kindId) != kSampleKind)
    {
        if (ask && ! showOkCancelBox (3, "Warning", kQuestion, {}, {}))
            return;
        mGui->setParameter (2, kindId, (float) kSampleKind, true, false, false);
    }
    // Without the flag the work ends with the kind change and no file is loaded.
    if (! ask)
        return;
    auto* load = new KWGuiMessageWithFile (4, 0, file);
    load->mInts[0] = instrument;
    load->mInts[1] = kFirstLayer;
    load->mInts[2] = 0;
    load->mInts[3] = 1;
    mGui->sendGuiMessage (kLoadSampleMessage, load, false);
}

} // namespace KORVANE_TAVIK_LOWBREL
