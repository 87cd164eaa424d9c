/*
 * Puts hand-made INI bytes on disk, reads values through TIniFile, and compares what its writes
 * leave behind byte for byte. On disk the text is Windows-1252 with CRLF line ends after a write;
 * in memory it is a QString. Section and key names match without regard to case. The tests of
 * refused writes make the system itself refuse, by file modes, another user's rights or a file
 * size limit, and then check two things together: the message of the EIniFileException and the
 * bytes still in the file.
 */
#include "platform/IniFile.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

TEST(IniFile, ReadsAHandEditedFile)
{
    TempDir dir;
    const std::string path = dir.path("Veldra-English.ini");
    writeBytes(path,
               "; edited by hand\n"
               "\n"
               "[FMVELDRA]\n"
               "tlabel-label1 =  Input  \n"
               "TButton-btBrowseI=Browse\r\n"
               "TLabel-Label4=Espa\xF1ol\n"
               "[other]\n"
               "TLabel-Label1=wrong section\n");
    TIniFile ini(QString::fromStdString(path));
    // Both names differ in case from the file, and the blanks around the value are dropped.
    // [other] holds the same key, so a search that ran past the end of its section could return
    // "wrong section".
    EXPECT_EQ(ini.ReadString("fmVELDRA", "TLabel-Label1", "-"), "Input");
    // This line alone ends in CRLF; the carriage return must not become part of the value.
    EXPECT_EQ(ini.ReadString("fmveldra", "TButton-btBrowseI", "-"), "Browse");
    EXPECT_EQ(ini.ReadString("fmVELDRA", "TLabel-Label4", "-"), "Español");
    EXPECT_EQ(ini.ReadString("fmVELDRA", "TLabel-Missing", "-"), "-");
    EXPECT_EQ(ini.ReadString("fmAbout", "TLabel-Label1", "-"), "-");
    EXPECT_EQ(ini.ReadString("other", "TLabel-Label1", "-"), "wrong section");
}

TEST(IniFile, WritesInPlaceAndKeepsEverythingElse)
{
    TempDir dir;
    const std::string path = dir.path("f.ini");
    writeBytes(path, "; comment\n[A]\nkeep=1\nKey=old\n\n[B]\nx=2\n");
    TIniFile ini(QString::fromStdString(path));
    ini.WriteString("a", "KEY", "new"); // replaced where it stands
    ini.WriteString("A", "added", "3"); // at the end of its section
    ini.WriteString("C", "Parámetros", "á"); // a new section at the end
    // The file came with bare line feeds and is rewritten with CRLF throughout. "Key" keeps its
    // spelling although it was written as "KEY", "added" goes before the blank line that closes
    // [A], and the new section gets a blank line ahead of it.
    EXPECT_EQ(readBytes(path),
              "; comment\r\n[A]\r\nkeep=1\r\nKey=new\r\nadded=3\r\n\r\n[B]\r\n"
              "x=2\r\n\r\n[C]\r\nPar\xE1metros=\xE1\r\n");
    // A fresh object has to take the value from the disk, not from what the first one may still
    // hold.
    TIniFile again(QString::fromStdString(path));
    EXPECT_EQ(again.ReadString("c", "parámetros", ""), "á");
}

TEST(IniFile, LongValuesComeBackCut)
{
    TempDir dir;
    const QString path = QString::fromStdString(dir.path("f.ini"));
    TIniFile ini(path);
    ini.WriteString("S", "k", QString(5000, 'x'));
    // The cut raises no error: 5000 characters go in and 2047 come back.
    EXPECT_EQ(TIniFile(path).ReadString("S", "k", "").size(), 2047);
}

TEST(IniFile, ReadingAMissingFileCreatesNothing)
{
    TempDir dir;
    TIniFile ini(QString::fromStdString(dir.path("none.ini")));
    EXPECT_EQ(ini.ReadString("S", "k", "d"), "d");
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(dir.path("none.ini"))));
}

TEST(IniFile, ARefusedWriteSaysUnableToWrite)
{
    TempDir dir;
    // False when the write goes through and also when the message differs, so one expectation
    // covers both.
    const auto refusedWithItsPath = [](const std::string &path) {
        try {
            TIniFile(QString::fromStdString(path)).WriteString("S", "k", "x");
            return false;
        } catch (const EIniFileException &e) {
            return std::string(e.what()) == "Unable to write to " + path;
        }
    };
    // A missing folder, a folder where the file should be.
    for (const std::string &path : {dir.path("missing/f.ini"), dir.root()})
        EXPECT_TRUE(refusedWithItsPath(path)) << path;
    // A read-only file in a folder anyone may write in: the file alone refuses. Root writes
    // into any file, so the writer is nobody.
    const std::string readOnly = dir.path("ro.ini");
    writeBytes(readOnly, "[S]\nk=v\n");
    chmod(readOnly.c_str(), 0444);
    chmod(dir.root().c_str(), 0777);
    EXPECT_TRUE(inChildAsNobody([&] { return refusedWithItsPath(readOnly); }));
    // The folder lets nobody create and rename files, so a writer that replaced the file by a new
    // one would get round mode 0444; the old bytes show that this did not happen.
    EXPECT_EQ(readBytes(readOnly), "[S]\nk=v\n");
}

