#pragma once

// Our stand-in for Pro Tools: loads an RTAS plug-in built with our kit by
// dlopen, hands it the host libraries, and plays the host's side of every
// exchange. The thread that makes the host is its host thread; it renders
// too, unless a test renders on a thread of its own (what the plug-in
// reports to the host is recorded under a lock for that).

#include "platform/rtas/RtasAbi.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace rtashost
{

/** Points the plug-in's settings, temporary and library folders at a fresh
    folder for the object's lifetime. */
class TempFolders
{
public:
    TempFolders();
    ~TempFolders();
    const std::string& root() const noexcept { return mRoot; }

private:
    std::string mRoot;
};

struct ControlReport
{
    enum Kind { Changed, Touched, Released } kind;
    uint32_t hostId;
    int32_t index;
    int32_t value;
};

class RtasTestHost
{
public:
    /** Loads and opens the plug-in; check loaded() and error(). */
    explicit RtasTestHost (const std::string& path);
    ~RtasTestHost();
    RtasTestHost (const RtasTestHost&) = delete;
    RtasTestHost& operator= (const RtasTestHost&) = delete;

    bool loaded() const noexcept { return mRoutines != nullptr; }
    const std::string& error() const noexcept { return mError; }
    void* library() const noexcept { return mLibrary; }
    const QmxRtasRoutines& routines() const noexcept { return *mRoutines; }

    /** NewPlugIn's code. */
    int32_t newPlugIn();

    /** A process of effect type 0 with the next host id; its code, and the process in process. */
    int32_t createProcess (QmxRtasProcess*& process);
    int32_t destroyProcess (QmxRtasProcess* process);
    void idle (int milliseconds) { mRoutines->idle (milliseconds); }
    /** The shell's report, or NaN when it gives none. */
    double probe (QmxRtasProcess* process, int32_t what, int32_t argument = 0);

    QmxRtasProcessInfo processInfo (QmxRtasProcess* process);
    QmxRtasControlInfo controlInfo (QmxRtasProcess* process, int32_t index);
    QmxRtasStemInfo stemInfo (QmxRtasProcess* process, int32_t index);
    /** Renders one block of frames through all 34 outputs; the outputs. */
    std::vector<std::vector<float>> render (QmxRtasProcess* process, const std::vector<float>& left,
                                            const std::vector<float>& right, bool inPlace = false);
    /** The chunk of a type as the host saves it: header and data; empty when refused. */
    std::vector<unsigned char> chunk (QmxRtasProcess* process, uint32_t chunkType);
    /** Hands a saved chunk back, the bytes held being the vector's. */
    int32_t setChunk (QmxRtasProcess* process, uint32_t chunkType, const std::vector<unsigned char>& bytes);

    /** A host port: what the host hands a view to attach it; its window is
        an X window id. */
    struct Port
    {
        unsigned long window = 0;
    };
    /** The view's rectangle as the host asks for it when it opens the
        plug-in's window; false when refused. */
    bool viewRect (QmxRtasProcess* process, QmxRtasViewRect& rect);
    int32_t attachView (QmxRtasProcess* process, Port* port) { return mRoutines->attachView (process, port); }
    int32_t detachView (QmxRtasProcess* process) { return mRoutines->attachView (process, nullptr); }
    int32_t closeView (QmxRtasProcess* process) { return mRoutines->closeView (process); }

    /** Copies of what the plug-in reported, taken under the lock. */
    std::vector<ControlReport> reportsSoFar() const;
    std::vector<QmxRtasResizeToken> tokensSoFar() const;
    void clearReports();

    // Failure switches.
    void failMidiRegistration (bool fail) noexcept { mFailMidiRegistration = fail; }
    void failControlCreation (int32_t controlNumber) { mRoutines->setFailure (QmxRtasFailControlCreation, controlNumber); }
    void failStemCreation (int32_t stemNumber) { mRoutines->setFailure (QmxRtasFailStemCreation, stemNumber); }

    // What the plug-in did to the host; a test that renders on a thread of
    // its own reads reports and tokens through the copies above.
    std::vector<ControlReport> reports;
    std::vector<uint32_t> registeredClients;
    std::vector<uint32_t> unregisteredClients;
    std::vector<QmxRtasResizeToken> tokens;
    QmxRtasTransportState transport { 120.0, 0, 4, 4, 0, 0 };
    int pascalConversions = 0;

private:
    static int32_t registerClient (void* context, uint32_t hostId, uint32_t* client);
    static void unregisterClient (void* context, uint32_t client);
    static int32_t dispatchToken (void* context, const QmxRtasResizeToken* token);
    static void* portWindow (void* context, void* port);
    static void pascalToCString (void* context, unsigned char* text);
    static int32_t readTransport (void* context, uint32_t client, QmxRtasTransportState* state);
    static void controlChanged (void* context, uint32_t hostId, int32_t index, int32_t value);
    static void controlTouched (void* context, uint32_t hostId, int32_t index);
    static void controlReleased (void* context, uint32_t hostId, int32_t index);

    void* mLibrary = nullptr;
    QmxRtasCloseEntry mClose = nullptr;
    QmxRtasNewPlugInEntry mNewPlugIn = nullptr;
    const QmxRtasRoutines* mRoutines = nullptr;
    QmxRtasHostLibraries mLibraries {};
    std::string mError;
    mutable std::mutex mReportsLock;
    bool mFailMidiRegistration = false;
    uint32_t mNextHostId = 1;
    uint32_t mNextClient = 100;
};

} // namespace rtashost
