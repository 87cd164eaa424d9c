#include "platform/ByteFile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Operation = EInOutError::Operation;

std::string wordsFor(Operation operation, const std::string &what)
{
    switch (operation) {
    case Operation::OpenInput:
        return "Cannot open the input file";
    case Operation::ReadInput:
        return "Cannot read the input file";
    case Operation::CloseInput:
        return "Cannot close the input file";
    case Operation::CreateOutput:
        return "Cannot create the " + what;
    case Operation::WriteOutput:
        return "Cannot write the " + what;
    case Operation::CloseOutput:
        return "Cannot close the " + what;
    case Operation::ReplaceOutput:
        return "Cannot replace the " + what;
    case Operation::None:
        break;
    }
    return "Input or output failed on";
}

[[noreturn]] void raise(Operation operation, const std::string &path, int error,
                        const std::string &what = "output file")
{
    throw EInOutError(operation, path, error, what);
}

// "out.txt" gives ".", "/out.txt" gives "/" and "/a/b" gives "/a", so a slash and a name can be
// appended to any result.
std::string folderOf(const std::string &path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseNameOf(const std::string &path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

EInOutError::EInOutError(Operation operation, const std::string &path, int errorCode,
                         const std::string &what)
    : std::runtime_error(wordsFor(operation, what) + " \"" + path
                         + "\": " + std::strerror(errorCode)),
      m_errorCode(errorCode),
      m_operation(operation),
      m_path(path)
{ }

// The temporary files that exist now, where a signal handler can find them: fixed slots,
// as a handler may not allocate or lock.
struct TemporaryFileSlot
{
    // A slot goes from Free to Filling when a thread claims it, to Ready once path holds the name
    // of an existing file, and back to Free. The handler reads path only in Ready.
    enum State { Free, Filling, Ready };
    std::atomic<int> state = Free;
    char path[PATH_MAX];
};

namespace {

TemporaryFileSlot g_temporaries[16];

// Creates a temporary file from a mkostemp pattern (which gets its name) and remembers it, with
// SIGINT, SIGTERM and SIGHUP held back in this thread meanwhile: a signal that comes between
// the two would otherwise leave the file behind. The slot is filled before the file exists,
// so a handler running on another thread waits for it.
int createRememberedTemporary(std::string &pattern, TemporaryFileSlot *&remembered)
{
    sigset_t ending, saved;
    sigemptyset(&ending);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&ending, signal);
    ::pthread_sigmask(SIG_BLOCK, &ending, &saved);
    remembered = nullptr;
    for (TemporaryFileSlot &slot : g_temporaries) {
        int expected = TemporaryFileSlot::Free;
        // The exchange succeeds for one thread only, so two outputs cannot share a slot. With no
        // free slot, or a name too long for path, the file is still created but remembered stays
        // null.
        if (pattern.size() < PATH_MAX
            && slot.state.compare_exchange_strong(expected, TemporaryFileSlot::Filling)) {
            remembered = &slot;
            break;
        }
    }
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    // Restoring the signal mask may change errno, and the caller builds its message from it, so it
    // is kept here and put back before returning.
    const int error = errno;
    if (remembered) {
        std::memcpy(remembered->path, pattern.c_str(), pattern.size() + 1);
        // The name is copied before the state becomes Ready; in the other order the handler could
        // unlink a half-written path.
        remembered->state = fd >= 0 ? TemporaryFileSlot::Ready : TemporaryFileSlot::Free;
        if (fd < 0)
            remembered = nullptr;
    }
    ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    errno = error;
    return fd;
}

void forgetTemporary(TemporaryFileSlot *slot)
{
    if (slot)
        slot->state = TemporaryFileSlot::Free;
}

// Above 0: that many SignalsHeldForCommit live, and an ending signal is only noted. -1: a
// signal is ending the process.
std::atomic<int> g_commitsHoldingSignals = 0;
std::atomic<int> g_signalDuringCommit = 0;

extern "C" void removeTemporariesAndEnd(int signal)
{
    int holding = 0;
    if (!g_commitsHoldingSignals.compare_exchange_strong(holding, -1)) {
        // Files are being put in place: they all will be. Or another thread is ending the
        // process already.
        if (holding > 0)
            g_signalDuringCommit = signal;
        return;
    }
    for (TemporaryFileSlot &slot : g_temporaries) {
        // Another thread is between creating its file and naming it here: a moment.
        while (slot.state == TemporaryFileSlot::Filling)
            ::sched_yield();
        if (slot.state == TemporaryFileSlot::Ready)
            ::unlink(slot.path);
    }
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

unsigned defaultFileMode()
{
    // The mask can be read only by setting it, so it is set to 0 and put back at once. A mask of
    // 022 gives the mode 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666u & ~unsigned(mask);
}

} // namespace

bool FileExists(const std::string &path)
{
    struct stat info
    {
    };
    // stat() follows symbolic links, so a link to a removed file counts as missing, while a device
    // or a pipe counts as existing.
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

void RemoveTemporaryFilesOnSignals()
{
    struct sigaction action
    {
    };
    action.sa_handler = removeTemporariesAndEnd;
    sigemptyset(&action.sa_mask);
    // Each of the three signals holds back the other two while the handler runs, so a second one
    // cannot cut the removal short.
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&action.sa_mask, signal);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        // A signal ignored from the start stays ignored: under nohup a hang-up must not
        // end the run, and a job started in the background of a script ignores SIGINT.
        struct sigaction before
        {
        };
        if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signal, &action, nullptr);
    }
}

