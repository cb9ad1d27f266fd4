/*
 * Writes a file by filling a hidden temporary beside the target, syncing it and renaming it over
 * the target, so the target keeps its old contents until the new ones are complete.
 * AtomicFileWrite opens the temporary in its constructor, takes bytes through a buffered stream
 * and finishes in commit(); destroying it uncommitted removes the temporary. The
 * writeFileAtomically and copyFileAtomically helpers wrap that sequence. Folders are copied file
 * by file into a hidden sibling, which is then renamed into place. Moves try a plain rename first
 * and fall back to copy and remove when source and target are on different file systems.
 */
#include "data/files/AtomicFileWrite.h"

#include "data/files/FileNames.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <stdio.h>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
// Leaves room for the dot, the random part and the suffix.
constexpr size_t kMaxTemporaryStemBytes = kMaxFileNameBytes - 40;
// Only a name that is already taken costs a try; other open errors end the search at once.
constexpr int kCreateTries = 16;
// Upper bound of the buffer, reserved once. Writes of this size or more bypass it, so it never has
// to grow.
constexpr size_t kBufferBytes = 65536;

// Callers must pass errno on before making another system call, which could overwrite it.
juce::String systemReason (int error)
{
    return juce::String (std::strerror (error));
}
} // namespace

/** Buffered writes into a file descriptor, keeping the first failure's errno. */
class AtomicFileWrite::FileStream : public juce::OutputStream
{
public:
    // A negative descriptor starts the stream in the failed state, so its writes are refused
    // without a system call.
    explicit FileStream (int fd) : mFd (fd), mError (fd < 0 ? EBADF : 0) { mBuffer.reserve (kBufferBytes); }
    // Closing does not write the buffer. Bytes not yet flushed or synced are dropped here, which
    // suits an abandoned write; commit() calls sync() first.
    ~FileStream() override { close(); }

    bool write (const void* data, size_t bytes) override
    {
        // The first error is final: later writes are refused, so the file cannot continue after a
        // gap.
        if (mError != 0)
            return false;
        const auto* from = static_cast<const char*> (data);
        // Earlier bytes go out first to keep the order. With 60000 bytes held and 10000 arriving,
        // 70000 exceeds 65536, so the 60000 are written and the 10000 are then buffered.
        if (mBuffer.size() + bytes > kBufferBytes && ! writeBuffer())
            return false;
        // A block this large always overflows a buffer that holds anything, so the buffer is empty
        // by now and the block can go straight to the descriptor.
        if (bytes >= kBufferBytes)
        {
            if (! writeOut (from, bytes))
                return false;
        }
        else
        {
            mBuffer.insert (mBuffer.end(), from, from + bytes);
        }
        // Counts accepted bytes, including those still in the buffer, so it can run ahead of the
        // descriptor's own offset.
        mPosition += static_cast<juce::int64> (bytes);
        return true;
    }

    void flush() override { writeBuffer(); }

    bool setPosition (juce::int64 position) override
    {
        // Buffered bytes belong at the old offset and must be written before the seek moves it.
        if (! writeBuffer())
            return false;
        if (::lseek (mFd, static_cast<off_t> (position), SEEK_SET) < 0)
        {
            mError = errno;
            return false;
        }
        mPosition = position;
        return true;
    }

    juce::int64 getPosition() override { return mPosition; }

    /** Writes the buffer and syncs the file to the disk; false with error(). */
    bool sync()
    {
        // fsync covers only what the kernel has been given, so the buffer has to go out first.
        if (! writeBuffer())
            return false;
        if (::fsync (mFd) != 0)
        {
            mError = errno;
            return false;
        }
        return true;
    }

    /** Some file systems report a failed write only here. */
    bool close()
    {
        // A repeated close makes no system call and reports whether the stream has failed so far.
        if (mFd < 0)
            return mError == 0;
        const int result = ::close (mFd);
        // Cleared even when close fails, so the destructor cannot close a descriptor number that
        // may since belong to another file.
        mFd = -1;
        if (result != 0 && mError == 0)
            mError = errno;
        return mError == 0;
    }

