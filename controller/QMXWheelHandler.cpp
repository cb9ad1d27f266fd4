/*
 * Turns jog wheel moves and clicks into browsing and loading drums or kits, with the controller
 * display following along. parameterChanged moves one cursor through the result list or, for
 * drums, through a type menu and a generator menu, and mLastWheel makes the wheel's absolute
 * values relative. Display text is stored in mPendingText and sent by a timer 50 ms later, so
 * quick moves send only the newest. A resting candidate brings a prompt to confirm, then a cancel;
 * a click starts the load, and confirmLoad reports its end and clears the browse flag.
 */
#include "controller/QMXWheelHandler.h"

#include "vocabulary/EngineParameterIds.h"

#include <cmath>
#include <utility>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
constexpr int kSelectedPad = 2538;
// The pad number is added to it, so pads 0 to 15 read parameters 2503 to 2518.
constexpr int kPadDrumTypeBase = 2503;
constexpr int kJogClick = 3213;
constexpr int kJogMode = 3223;
constexpr int kLoadsProjects = 2451;
constexpr int kScrollsInfinitely = 2454;

constexpr int kTypePositions = 16;
constexpr int kGeneratorPositions = 4;
constexpr int kLcdWidth = 16;

// The destructor stops kConfirmTimer to kModeTimer in a loop, so a new timer belongs between those
// two or the loop's end must move.
enum Timer { kTextTimer = 0, kConfirmTimer, kCancelTimer, kLoadTimer, kLoadingTimer, kModeTimer };

const char* const kGeneratorNames[kGeneratorPositions] = { "ALL", "Analog", "Physical Model", "Sample" };

/** Menu positions 14 and 15 stand for the types 15 and 17. */
int typeOfPosition (int position)
{
    // drumTypeName is empty for 14 and 16, so the menu skips them: position 14 shows Fx and
    // position 15 shows Synth.
    if (position == 14)
        return 15;
    if (position == 15)
        return 17;
    return position;
}

// Gives the width that list numbers are zero-filled to: 9 gives 1, 10 gives 2, 120 gives 3.
int digitsOf (int n)
{
    int digits = 1;
    while (n >= 10)
    {
        n /= 10;
        ++digits;
    }
    return digits;
}

juce::String padded (const juce::String& s, int width)
{
    return s.length() >= width ? s : s + juce::String::repeatedString (" ", width - s.length());
}
} // namespace

// Types outside 0 to 17 give an empty text, as do the gaps in the table.
juce::String QMXWheelHandler::drumTypeName (int type)
{
    static const char* const names[18] = { "",     "Bass Drum", "Snare Drum", "Closed Hi-Hat", "Open Hi-Hat", "Hi-Tom",
                                           "Mid-Tom", "Low-Tom", "Crash",    "Clap",          "Rimshot",     "Ride",
                                           "Cym",  "Perc",      "",           "Fx",            "",            "Synth" };
    return type >= 0 && type < 18 ? names[type] : "";
}

QMXWheelHandler::QMXWheelHandler (QMXWheelHost& host, QMXWheelBrowseView& view,
                                  KorvaneMidiManagerInterface* midiManager)
    : mHost (host), mView (view), mMidiManager (midiManager)
{
    if (mMidiManager != nullptr)
        mMidiManager->addParameterChangeListener (this);
    mView.setBrowseKind (3);
    mView.followProjectPreset();
    mView.selectFilter ("Drum");
    // The list is read at first use, on the message thread: the hub may be
    // made on another thread while the shared library is being indexed.
}

// The exchange sets the flag before the names are read, so the list is fetched here at most once.
// refreshResults sets it as well, after which this does nothing.
void QMXWheelHandler::fetchResultsOnce()
{
    if (! std::exchange (mResultsFetched, true))
        mView.getResultNames (mNames);
}

QMXWheelHandler::~QMXWheelHandler()
{
    stopTimer (kTextTimer);
    for (int t = kConfirmTimer; t <= kModeTimer; ++t)
        stopTimer (t);
    if (mMidiManager != nullptr)
        mMidiManager->removeParameterChangeListener (this);
}

