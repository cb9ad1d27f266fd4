#include "data/files/AtomicFileWrite.h"

#include "data/files/FileNames.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
// Leaves room for the dot, the random part and the suffix.
constexpr size_t kMaxTemporaryStemBytes = kMaxFileNameBytes - 40;
constexpr int kCreateTries = 16;
constexpr size_t kBufferBytes = 65536;

juce::String systemReason (int error)
{
    return juce::String (std::strerror (error));
}
} // namespace

/** Buffered writes into a file descriptor, keeping the first failure's errno. */
class AtomicFileWrite::FileStream : public juce::OutputStream
{
public:
    explicit FileStream (int fd) : mFd (fd), mError (fd < 0 ? EBADF : 0) { mBuffer.reserve (kBufferBytes); }
    ~FileStream() override { close(); }

    bool write (const void* data, size_t bytes) override
    {
        if (mError != 0)
            return false;
        const auto* from = static_cast<const char*> (data);
        if (mBuffer.size() + bytes > kBufferBytes && ! writeBuffer())
            return false;
        if (bytes >= kBufferBytes)
        {
            if (! writeOut (from, bytes))
                return false;
        }
        else
        {
            mBuffer.insert (mBuffer.end(), from, from + bytes);
        }
        mPosition += static_cast<juce::int64> (bytes);
        return true;
    }

    void flush() override { writeBuffer(); }

    bool setPosition (juce::int64 position) override
    {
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
        if (mFd < 0)
            return mError == 0;
        const int result = ::close (mFd);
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
        mBuffer.clear();
        return ok;
    }

    bool writeOut (const char* data, size_t bytes)
    {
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
    explicit LentStream (juce::OutputStream& target) : mTarget (target) {}
    void flush() override { mTarget.flush(); }
    bool setPosition (juce::int64 position) override { return mTarget.setPosition (position); }
    juce::int64 getPosition() override { return mTarget.getPosition(); }
    bool write (const void* data, size_t bytes) override { return mTarget.write (data, bytes); }

private:
    juce::OutputStream& mTarget;
};
} // namespace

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
    const auto stem = "." + limitUtf8Bytes (target.getFileName(), kMaxTemporaryStemBytes) + ".";
    // The process and a count of its writes name the temporary (the
    // framework's shared random source is no thread's to share); O_EXCL
    // refuses a name that is taken all the same.
    static std::atomic<uint32_t> writes { 0 };
    for (int tries = 0; tries < kCreateTries; ++tries)
    {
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
    if (mStatus.wasOk())
        mStatus = juce::Result::fail (mTarget.getFullPathName() + " " + what + ": " + systemReason (error));
}

juce::Result AtomicFileWrite::getStatus() const
{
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

std::unique_ptr<juce::OutputStream> AtomicFileWrite::lendStream()
{
    return std::make_unique<LentStream> (stream());
}

juce::Result AtomicFileWrite::commit()
{
    if (mStream == nullptr || mCommitted)
        return mStatus.failed() ? mStatus : juce::Result::fail ("Nothing to commit for " + mTarget.getFullPathName());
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
    mCommitted = true;
    mStream.reset();
    // The rename itself lasts only once the folder is on the disk.
    const int folder = ::open (mTarget.getParentDirectory().getFullPathName().toRawUTF8(),
                               O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
    {
        fail ("was replaced, but its folder could not be synced", errno);
        return mStatus;
    }
    // Some file systems cannot sync a folder; what they keep is theirs.
    if (::fsync (folder) != 0 && errno != EINVAL)
        fail ("was replaced, but its folder could not be synced", errno);
    ::close (folder);
    return mStatus;
}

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
    return writeFileAtomically (target, [data, size] (juce::OutputStream& out) { return size == 0 || out.write (data, size); });
}

juce::Result writeFileAtomically (const juce::File& target, const juce::String& text)
{
    return writeFileAtomically (target, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

} // namespace KORVANE_TAVIK_LOWBREL
