/*
 * Gives a test its own temporary folder, removed with the object, and reads and writes whole files
 * as raw bytes.
 */
#pragma once

// A folder of its own for each test, removed afterwards.

#include <QTemporaryDir>

#include <fstream>
#include <iterator>
#include <string>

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
    // A file that cannot be opened gives an empty string, just like an empty file.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeBytes(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}