bool QMXWheelHandler::loadsProjects() const { return param (kLoadsProjects) != 0.0f; }

juce::String QMXWheelHandler::drumHeader() const
{
    const int type = static_cast<int> (param (kPadDrumTypeBase + mPad));
    return "Change " + drumTypeName (type) + "\n";
}

juce::String QMXWheelHandler::kitHeader (bool padded) const
{
    if (loadsProjects())
        return " Change Project\n";
    // The padded form is 15 characters long, the same as the project header.
    return padded ? " Change Kit    \n" : " Change Kit\n";
}

juce::String QMXWheelHandler::loadingKitText() const
{
    return loadsProjects() ? "Loading Project\n" : "Loading Kit\n";
}

void QMXWheelHandler::setWheel (int value)
{
    // The next relative move starts from the written position.
    mLastWheel = value;
    // mLastWheel is already equal to the value, so if this write comes back through
    // parameterChanged the difference is zero and the cursor does not move.
    mHost.setParameterValue (ParamJogWheel, static_cast<float> (value), false, false, false, false, true, false,
                             true);
}

// Reads the result list again, first giving the view the pad and the two choices when drums are
// browsed. mForceBrowse counts for one refresh only. With an empty list the cursor keeps its
// value, so users of the cursor check the list or the result id themselves.
void QMXWheelHandler::refreshResults()
{
    if (mMode == kModeDrums)
        mView.setBrowsePosition (mPad, typeOfPosition (mTypeChoice), mGeneratorChoice, true, mForceBrowse);
    mForceBrowse = false;
    mResultsFetched = true;
    mNames.clear();
    mView.getResultNames (mNames);
    // A list that shrank under the cursor (a library change while browsing)
    // leaves the cursor on its last entry.
    if (! mNames.isEmpty() && mCursor >= mNames.size())
        mCursor = mNames.size() - 1;
}

void QMXWheelHandler::setBrowseMode (int mode, bool show)
{
    // Only a real change away from drums or kits resets the wheel; setting the same mode again
    // keeps the cursor.
    if ((mMode == kModeDrums || mMode == kModeKits) && mMode != mode)
    {
        // The cursor and mLastWheel are zeroed after the write, which overrides anything a
        // parameterChanged caused by it did to them.
        mHost.setParameterValue (ParamJogWheel, 0.0f, false, true, true, false, true, false, true);
        mCursor = 0;
        mLastWheel = 0;
    }
    mMode = mode;

    juce::String header;
    if (mMode == kModeDrums)
    {
        mView.setBrowseKind (3);
        const int type = static_cast<int> (param (kPadDrumTypeBase + mPad));
        mView.setBrowsePosition (mPad, type, -1, true, false);
        mView.selectFilter ("Drum");
        refreshResults();
        header = "Change " + drumTypeName (type) + "\n";
    }
    else if (mMode == kModeKits)
    {
        mView.setBrowseKind (4);
        mView.selectFilter ("Kit");
        mView.setSortKey ("Project", 1);
        refreshResults();
        header = kitHeader (false);
    }

    // Without show, the view and list are brought up to date and the display is left alone.
    if (show)
    {
        if (mMode == kModeDrums || mMode == kModeKits)
            showCandidate (header, kConfirmTimer);
        startTimer (kModeTimer, 50);
    }
}

