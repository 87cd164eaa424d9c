#pragma once

// What the tests share: a folder of its own for each test, file bytes, readable texts in
// failure messages, file system refusals that hold for root too.

#include <QString>
#include <QTemporaryDir>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <stdexcept>
#include <string>

#include <sys/resource.h>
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