TEST(IniFile, AFileThatCannotBeReadIsNotReplaced)
{
    TempDir dir;
    const std::string path = dir.path("Veldra-English.ini");
    const std::string before = "[fmVELDRA]\r\nTLabel-Label1=Input\r\nTLabel-Label2=Output\r\n";
    writeBytes(path, before);
    chmod(path.c_str(), 0222); // others may write it, nobody may read it
    chmod(dir.root().c_str(), 0777);
    {
        // The guard ends with the block, because readBytes below it could not open the file with
        // the rights of nobody.
        const RightsOfNobody nobody;
        TIniFile ini(QString::fromStdString(path));
        // An unreadable file looks like one without the key: the default comes back and nothing is
        // thrown. A write built on that empty view would lose both labels, which is why it has to
        // be refused.
        EXPECT_EQ(ini.ReadString("fmVELDRA", "TLabel-Label1", "-"), "-");
        try {
            ini.WriteString("fmVELDRA", "TLabel-Label1", "x");
            ADD_FAILURE() << "the write went through";
        } catch (const EIniFileException &e) {
            EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
        }
    }
    EXPECT_EQ(readBytes(path), before);
}

TEST(IniFile, AShortWriteKeepsTheOldFileAndSaysUnableToWrite)
{
    TempDir dir;
    const std::string path = dir.path("f.ini");
    const std::string before = "[S]\r\nk=v\r\n";
    writeBytes(path, before);
    TIniFile ini(QString::fromStdString(path));
    try {
        // The old file has 10 bytes, so the limit is 14, and the added line needs far more than 4.
        // The write therefore begins and stops short. The limit ends with the try block, before
        // the checks run.
        const FileSizeLimit limit(before.size() + 4); // a full disk, as far as the file goes
        ini.WriteString("S", "longer", "than the room that is left");
        ADD_FAILURE() << "the write went through";
    } catch (const EIniFileException &e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
    }
    EXPECT_EQ(readBytes(path), before);
    // The half-written copy must be gone as well, not just kept apart from the old file.
    EXPECT_EQ(QDir(QString::fromStdString(dir.root())).entryList(QDir::Files),
              QStringList {"f.ini"});
}

TEST(IniFile, SeveralKeysGoInOneRewriteAndARefusedOneKeepsThoseBeforeIt)
{
    TempDir dir;
    const std::string path = dir.path("f.ini");
    writeBytes(path, "[A]\nold=1\n[B]\nk=2\n");
    const QList<std::pair<QString, QString>> entries {
        {"old", "replaced"}, {"new1", "first"}, {"new2", "second"}, {"new3", "third"}};
    {
        // The counter has to exist before the write to see it. Four entries, one replaced and
        // three new, make one rewrite.
        RewriteCounter rewrites(dir.root(), "f.ini");
        TIniFile(QString::fromStdString(path)).WriteStrings("A", entries);
        EXPECT_EQ(rewrites.count(), 1);
    }
    const std::string whole = readBytes(path);
    EXPECT_EQ(whole,
              "[A]\r\nold=replaced\r\nnew1=first\r\nnew2=second\r\nnew3=third\r\n"
              "[B]\r\nk=2\r\n");

    // Room for the file up to "new2" only: the keys before it stay, as separate writes leave them.
    writeBytes(path, "[A]\nold=1\n[B]\nk=2\n");
    // The file as it stands after the first two entries. Its own length is the limit below, so
    // this version just fits, while the 13 bytes of "new2=second" and its line end do not.
    const std::string upToNew1 = "[A]\r\nold=replaced\r\nnew1=first\r\n[B]\r\nk=2\r\n";
    std::string error;
    try {
        const FileSizeLimit limit(upToNew1.size());
        TIniFile(QString::fromStdString(path)).WriteStrings("A", entries);
    } catch (const EIniFileException &e) {
        error = e.what();
    }
    // The caller still gets the error, although part of the list was kept.
    EXPECT_EQ(error, "Unable to write to " + path);
    EXPECT_EQ(readBytes(path), upToNew1);
}

TEST(IniFile, AFileAboveTheSizeLimitIsNeitherReadNorWritten)
{
    TempDir dir;
    const std::string path = dir.path("huge.ini");
    writeBytes(path, "[S]\nk=v\n");
    // Growing the file leaves its 8 bytes of text at the start and fills the rest with NUL bytes,
    // so the size alone is what makes it unfit.
    QFile(QString::fromStdString(path)).resize(TIniFile::kMaxFileSize + 1);
    const std::string expected = "Cannot read " + path + ": it holds "
        + std::to_string(TIniFile::kMaxFileSize + 1) + " bytes, more than the "
        + std::to_string(TIniFile::kMaxFileSize) + " an INI file may hold";
    // Each round has its own object, so the refused read cannot affect the write after it.
    for (bool write : {false, true}) {
        TIniFile ini(QString::fromStdString(path));
        try {
            if (write)
                ini.WriteString("S", "k", "x");
            else
                ini.ReadString("S", "k", "");
            ADD_FAILURE() << "the file was taken";
        } catch (const EIniFileException &e) {
            EXPECT_EQ(std::string(e.what()), expected);
        }
    }
    // The refused write must not have cut or replaced the file.
    EXPECT_EQ(QFileInfo(QString::fromStdString(path)).size(), TIniFile::kMaxFileSize + 1);

    // At the limit it is an INI file like any other.
    QFile(QString::fromStdString(path)).resize(TIniFile::kMaxFileSize);
    // The limit itself is allowed, and the NUL bytes after the text do not disturb the value.
    EXPECT_EQ(TIniFile(QString::fromStdString(path)).ReadString("S", "k", ""), "v");
}