void QMXWheelHandler::parameterChanged (int id, float value)
{
    fetchResultsOnce();
    if (id == kSelectedPad)
    {
        // Scales 0 to 1 onto pads 0 to 15 with rounding: 0.2 gives 3.5, cut to pad 3. The clamp
        // keeps the parameter ids built from the pad in range.
        mPad = juce::jlimit (0, 15, static_cast<int> (value * 15.0f + 0.5f));
        mForceBrowse = true;
        // The kit browse passes no pad to the view, so its place in the list is kept.
        if (mMode != kModeKits)
        {
            mCursor = 0;
            setWheel (0);
            mLastWheel = 0;
        }
        mGeneratorChoice = 0;
        mTypeChoice = static_cast<int> (param (kPadDrumTypeBase + mPad));
        refreshResults();
    }
    else if (id == ParamJogWheel)
    {
        // The number of positions the wheel runs over: the results, 4 generators or 16 types. The
        // type test comes last because both choices can be -1 at once, and the type menu is then
        // the one shown.
        int n = mNames.size();
        const bool drums = mMode == kModeDrums;
        if (drums && mGeneratorChoice == -1)
            n = kGeneratorPositions;
        if (drums && mTypeChoice == -1)
            n = kTypePositions;
        // Leaves before the modulo below, which would divide by zero.
        if (n == 0)
            return;
        const int wheel = static_cast<int> (value);
        // Moves by the wheel's difference: with the cursor at 4 and the last wheel at 10, a value
        // of 12 gives 6.
        mCursor = static_cast<int> (static_cast<float> (mCursor) + (value - static_cast<float> (mLastWheel)));
        mLastWheel = wheel;
        if (param (kScrollsInfinitely) == 0.0f)
            mCursor = juce::jlimit (0, n - 1, mCursor);
        else
        {
            // The remainder of a negative cursor is negative, hence the loop: of 5 entries, -1
            // stays -1 and becomes 4, while 5 becomes 0. The clamped branch would give 0 and 4.
            mCursor %= n;
            while (mCursor < 0)
                mCursor += n;
        }
        if (drums && (mTypeChoice == -1 || mGeneratorChoice == -1))
            showDrumMenu();
        else if (! mNames.isEmpty())
        {
            if (drums)
                showCandidate (drumHeader(), kConfirmTimer);
            else if (mMode == kModeKits)
                showCandidate (kitHeader (true), kConfirmTimer);
        }
    }
    else if (id == kJogClick)
    {
        // Values other than exactly 1 are ignored, so a release that reports 0 does nothing.
        if (value != 1.0f)
            return;
        if (mMode == kModeKits)
        {
            confirm();
            return;
        }
        if (mMode != kModeDrums)
            return;
        // In this pad mode a click goes back up: from the results to the generator menu, then to
        // the type menu, each time with the cursor on the earlier choice. In other modes it goes
        // down: type, generator, results, then the load.
        if (param (ParamPadMode) == 1.0f)
        {
            // The first refresh inside showDrumMenu overwrites both choices, so it has to run
            // before they are tested below.
            if (mFirstRefreshPending)
                showDrumMenu();
            if (mGeneratorChoice != -1)
            {
                mCursor = mGeneratorChoice;
                mGeneratorChoice = -1;
                setWheel (mCursor);
                showDrumMenu();
            }
            else if (mTypeChoice != -1)
            {
                mCursor = mTypeChoice;
                mTypeChoice = -1;
                setWheel (mCursor);
                showDrumMenu();
            }
        }
        else if (mTypeChoice == -1)
        {
            mTypeChoice = mCursor;
            mCursor = 0;
            setWheel (0);
            showDrumMenu();
        }
        else if (mGeneratorChoice == -1)
        {
            mGeneratorChoice = mCursor;
            mCursor = 0;
            setWheel (0);
            // Both choices are set now, so the view is made to browse again and the results
            // replace the menu.
            mForceBrowse = true;
            refreshResults();
            showCandidate (drumHeader(), kConfirmTimer);
        }
        else
            confirm();
    }
    else if (id == kJogMode)
        setBrowseMode (static_cast<int> (value), true);
}

// Tests a position of one menu against the current choice in the other, which may be -1.
bool QMXWheelHandler::positionHasInstruments (bool typeMenu, int position)
{
    if (typeMenu)
        return mView.hasInstrumentsOfType (typeOfPosition (position), mGeneratorChoice);
    return mView.hasInstrumentsOfType (typeOfPosition (mTypeChoice), position);
}

