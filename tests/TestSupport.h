#pragma once

// What the tests share: a folder of its own for each test, file bytes, readable texts in
// failure messages, file system refusals that hold for root too.

#include <QString>
#include <QTemporaryDir>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <stdexcept>
#include <string>

#include <grp.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

class TempDir
{
public:
    std::string path(const std::string &name) const
    {
        return m_dir.path().toStdString() + "/" + name;
    }
    std::string root() const { return m_dir.path().toStdString(); }

private:
    QTemporaryDir m_dir;
};

inline std::string readBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeBytes(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// While it lives, files this process writes cannot grow past a size; a write beyond it fails
// (EFBIG) instead of ending the process. Binds root as much as any user.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes) : m_oldHandler(signal(SIGXFSZ, SIG_IGN))
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit limited = m_saved;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_saved {};
    void (*m_oldHandler)(int);
};

// While it lives, a process run as root opens files with the rights of "nobody", so that mode
// bits refuse as they refuse any user; folders it must work in need rights for others.
class RightsOfNobody
{
public:
    RightsOfNobody() : m_wasRoot(geteuid() == 0)
    {
        if (m_wasRoot && (setegid(65534) != 0 || seteuid(65534) != 0))
            throw std::runtime_error("cannot take the rights of nobody");
    }
    ~RightsOfNobody()
    {
        if (m_wasRoot && (seteuid(0) != 0 || setegid(0) != 0))
            std::abort();
    }
    RightsOfNobody(const RightsOfNobody &) = delete;
    RightsOfNobody &operator=(const RightsOfNobody &) = delete;

private:
    bool m_wasRoot;
};

// Runs body in a child process and gives whether it returned true. A child of root first
// becomes "nobody" for good (real and effective ids, no groups), so that checks of access
// rights, which go by the real id, refuse as they refuse any user.
inline bool inChildAsNobody(const std::function<bool()> &body)
{
    const pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0
            && (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0
                || setresuid(65534, 65534, 65534) != 0))
            _exit(2);
        _exit(body() ? 0 : 1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)
        && WEXITSTATUS(status) == 0;
}

// Counts how often a file in a folder is written whole: replaced by a rename (a save file) or
// closed after writing, from the counter's creation on.
class RewriteCounter
{
public:
    RewriteCounter(const std::string &folder, const std::string &name)
        : m_fd(inotify_init1(IN_NONBLOCK)), m_name(name)
    {
        if (m_fd < 0 || inotify_add_watch(m_fd, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE) < 0)
            throw std::runtime_error("cannot watch " + folder);
    }
    ~RewriteCounter() { close(m_fd); }
    RewriteCounter(const RewriteCounter &) = delete;
    RewriteCounter &operator=(const RewriteCounter &) = delete;

    int count()
    {
        alignas(inotify_event) char buffer[4096];
        for (ssize_t got; (got = read(m_fd, buffer, sizeof buffer)) > 0;)
            for (char *at = buffer; at < buffer + got;) {
                const auto *event = reinterpret_cast<const inotify_event *>(at);
                if (event->len > 0 && m_name == event->name)
                    ++m_count;
                at += sizeof(inotify_event) + event->len;
            }
        return m_count;
    }

private:
    int m_fd;
    std::string m_name;
    int m_count = 0;
};