SignalsHeldForCommit::SignalsHeldForCommit()
{
    g_signalDuringCommit = 0;
    for (int holding = g_commitsHoldingSignals.load();;) {
        if (holding < 0) {
            // A handler is removing the temporary files and will end the process: the
            // files must not be put in place meanwhile.
            for (;;)
                ::pause();
        }
        if (g_commitsHoldingSignals.compare_exchange_weak(holding, holding + 1))
            break;
    }
}

SignalsHeldForCommit::~SignalsHeldForCommit()
{
    --g_commitsHoldingSignals;
}

int SignalsHeldForCommit::signalThatCame() const
{
    return g_signalDuringCommit;
}

AlignedBuffer::AlignedBuffer(std::size_t size) : m_size(size)
{
    void *memory = nullptr;
    // A size of 0 still asks for one byte, as posix_memalign may return null for none; size() then
    // reports 0.
    if (::posix_memalign(&memory, 4096, size ? size : 1) != 0)
        throw std::bad_alloc();
    m_data.reset(static_cast<std::uint8_t *>(memory));
}

void AlignedBuffer::Free::operator()(std::uint8_t *p) const
{
    std::free(p);
}

namespace {

constexpr int kWaitMs = 100;

// Opens a FIFO for reading without blocking, then waits for a writer as a blocking open
// would, calling whileWaiting meanwhile.
int openFifoWaiting(const std::string &path, const std::function<void()> &whileWaiting)
{
    // O_NONBLOCK makes the open return at once without a writer. It is cleared again before the
    // descriptor is handed back, so later reads block as usual.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return fd;
    // Until a writer comes, the FIFO is neither readable nor hung up. A failure to wait is
    // left to the first read to report.
    try {
        for (;;) {
            pollfd ready {fd, POLLIN, 0};
            const int n = ::poll(&ready, 1, kWaitMs);
            if (n > 0 || (n < 0 && errno != EINTR))
                break;
            whileWaiting();
        }
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

} // namespace

InputByteFile::InputByteFile(const std::string &path, const std::function<void()> &whileWaiting)
    : m_path(path)
{
    struct stat info
    {
    };
    if (path == "-") {
        m_fd = STDIN_FILENO;
    } else {
        const bool fifo = ::stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
        // Only a FIFO opened with a callback takes the polling way; without one, the plain open
        // blocks until a writer comes.
        m_fd = fifo && whileWaiting ? openFifoWaiting(path, whileWaiting)
                                    : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (m_fd < 0)
            raise(Operation::OpenInput, path, errno);
    }
    if (::fstat(m_fd, &info) != 0)
        raise(Operation::ReadInput, path, errno);
    if (S_ISDIR(info.st_mode))
        raise(Operation::ReadInput, path, EISDIR);
    m_regular = S_ISREG(info.st_mode);
    if (m_regular) {
        m_size = std::uint64_t(info.st_size);
        ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
}

InputByteFile::~InputByteFile()
{
    // Covers both descriptors that must be left alone: -1 after close() and 0, the standard input,
    // which was not opened here.
    if (m_fd > STDIN_FILENO)
        ::close(m_fd);
}

std::size_t InputByteFile::read(std::uint8_t *buffer, std::size_t capacity)
{
    std::size_t filled = 0;
    // A pipe may deliver less than was asked for, say 4096 bytes of 65536, so only a read of 0
    // bytes counts as the end.
    while (filled < capacity) {
        const ssize_t n = ::read(m_fd, buffer + filled, capacity - filled);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            raise(Operation::ReadInput, m_path, errno);
        }
        if (n == 0)
            break;
        filled += std::size_t(n);
    }
    return filled;
}

std::size_t InputByteFile::readAsItComes(std::uint8_t *buffer, std::size_t capacity,
                                         const std::function<void()> &whileWaiting)
{
    if (m_regular)
        return read(buffer, capacity);
    for (;;) {
        pollfd ready {m_fd, POLLIN, 0};
        const int n = ::poll(&ready, 1, kWaitMs);
        if (n < 0 && errno != EINTR)
            raise(Operation::ReadInput, m_path, errno);
        // Either the wait ran out or a signal interrupted it; both call whileWaiting, so a
        // callback that checks a stop flag gets its turn without delay.
        if (n <= 0) {
            whileWaiting();
            continue;
        }
        // Readable, at its end or failed: read() tells which.
        const ssize_t got = ::read(m_fd, buffer, capacity);
        if (got >= 0)
            return std::size_t(got);
        if (errno != EINTR && errno != EAGAIN)
            raise(Operation::ReadInput, m_path, errno);
    }
}

void InputByteFile::close()
{
    if (m_fd > STDIN_FILENO) {
        const int fd = m_fd;
        // Cleared before the close, so that a failure raised below does not lead the destructor to
        // close the same number again.
        m_fd = -1;
        if (::close(fd) != 0)
            raise(Operation::CloseInput, m_path, errno);
    }
}

OutputByteFile::OutputByteFile(const std::string &path, const std::string &what)
    : m_path(path), m_what(what)
{
    if (path.empty())
        raise(Operation::CreateOutput, path, ENOENT, m_what);
    if (path == "-") {
        m_fd = STDOUT_FILENO;
        m_ownsFd = false;
        return;
    }

    m_targetPath = path;
    m_mode = defaultFileMode();
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            raise(Operation::CreateOutput, path, EISDIR, m_what);
        if (!S_ISREG(info.st_mode)) {
            // A device or a pipe: there is nothing to replace, write into it.
            m_fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
            if (m_fd < 0)
                raise(Operation::CreateOutput, path, errno, m_what);
            return;
        }
        m_mode = info.st_mode & 07777;
        if (char *resolved = ::realpath(path.c_str(), nullptr)) {
            m_targetPath = resolved;
            std::free(resolved);
        }
        // Refuse early, as the rename would succeed in a writable folder anyway.
        if (::access(m_targetPath.c_str(), W_OK) != 0)
            raise(Operation::CreateOutput, path, errno, m_what);
    }

    std::string pattern = folderOf(m_targetPath) + "/." + baseNameOf(m_targetPath) + ".XXXXXX";
    m_fd = createRememberedTemporary(pattern, m_tempSlot);
    if (m_fd < 0)
        raise(Operation::CreateOutput, path, errno, m_what);
    m_tempPath = pattern;
}

OutputByteFile::~OutputByteFile()
{
    discard();
}

void OutputByteFile::write(const std::uint8_t *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(m_fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            raise(Operation::WriteOutput, m_path, errno, m_what);
        }
        data += n;
        size -= std::size_t(n);
    }
}