// Returns the first position with instruments, going forward from the start and wrapping round.
// With only generators 0 and 3 filled, a start at 1 passes 2 and ends at 3. When nothing is filled
// it comes back to the start after one full round. With move, the wheel parameter and cursor
// follow each step; without it nothing is changed.
int QMXWheelHandler::search (bool typeMenu, int from, bool move)
{
    const int steps = typeMenu ? kTypePositions : kGeneratorPositions;
    if (from < 0 || from >= steps)
    {
        if (move)
            mCursor = 0;
        from = 0;
    }
    int position = from;
    for (int tried = 0; tried < steps && ! positionHasInstruments (typeMenu, position); ++tried)
    {
        position = (position + 1) % steps;
        if (move)
        {
            setWheel (position);
            mCursor = position;
            mLastWheel = position;
        }
    }
    return position;
}

void QMXWheelHandler::showDrumMenu()
{
    if (mMode != kModeDrums)
        return;
    if (mFirstRefreshPending)
    {
        mForceBrowse = true;
        mGeneratorChoice = 0;
        mTypeChoice = static_cast<int> (param (kPadDrumTypeBase + mPad));
        refreshResults();
        mFirstRefreshPending = false;
    }
    // Stops what an earlier candidate left running, so neither its text nor its prompt replaces
    // the menu.
    stopTimer (kTextTimer);
    stopTimer (kCancelTimer);
    stopTimer (kConfirmTimer);

    const bool typeMenu = mTypeChoice == -1;
    if (! typeMenu && mGeneratorChoice != -1)
    {
        // The first refresh lands on the result list: show where the wheel is.
        showCandidate (drumHeader(), kConfirmTimer);
        return;
    }
    const int steps = typeMenu ? kTypePositions : kGeneratorPositions;
    auto nameOf = [typeMenu] (int position) -> juce::String {
        if (position == 0)
            return "ALL";
        return typeMenu ? drumTypeName (typeOfPosition (position)) : juce::String (kGeneratorNames[position]);
    };
    const int here = search (typeMenu, mCursor, true);
    // The second line looks ahead without moving the cursor. When only one position has
    // instruments the search wraps round and both lines name it.
    const int next = search (typeMenu, (here + 1) % steps, false);
    // Each line is filled to the display width so that no old characters remain; the longest name,
    // Physical Model, takes exactly 16 with its marker.
    mPendingText = padded ("> " + nameOf (here), kLcdWidth) + "\n" + padded ("  " + nameOf (next), kLcdWidth);
    startTimer (kTextTimer, 50);
}

// Queues the header and the numbered name at the cursor, then starts the given timer afresh, so
// each wheel move puts the confirm prompt off by another second. Both timers are stopped before
// the checks: with nothing to show, neither an old text nor an old prompt goes out.
void QMXWheelHandler::showCandidate (const juce::String& header, int timer)
{
    if (timer != -1)
        stopTimer (timer);
    stopTimer (kTextTimer);
    if (mMode == kModeKits && mNames.isEmpty())
        return;
    const auto id = mView.getResultId (mCursor);
    if (id.isEmpty() || mCursor < 0 || mCursor >= mNames.size())
        return;
    const int digits = digitsOf (mNames.size());
    // Number and dot: with 12 results the fifth reads "05." and the prefix is 3 characters wide.
    mPrefixWidth = digits + 1;
    mPendingText = header + juce::String (mCursor + 1).paddedLeft ('0', digits) + "." + mNames[mCursor];
    startTimer (kTextTimer, 50);
    if (timer != -1)
        startTimer (timer, 1000);
    mHost.postEditorText (id, mMode == kModeKits ? -1 : mView.getResultInstrument (mCursor));
}

void QMXWheelHandler::confirm()
{
    // The prompt would otherwise appear over the loading text. The cancel timer is stopped later,
    // in loadCurrent.
    stopTimer (kConfirmTimer);
    startTimer (kLoadTimer, 50);
}

void QMXWheelHandler::clearBrowseFlag()
{
    // timerCallback reads this parameter as its sign that a browse is under way, so zero keeps the
    // confirm and cancel steps from acting.
    mHost.setParameterValue (ParamDisplayHold, 0.0f, true, false, false, false, true, false, true);
}

void QMXWheelHandler::cancelBrowse()
{
    juce::String text;
    if (mMode == kModeDrums)
        text = drumHeader();
    else if (mMode == kModeKits)
        text = loadingKitText();
    clearBrowseFlag();
    mHost.sendControllerText (text + "Cancelled", 1, 0, 0, 0);
}

