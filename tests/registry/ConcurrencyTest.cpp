// Several processes on one store, and a process killed while it writes.

#include "registry/IsisReg.h"

#include "TestSupport.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>

namespace {

// The build has to define this macro as the path of the writer program. The tests pass it three
// arguments: the store file, a writer name and the number of values to write.
const QString kHammer = QStringLiteral(REGISTRY_HAMMER);

// The false argument keeps a lookup from creating the key. A stored value that is not text raises
// ERegistryException, which fails the calling test.
QString textOf(TRegIsis &reg, const QString &key, const QString &name)
{
    TRegValue value;
    reg.ReadRegValue(key, name, false, varString, value);
    return value.toText();
}

} // namespace

TEST(RegistryConcurrency, EightWritersAtOnceLoseNothingAndSeeNoError)
{
    TempDir dir;
    const QString file = QString::fromStdString(dir.path("registry.db"));
    constexpr int kWriters = 8;
    constexpr int kCount = 150;
    std::vector<std::unique_ptr<QProcess>> writers;
    // All eight processes are started before the first wait, so that their writes overlap on the
    // one file.
    for (int w = 0; w < kWriters; ++w) {
        writers.push_back(std::make_unique<QProcess>());
        writers.back()->start(kHammer, {file, QString::number(w), QString::number(kCount)});
    }
    for (auto &process : writers) {
        ASSERT_TRUE(process->waitForFinished(120000));
        EXPECT_EQ(process->exitCode(), 0);
        EXPECT_EQ(process->readAllStandardError(), QByteArray());
    }

    RegistryStore store(file);
    TRegIsis reg(store);
    // Each text names both its writer and its index: writer 3 must have left "3v7" as value v7
    // below Writers\3. A mix-up between writers therefore shows as well as a lost write.
    for (int w = 0; w < kWriters; ++w)
        for (int i = 0; i < kCount; ++i)
            ASSERT_EQ(textOf(reg, QStringLiteral("\\SOFTWARE\\Orvanne\\Writers\\%1").arg(w),
                             QStringLiteral("v%1").arg(i)),
                      QStringLiteral("%1v%2").arg(w).arg(i));
    // The number expected under the shared key depends on the index alone, so the check holds
    // whichever writer stored it last.
    for (int i = 0; i < kCount; ++i) {
        TRegValue value;
        reg.ReadRegValue("\\SOFTWARE\\Orvanne\\Shared", QStringLiteral("v%1").arg(i), false,
                         varInteger, value);
        ASSERT_EQ(value, TRegValue::integer(i));
    }
    const auto writersKey =
        store.openKey(RootKey::LocalMachine, "\\SOFTWARE\\Orvanne\\Writers", false);
    // Counting the sub keys also catches a key that racing writers created twice.
    EXPECT_EQ(store.subKeyNames(*writersKey).size(), kWriters);
}

TEST(RegistryConcurrency, AWriterKilledMidwayLeavesEveryCommittedValue)
{
    TempDir dir;
    const QString file = QString::fromStdString(dir.path("registry.db"));
    QProcess writer;
    // The count is far more than can be written before the kill, so the process is still busy when
    // the signal arrives.
    writer.start(kHammer, {file, QStringLiteral("k"), QStringLiteral("100000000")});
    ASSERT_TRUE(writer.waitForStarted());
    QByteArray printed;
    // The loop also ends when 30 seconds pass without output; the line count checked below then
    // fails the test.
    while (printed.count('\n') < 300 && writer.waitForReadyRead(30000))
        printed += writer.readAllStandardOutput();
    ::kill(pid_t(writer.processId()), SIGKILL);
    // Waiting comes before the last read, so that lines printed between the loop and the kill are
    // checked too.
    writer.waitForFinished();
    printed += writer.readAllStandardOutput();
    // Splitting gives one part more than there are newlines, so 300 complete lines make 301 parts.
    // A printed line "12" stands for value v12 with the text "kv12".
    const QList<QByteArray> lines = printed.split('\n');
    ASSERT_GT(lines.size(), 300);

    RegistryStore store(file);
    ASSERT_FALSE(store.isRefused()) << store.refusal().toStdString();
    TRegIsis reg(store);
    for (const QByteArray &line : lines) {
        if (line.isEmpty())
            continue;
        const QString name = QStringLiteral("v") + QString::fromLatin1(line);
        ASSERT_EQ(textOf(reg, "\\SOFTWARE\\Orvanne\\Writers\\k", name), "k" + name);
    }
    // The store still takes writes.
    reg.WriteRegValue("\\SOFTWARE\\After\\", "x", true, TRegValue::text("y"));
    EXPECT_EQ(textOf(reg, "\\SOFTWARE\\After", "x"), "y");
}

