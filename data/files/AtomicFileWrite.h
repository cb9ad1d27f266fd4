#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

/** Replaces a file so that a reader, or the next start after a crash, finds
    either the old file whole or the new one whole: the bytes go into a
    temporary beside the target, which is flushed to the disk, renamed over
    the target, and the folder synced. The temporary is hidden and ends in
    ".partial", so no library scan takes it for a preset. Every failure says
    the system's reason. One thread uses an object. */
class AtomicFileWrite
{
public:
    /** Creates the temporary; the target's folder must exist. */
    explicit AtomicFileWrite (const juce::File& target);
    /** Removes the temporary unless it was committed. */
    ~AtomicFileWrite();

    /** The first failure so far (making the temporary, or a write), with the
        system's reason. */
    juce::Result getStatus() const;
    /** Writes into the temporary (nothing once a write failed). */
    juce::OutputStream& stream() noexcept;
    /** A stream over stream() for an owner that deletes what it is given (an
        audio format writer, which seeks back to its header when it goes);
        delete it before commit. */
    std::unique_ptr<juce::OutputStream> lendStream();
    /** Writes what is buffered, syncs the temporary to the disk, renames it
        over the target and syncs the folder. On failure the target is as it
        was and the temporary gone (except after a failed folder sync, when
        the new file is in place but may not survive a power cut). */
    juce::Result commit();
    /** Removes the temporary; the target stays as it was. */
    void abandon();

    const juce::File& getTarget() const noexcept { return mTarget; }
    const juce::File& getTemporary() const noexcept { return mTemporary; }

    /** Whether a failed write replaced its target all the same: the new file
        is in place, but its folder could not be synced, so a power cut may
        still take the old one back. */
    static bool replacedTarget (const juce::Result& result);

    /** What the temporary's name ends in. */
    static constexpr const char* kTemporarySuffix = ".partial";
    /** A name this class gives its temporaries. */
    static bool isTemporaryName (const juce::String& fileName);

private:
    class FileStream;
    void fail (const juce::String& what, int error);

    juce::File mTarget;
    juce::File mTemporary;
    std::unique_ptr<FileStream> mStream;
    juce::Result mStatus { juce::Result::ok() };
    bool mCommitted = false;

    JUCE_DECLARE_NON_COPYABLE (AtomicFileWrite)
};

/** The body's bytes replace the file through an AtomicFileWrite; a body that
    returns false fails the write (and changes nothing). */
juce::Result writeFileAtomically (const juce::File& target, const std::function<bool (juce::OutputStream&)>& writeBody);
juce::Result writeFileAtomically (const juce::File& target, const void* data, size_t size);
/** The text as UTF-8, without a byte-order mark. */
juce::Result writeFileAtomically (const juce::File& target, const juce::String& text);

/** The source's bytes replace the target through an AtomicFileWrite: a crash
    or a failed write leaves the target as it was, or absent, never cut. */
juce::Result copyFileAtomically (const juce::File& source, const juce::File& target);

/** Moves a file to a name that is free: a rename where both sit on one file
    system, else an atomic copy and then the source's removal. A target
    that is there already is never replaced. */
juce::Result moveFileAtomically (const juce::File& source, const juce::File& target);

/** Copies a folder with everything in it to a name that is free. The copy
    is made in a hidden temporary folder beside the target (named as the
    temporaries above, so no scan walks into it), synced, then renamed to
    the target: a crash or a failure leaves no part of it under the
    target's name. Symbolic links inside are not followed. */
juce::Result copyFolderAtomically (const juce::File& source, const juce::File& target);

/** Makes target a copy of source, what was at target included: the copy
    is made whole beside it, then the two are swapped, and the old one goes.
    A crash leaves either folder whole under the target's name. Refused
    when one holds the other. */
juce::Result replaceFolderAtomically (const juce::File& source, const juce::File& target);

/** Moves a folder to a name that is free: a rename where both sit on one
    file system, else copyFolderAtomically and then the source's removal;
    the source goes only once its copy is whole on the disk. */
juce::Result moveFolderAtomically (const juce::File& source, const juce::File& target);

} // namespace KORVANE_TAVIK_LOWBREL