void QMXWheelHandler::loadCurrent()
{
    stopTimer (kCancelTimer);
    // Nothing at the cursor: the browse ends instead of holding the display.
    if (mView.getResultId (mCursor).isEmpty() || (mMode != kModeDrums && mMode != kModeKits))
    {
        cancelBrowse();
        return;
    }
    bool started = false;
    if (mMode == kModeDrums)
    {
        // Also starts the loading timer, which confirmLoad takes as proof of a load in progress.
        // It has to run before the host is asked, or an early confirmLoad would report nothing.
        showCandidate ("Loading Drum\n", kLoadingTimer);
        mForceBrowse = true;
        started = mHost.loadInstrument (mCursor, mPad);
    }
    else
    {
        showCandidate (loadingKitText(), kLoadingTimer);
        started = loadsProjects() ? mHost.loadPreset (1, mCursor, false, false)
                                  : mHost.loadPreset (2, mCursor, true, false);
    }
    // A refused load would never be confirmed: end the browse now.
    if (! started)
    {
        // Stopped first, so a later confirmLoad cannot announce a load that never began.
        stopTimer (kLoadingTimer);
        cancelBrowse();
    }
}

void QMXWheelHandler::timerCallback (int timerId)
{
    fetchResultsOnce();
    const bool browsing = param (ParamDisplayHold) != 0.0f;
    // Returning before stopTimer leaves these two timers repeating, so they act at a later tick if
    // the browse flag is set by then.
    if (! browsing && (timerId == kConfirmTimer || timerId == kCancelTimer))
        return;
    // Timers repeat by themselves; stopping here makes each a single shot unless its case starts
    // it again.
    stopTimer (timerId);

    switch (timerId)
    {
        case kTextTimer:
            mHost.sendControllerText (mPendingText, 0, 0, static_cast<uint8_t> (mPrefixWidth), 0);
            break;
        case kConfirmTimer:
            mConfirmWait = 0;
            showCandidate ("Click to confirm\n", kCancelTimer);
            break;
        case kCancelTimer:
            // Ticks 1 to 5 bring the wait to 5000 and start the timer again; the sixth reaches
            // 6000 and cancels, about six seconds after the prompt.
            mConfirmWait += 1000;
            if (mConfirmWait < 5001)
                startTimer (kCancelTimer, 1000);
            else
                cancelBrowse();
            break;
        case kLoadTimer:
            loadCurrent();
            break;
        case kLoadingTimer:
            // Does no work of its own: it is kept running only so that confirmLoad can see that a
            // load is pending.
            startTimer (kLoadingTimer, 250);
            break;
        case kModeTimer:
            if (mMode == kModeDrums)
                mHost.sendControllerText ("Jog Mode:\nInstrument", 1, 0, 0, 0);
            else if (mMode == kModeKits)
                mHost.sendControllerText (loadsProjects() ? "Jog Mode:\nProject" : "Jog Mode:\nKit", 1, 0, 0, 0);
            break;
        default:
            break;
    }
}

void QMXWheelHandler::confirmLoad()
{
    // Without a pending load no message is sent, but the browse flag is still cleared.
    if (isTimerRunning (kLoadingTimer))
    {
        stopTimer (kLoadingTimer);
        juce::String text;
        if (mMode == kModeDrums)
            text = "Drum Loaded";
        else if (mMode == kModeKits)
            text = loadsProjects() ? "Project Loaded" : "Kit Loaded";
        mHost.sendControllerText (text, 1, 0, 0, 0);
    }
    clearBrowseFlag();
}

void QMXWheelHandler::filterManagerEvent (int kind, int, int, void*)
{
    if (kind == 1 || kind == 2 || (kind >= 4 && kind <= 10))
    {
        // The mode is passed unchanged, so the wheel and cursor stay where they are while the
        // view's kind, filter and results are set again; refreshResults pulls the cursor back if
        // the list became shorter.
        mView.followProjectPreset();
        setBrowseMode (mMode, false);
    }
}

} // namespace KORVANE_TAVIK_LOWBREL