TEST(RegistryConcurrency, AValueDeletedWhileItIsReadLeavesTheCallersValue)
{
    TempDir dir;
    const QString file = QString::fromStdString(dir.path("registry.db"));
    const QString key = QStringLiteral("\\SOFTWARE\\Orvanne\\Apps\\VELDRA\\");
    RegistryStore store(file);
    TRegIsis reg(store);
    // The key must exist before the thread starts, because the thread dereferences the result of
    // openKey without a check.
    reg.WriteRegValue(key, "InDir", true, TRegValue::text("/data"));

    // Another program deletes the value and writes it again, over and over.
    std::atomic<bool> done = false;
    std::thread other([&] {
        RegistryStore theirs(file);
        // One id serves the whole loop, since only the value is deleted and the key stays.
        const auto id = *theirs.openKey(RootKey::LocalMachine, key, false);
        while (!done) {
            theirs.deleteValue(id, "InDir");
            // The explicit length of 6 stores the terminating zero along with the five characters.
            theirs.setValue(id, "InDir", REG_SZ, QByteArray("/data\0", 6));
        }
    });
    int errors = 0;
    int kept = 0;
    for (int i = 0; i < 20000; ++i) {
        // The marker is set afresh for each read, so a read that found nothing can be told from
        // one that returned "/data". Both outcomes are allowed; an exception is not.
        TRegValue value = TRegValue::text("kept");
        try {
            reg.ReadRegValue(key, "InDir", false, varString, value);
        } catch (const ERegistryException &) {
            ++errors;
        }
        if (value == TRegValue::text("kept"))
            ++kept;
        else
            ASSERT_EQ(value, TRegValue::text("/data"));
    }
    done = true;
    other.join();
    EXPECT_EQ(errors, 0) << kept << " reads found no value";
}

TEST(RegistryConcurrency, SettingAValueWhileItsKeyIsDeletedIsOneStep)
{
    TempDir dir;
    const QString file = QString::fromStdString(dir.path("registry.db"));
    const QString key = QStringLiteral("\\SOFTWARE\\Orvanne\\Apps\\VELDRA\\Child");
    RegistryStore store(file);

    // Another program deletes the key over and over.
    std::atomic<bool> done = false;
    // The thread has its own store object on the same file. Without creation, openKey gives
    // nothing while the key is absent, and the round is skipped.
    std::thread other([&] {
        RegistryStore theirs(file);
        while (!done)
            if (const auto id = theirs.openKey(RootKey::LocalMachine, key, false))
                theirs.deleteKey(*id);
    });
    int failures = 0;
    std::string lastError;
    for (int i = 0; i < 3000; ++i) {
        try {
            // Path and value go in with a single call. Opening the key first and setting the value
            // by its id would leave a gap in which the other thread could delete the key.
            store.setValueAt(RootKey::LocalMachine, key, "v", REG_SZ, QByteArray("x\0", 2));
        } catch (const RegistryStoreError &e) {
            ++failures;
            lastError = e.what();
        }
    }
    done = true;
    other.join();
    EXPECT_EQ(failures, 0) << lastError;
}