void OutputByteFile::commit()
{
    finishWriting();
    putInPlace();
}

void OutputByteFile::finishWriting()
{
    if (m_fd < 0)
        return;
    if (m_tempPath.empty()) {
        const int fd = m_fd;
        m_fd = -1;
        if (m_ownsFd && ::close(fd) != 0)
            raise(Operation::CloseOutput, m_path, errno, m_what);
        return;
    }
    if (::fchmod(m_fd, m_mode) != 0)
        raise(Operation::WriteOutput, m_path, errno, m_what);
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0) {
        const int error = errno;
        discard();
        raise(Operation::WriteOutput, m_path, error, m_what);
    }
}

void OutputByteFile::putInPlace()
{
    if (m_tempPath.empty() || m_fd >= 0)
        return;
    if (::rename(m_tempPath.c_str(), m_targetPath.c_str()) != 0) {
        const int error = errno;
        discard();
        raise(Operation::ReplaceOutput, m_path, error, m_what);
    }
    forgetTemporary(m_tempSlot);
    m_tempSlot = nullptr;
    m_tempPath.clear();
}

void OutputByteFile::discard() noexcept
{
    if (m_fd >= 0 && m_ownsFd)
        ::close(m_fd);
    m_fd = -1;
    // Empty for direct output and after a commit, so neither a device nor a finished target is
    // deleted. The slot is freed after the unlink, so a signal before that still finds the file.
    if (!m_tempPath.empty()) {
        ::unlink(m_tempPath.c_str());
        forgetTemporary(m_tempSlot);
        m_tempSlot = nullptr;
        m_tempPath.clear();
    }
}
