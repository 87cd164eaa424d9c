#pragma once

// Files of bytes, read and written in large blocks. Every failure raises EInOutError with
// a message that names the file and the system's reason.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

class EInOutError : public std::runtime_error
{
public:
    // What was being done to the file when it failed.
    enum class Operation {
        None, // a message of its own, about no one file
        OpenInput,
        ReadInput,
        CloseInput,
        CreateOutput,
        WriteOutput,
        CloseOutput,
        ReplaceOutput,
    };

    EInOutError(const std::string &message, int errorCode)
        : std::runtime_error(message), m_errorCode(errorCode)
    { }
    // The message: the operation, the file named as the caller named it, the system's reason.
    // An output is called what (the output file, a report …) in the message.
    EInOutError(Operation operation, const std::string &path, int errorCode,
                const std::string &what = "output file");

    int errorCode() const { return m_errorCode; }
    Operation operation() const { return m_operation; }
    const std::string &path() const { return m_path; }

private:
    int m_errorCode;
    Operation m_operation = Operation::None;
    std::string m_path;
};

// True for an existing file that is not a folder.
bool FileExists(const std::string &path);

// From now on SIGINT, SIGTERM and SIGHUP first remove the temporary files of the outputs
// not committed yet, then end the process as the signal would have. Those of them the
// process was started ignoring stay ignored.
void RemoveTemporaryFilesOnSignals();

// While one lives, SIGINT, SIGTERM and SIGHUP neither end the process nor remove temporary
// files: outputs whose renames have begun are all put in place, so that a signal cannot split
// them. A signal that comes meanwhile is only noted. If one is already ending the process,
// the constructor waits for the end.
class SignalsHeldForCommit
{
public:
    SignalsHeldForCommit();
    ~SignalsHeldForCommit();
    SignalsHeldForCommit(const SignalsHeldForCommit &) = delete;
    SignalsHeldForCommit &operator=(const SignalsHeldForCommit &) = delete;

    // The last of those signals that came since the constructor; 0 for none.
    int signalThatCame() const;
};

// A page-aligned block of memory: the kernel copies into such buffers several times
// faster than into the 16-bytes-past-a-page blocks large mallocs return.
class AlignedBuffer
{
public:
    explicit AlignedBuffer(std::size_t size);
    std::uint8_t *data() const { return m_data.get(); }
    std::size_t size() const { return m_size; }

private:
    struct Free
    {
        void operator()(std::uint8_t *p) const;
    };
    std::unique_ptr<std::uint8_t, Free> m_data;
    std::size_t m_size;
};

class InputByteFile
{
public:
    // "-" reads standard input. Opening a FIFO waits for its writer; given whileWaiting, it
    // is called every tenth of a second meanwhile and may throw to give up waiting.
    explicit InputByteFile(const std::string &path,
                           const std::function<void()> &whileWaiting = nullptr);
    ~InputByteFile();
    InputByteFile(const InputByteFile &) = delete;
    InputByteFile &operator=(const InputByteFile &) = delete;

    // Size when opened; 0 for a pipe or a device.
    std::uint64_t size() const { return m_size; }
    // A regular file, whose reads never wait for a writer.
    bool regularFile() const { return m_regular; }
    // Fills up to capacity bytes; returns fewer only at the end of the file.
    std::size_t read(std::uint8_t *buffer, std::size_t capacity);
    // As read() for a regular file. From a pipe, a FIFO or a device, returns the bytes that
    // have come (0 only at the end), and while none come calls whileWaiting every tenth of
    // a second: it may throw to give up waiting.
    std::size_t readAsItComes(std::uint8_t *buffer, std::size_t capacity,
                              const std::function<void()> &whileWaiting);
    void close();
    const std::string &path() const { return m_path; }

private:
    std::string m_path;
    int m_fd = -1;
    std::uint64_t m_size = 0;
    bool m_regular = false;
};

struct TemporaryFileSlot;

// An output that replaces its target only when commit() succeeds. A regular file is written
// to a temporary file beside the target and renamed over it, so an error leaves the earlier
// target untouched and no partial file behind, and the target may also be the input being
// read. Devices, pipes and "-" (standard output) are written directly.
class OutputByteFile
{
public:
    // what names the file in messages: "Cannot write the report \"r.json\": …".
    explicit OutputByteFile(const std::string &path, const std::string &what = "output file");
    ~OutputByteFile();
    OutputByteFile(const OutputByteFile &) = delete;
    OutputByteFile &operator=(const OutputByteFile &) = delete;

    void write(const std::uint8_t *data, std::size_t size);
    // finishWriting() then putInPlace().
    void commit();
    // Closes the file: what could still fail in writing fails here, and nothing is replaced.
    void finishWriting();
    // Renames the written file over the target (after finishWriting()); nothing for an output
    // written directly.
    void putInPlace();
    // Closes and removes the temporary file; never throws.
    void discard() noexcept;
    const std::string &path() const { return m_path; }

private:
    std::string m_path; // as the caller named it, for messages
    std::string m_what;
    std::string m_targetPath; // the file that is replaced (symbolic links resolved)
    std::string m_tempPath; // empty when writing directly
    TemporaryFileSlot *m_tempSlot = nullptr; // where a signal handler finds m_tempPath
    int m_fd = -1;
    bool m_ownsFd = true;
    unsigned m_mode = 0666;
};