    int error() const noexcept { return mError; }

private:
    bool writeBuffer()
    {
        if (mError != 0)
            return false;
        const bool ok = writeOut (mBuffer.data(), mBuffer.size());
        // Cleared on failure too; the recorded error already keeps any further bytes from being
        // written.
        mBuffer.clear();
        return ok;
    }

    bool writeOut (const char* data, size_t bytes)
    {
        // write may take fewer bytes than asked, so the loop moves on by what was taken. An
        // interrupted call is repeated and does not count as a failure.
        while (bytes > 0)
        {
            const auto n = ::write (mFd, data, bytes);
            if (n < 0)
            {
                if (errno == EINTR)
                    continue;
                mError = errno;
                return false;
            }
            data += n;
            bytes -= static_cast<size_t> (n);
        }
        return true;
    }

    int mFd;
    int mError;
    juce::int64 mPosition = 0;
    std::vector<char> mBuffer;
};

namespace
{
/** Passes everything to a stream it does not own. */
class LentStream : public juce::OutputStream
{
public:
    // The target is held by reference and must outlive this object. Destroying this object neither
    // closes nor flushes the target.
    explicit LentStream (juce::OutputStream& target) : mTarget (target) {}
    void flush() override { mTarget.flush(); }
    bool setPosition (juce::int64 position) override { return mTarget.setPosition (position); }
    juce::int64 getPosition() override { return mTarget.getPosition(); }
    bool write (const void* data, size_t bytes) override { return mTarget.write (data, bytes); }

private:
    juce::OutputStream& mTarget;
};
} // namespace

namespace
{
// Doubles as a marker: replacedTarget() searches messages for this text, so other failures must
// not contain it.
constexpr const char* kReplacedUnsynced = "was replaced, but its folder could not be synced";
} // namespace

bool AtomicFileWrite::replacedTarget (const juce::Result& result)
{
    // Tells a failure after the rename, when the target already has its new contents, from one
    // that left the old target in place.
    return result.failed() && result.getErrorMessage().contains (kReplacedUnsynced);
}

bool AtomicFileWrite::isTemporaryName (const juce::String& fileName)
{
    return fileName.startsWithChar ('.') && fileName.endsWith (kTemporarySuffix);
}

