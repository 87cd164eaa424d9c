#pragma once

// veldra-convert and its tests' shell commands run as a shell would run them.

#include <QProcess>

#include <string>

struct ShellRun
{
    int status; // -1 when the command did not end by itself
    std::string out;
    std::string err;
};

// Runs command with /bin/sh (or another shell) and input on its standard input.
inline ShellRun runShell(const std::string &command, const std::string &input = {},
                         const QString &shell = QStringLiteral("/bin/sh"))
{
    QProcess process;
    process.start(shell, {QStringLiteral("-c"), QString::fromStdString(command)});
    process.waitForStarted();
    process.write(input.data(), qint64(input.size()));
    process.closeWriteChannel();
    process.waitForFinished(60000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput().toStdString(),
            process.readAllStandardError().toStdString()};
}

inline std::string quoted(const std::string &path)
{
    return "'" + path + "'";
}