AtomicFileWrite::AtomicFileWrite (const juce::File& target) : mTarget (target)
{
    if (target == juce::File())
    {
        mStatus = juce::Result::fail ("No file to write");
        return;
    }
    const auto folder = target.getParentDirectory();
    // The leading dot and the suffix are what isTemporaryName() looks for. For notes.txt, process
    // 8000 and serial 3 the name is .notes.txt.1f40-3 plus the suffix. Staying in the target's
    // folder keeps the later rename within one directory.
    const auto stem = "." + limitUtf8Bytes (target.getFileName(), kMaxTemporaryStemBytes) + ".";
    // The process and a count of its writes name the temporary (the
    // framework's shared random source is no thread's to share); O_EXCL
    // refuses a name that is taken all the same.
    static std::atomic<uint32_t> writes { 0 };
    for (int tries = 0; tries < kCreateTries; ++tries)
    {
        // Each call gets a different number, also across threads. Only that matters, so relaxed
        // ordering is enough.
        const auto serial = writes.fetch_add (1, std::memory_order_relaxed);
        const auto candidate = folder.getChildFile (stem + juce::String::toHexString (static_cast<int> (::getpid())) + "-"
                                                    + juce::String::toHexString (static_cast<int> (serial))
                                                    + kTemporarySuffix);
        const int fd = ::open (candidate.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
        {
            mTemporary = candidate;
            mStream = std::make_unique<FileStream> (fd);
            return;
        }
        // A taken name is worth another serial; a missing folder or a denied permission would fail
        // the same way under any name.
        if (errno != EEXIST)
        {
            fail ("could not be written", errno);
            return;
        }
    }
    fail ("could not be written", EEXIST);
}

AtomicFileWrite::~AtomicFileWrite()
{
    if (! mCommitted)
        abandon();
}

void AtomicFileWrite::fail (const juce::String& what, int error)
{
    // The first failure stays, so follow-on errors cannot hide its cause.
    if (mStatus.wasOk())
        mStatus = juce::Result::fail (mTarget.getFullPathName() + " " + what + ": " + systemReason (error));
}

juce::Result AtomicFileWrite::getStatus() const
{
    // A write error shows here before commit() has copied it into mStatus. A good status does not
    // cover bytes still in the buffer, which may yet fail.
    if (mStatus.wasOk() && mStream != nullptr && mStream->error() != 0)
        return juce::Result::fail (mTarget.getFullPathName() + " could not be written: " + systemReason (mStream->error()));
    return mStatus;
}

juce::OutputStream& AtomicFileWrite::stream() noexcept
{
    if (mStream == nullptr)
    {
        // Nothing to write into: every write fails, as the status says.
        static thread_local FileStream closed (-1);
        return closed;
    }
    return *mStream;
}

// Gives an owned stream to code that insists on deleting its stream. It must not be used after
// commit() or abandon(), which destroy the stream behind it.
std::unique_ptr<juce::OutputStream> AtomicFileWrite::lendStream()
{
    return std::make_unique<LentStream> (stream());
}

juce::Result AtomicFileWrite::commit()
{
    // A second commit also fails: with the earlier failure if there was one, otherwise with this
    // message.
    if (mStream == nullptr || mCommitted)
        return mStatus.failed() ? mStatus : juce::Result::fail ("Nothing to commit for " + mTarget.getFullPathName());
    // The data must be on the disk before the rename, or a crash could leave the target's name on
    // incomplete contents. The steps stop at the first failure, and its errno is read from the
    // stream before abandon() destroys it.
    if (mStream->error() != 0 || ! mStream->sync() || ! mStream->close())
    {
        fail ("could not be written", mStream->error());
        abandon();
        return mStatus;
    }
    if (mStatus.failed())
    {
        abandon();
        return mStatus;
    }
    if (::rename (mTemporary.getFullPathName().toRawUTF8(), mTarget.getFullPathName().toRawUTF8()) != 0)
    {
        fail ("could not be replaced", errno);
        abandon();
        return mStatus;
    }
    // Set before the folder is synced, because the temporary's name is already gone. A sync
    // failure below is reported, yet the target stays replaced and nothing is unlinked.
    mCommitted = true;
    mStream.reset();
    // The rename itself lasts only once the folder is on the disk.
    const int folder = ::open (mTarget.getParentDirectory().getFullPathName().toRawUTF8(),
                               O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
    {
        fail (kReplacedUnsynced, errno);
        return mStatus;
    }
    // Some file systems cannot sync a folder; what they keep is theirs.
    if (::fsync (folder) != 0 && errno != EINVAL)
        fail (kReplacedUnsynced, errno);
    ::close (folder);
    return mStatus;
}

// Closes and deletes the temporary without touching the target. Clearing mTemporary makes a second
// call harmless, and stream() afterwards hands out the stream that refuses writes.
void AtomicFileWrite::abandon()
{
    mStream.reset();
    if (mTemporary != juce::File() && ! mCommitted)
        ::unlink (mTemporary.getFullPathName().toRawUTF8());
    mTemporary = juce::File();
}

juce::Result writeFileAtomically (const juce::File& target, const std::function<bool (juce::OutputStream&)>& writeBody)
{
    AtomicFileWrite write (target);
    if (write.getStatus().failed())
        return write.getStatus();
    const bool written = writeBody (write.stream());
    // Checked before the body's own result, so that a system error such as a full disk is reported
    // instead of the general message below.
    if (write.getStatus().failed())
        return write.getStatus();
    if (! written)
    {
        write.abandon();
        return juce::Result::fail (target.getFullPathName() + " could not be written: its contents could not be made");
    }
    return write.commit();
}

juce::Result writeFileAtomically (const juce::File& target, const void* data, size_t size)
{
    // An empty file needs no write call, so data may be null when size is 0.
    return writeFileAtomically (target, [data, size] (juce::OutputStream& out) { return size == 0 || out.write (data, size); });
}

juce::Result writeFileAtomically (const juce::File& target, const juce::String& text)
{
    return writeFileAtomically (target, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

juce::Result copyFileAtomically (const juce::File& source, const juce::File& target)
{
    juce::FileInputStream in (source);
    if (! in.openedOk())
        return juce::Result::fail (source.getFullPathName() + " could not be read: " + in.getStatus().getErrorMessage());
    // The length is taken before copying. A source that is cut short, grows or fails to read gives
    // a different count, and the target is then left as it was.
    const auto size = in.getTotalLength();
    return writeFileAtomically (target, [&in, size] (juce::OutputStream& out) {
        return out.writeFromInputStream (in, -1) == size;
    });
}

namespace
{
juce::Result syncFolder (const juce::File& folder)
{
    const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return juce::Result::fail (folder.getFullPathName() + " could not be synced: " + systemReason (errno));
    const bool synced = ::fsync (fd) == 0 || errno == EINVAL;
    // Saved before close, which may change errno.
    const int error = errno;
    ::close (fd);
    return synced ? juce::Result::ok()
                  : juce::Result::fail (folder.getFullPathName() + " could not be synced: " + systemReason (error));
}

juce::Result refuseTaken (const juce::File& target)
{
    return juce::Result::fail (target.getFullPathName() + " is there already: nothing was moved or copied onto it");
}

/** 0 when renamed, else the rename's errno. */
int renameInPlace (const juce::File& source, const juce::File& target)
{
    // Returns the errno so that the caller can tell EXDEV, a move between file systems, from real
    // failures.
    return ::rename (source.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0 ? 0 : errno;
}

/** A hidden name beside target that no scan walks into. */
juce::File stagingFolderFor (const juce::File& target)
{
    static std::atomic<uint32_t> copies { 0 };
    return target.getParentDirectory().getChildFile (
        "." + limitUtf8Bytes (target.getFileName(), kMaxTemporaryStemBytes) + "."
        + juce::String::toHexString (static_cast<int> (::getpid())) + "-"
        + juce::String::toHexString (static_cast<int> (copies.fetch_add (1, std::memory_order_relaxed)))
        + AtomicFileWrite::kTemporarySuffix);
}

juce::Result copyTree (const juce::File& source, const juce::File& target)
{
    // mkdir fails on an existing name, so a copy is never merged into another folder.
    if (::mkdir (target.getFullPathName().toRawUTF8(), 0777) != 0)
        return juce::Result::fail (target.getFullPathName() + " could not be made: " + systemReason (errno));
    for (const auto& entry : juce::RangedDirectoryIterator (source, false, "*", juce::File::findFilesAndDirectories))
    {
        const auto& file = entry.getFile();
        // A link could lead out of the folder, or back into it; a crashed
        // write's temporary is nobody's file.
        if (file.isSymbolicLink() || AtomicFileWrite::isTemporaryName (file.getFileName()))
            continue;
        const auto copy = target.getChildFile (file.getFileName());
        const auto copied = entry.isDirectory() ? copyTree (file, copy) : copyFileAtomically (file, copy);
        // Leaves a partial tree behind; copyFolderAtomically() deletes it.
        if (copied.failed())
            return copied;
    }
    // Runs after the entries are copied, and subfolders have synced themselves by then, so the
    // tree reaches the disk from the inside out.
    return syncFolder (target);
}
} // namespace

namespace
{
/** A rename to a free name; across file systems, copy (which makes the
    target whole or not at all), then remove (which removes the source). */
juce::Result moveByRenameOrCopy (const juce::File& source, const juce::File& target, bool there,
                                 const std::function<juce::Result()>& copy, const std::function<bool()>& remove)
{
    if (! there)
        return juce::Result::fail (source.getFullPathName() + " is not there to be moved");
    // rename would silently replace an existing file, so a taken target has to be refused
    // beforehand.
    if (target.exists())
        return refuseTaken (target);
    const int error = renameInPlace (source, target);
    if (error == 0)
        return syncFolder (target.getParentDirectory());
    if (error != EXDEV)
        return juce::Result::fail (source.getFullPathName() + " could not be moved: " + systemReason (error));
    // A copy that failed only in syncing its folder has still put the whole target in place, so
    // the move goes on to remove the source. Other failures return with the source untouched.
    if (const auto copied = copy(); copied.failed() && ! AtomicFileWrite::replacedTarget (copied))
        return copied;
    if (! remove())
        return juce::Result::fail (source.getFullPathName() + " was copied but could not be removed: "
                                   + systemReason (errno));
    return juce::Result::ok();
}
} // namespace

juce::Result moveFileAtomically (const juce::File& source, const juce::File& target)
{
    return moveByRenameOrCopy (
        source, target, source.existsAsFile(), [&] { return copyFileAtomically (source, target); },
        [&] { return ::unlink (source.getFullPathName().toRawUTF8()) == 0; });
}

juce::Result copyFolderAtomically (const juce::File& source, const juce::File& target)
{
    if (! source.isDirectory())
        return juce::Result::fail (source.getFullPathName() + " is not a folder to be copied");
    if (target.exists())
        return refuseTaken (target);
    if (target.isAChildOf (source))
        return juce::Result::fail (target.getFullPathName() + " is inside " + source.getFullPathName()
                                   + ": a folder cannot be copied into itself");
    const auto folder = target.getParentDirectory();
    const auto staging = stagingFolderFor (target);
    // Built under the hidden name, so a copy that breaks off never appears under the target's
    // name.
    auto copied = copyTree (source, staging);
    if (copied.wasOk())
    {
        // Never onto a folder that came meanwhile: rename would replace an empty one.
        if (target.exists())
            copied = refuseTaken (target);
        else if (const int error = renameInPlace (staging, target); error != 0)
            copied = juce::Result::fail (target.getFullPathName() + " could not be made: " + systemReason (error));
    }
    if (copied.failed())
    {
        staging.deleteRecursively (false);
        return copied;
    }
    return syncFolder (folder);
}

// On the copy path the source is deleted only after the copy has succeeded, and without following
// links out of it.
juce::Result moveFolderAtomically (const juce::File& source, const juce::File& target)
{
    return moveByRenameOrCopy (
        source, target, source.isDirectory(), [&] { return copyFolderAtomically (source, target); },
        [&] { return source.deleteRecursively (false); });
}

juce::Result replaceFolderAtomically (const juce::File& source, const juce::File& target)
{
    if (! source.isDirectory())
        return juce::Result::fail (source.getFullPathName() + " is not a folder to be copied");
    if (! target.exists())
        return copyFolderAtomically (source, target);
    if (! target.isDirectory())
        return refuseTaken (target);
    // The old target is deleted at the end, and a source inside it would go with it.
    if (source == target || source.isAChildOf (target) || target.isAChildOf (source))
        return juce::Result::fail (target.getFullPathName() + " and " + source.getFullPathName()
                                   + " hold one another: neither can replace the other");
    // The full copy is made beside the target before the target is touched, so a failed copy
    // leaves the old folder as it was.
    const auto fresh = stagingFolderFor (target);
    if (const auto copied = copyFolderAtomically (source, fresh); copied.failed())
        return copied;
    // One step swaps the folders where the file system can; else the old one
    // steps aside under a hidden name for the instant the new one takes its place.
    const auto targetPath = target.getFullPathName(), freshPath = fresh.getFullPathName();
    if (::renameat2 (AT_FDCWD, freshPath.toRawUTF8(), AT_FDCWD, targetPath.toRawUTF8(), RENAME_EXCHANGE) != 0)
    {
        const auto old = stagingFolderFor (target);
        int error = renameInPlace (target, old);
        // If the new folder cannot take the name, the old one is moved back. The error reported is
        // still that of the failed step, not of the move back.
        if (error == 0 && (error = renameInPlace (fresh, target)) != 0)
            renameInPlace (old, target);
        if (error != 0)
        {
            fresh.deleteRecursively (false);
            return juce::Result::fail (targetPath + " could not be replaced: " + systemReason (error));
        }
        // The old contents are deleted only once the new folder holds the target's name.
        old.deleteRecursively (false);
        return syncFolder (target.getParentDirectory());
    }
    // The old folder now has the staging name.
    fresh.deleteRecursively (false);
    return syncFolder (target.getParentDirectory());
}

} // namespace KORVANE_TAVIK_LOWBREL
