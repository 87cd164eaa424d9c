/*
 * Exercises a registry kept in one SQLite file, where openKey follows a backslash path to a key
 * id, and that id then serves to read, write, list and delete. The fixture gives a test its own
 * temporary folder for the store. Several tests also open the same file with raw sqlite3 calls, to
 * hold a lock, change the version number or plant rows, and then look at how the store answers. A
 * store that cannot use its file is still constructed and tells so through isRefused and refusal.
 */
#include "registry/RegistryStore.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class RegistryStoreTest : public ::testing::Test
{
protected:
    TempDir dir;
    // Members are initialised in the order they are declared, so dir must stay above this path,
    // which is built from it.
    QString file = QString::fromStdString(dir.path("registry.db"));
};

} // namespace

TEST_F(RegistryStoreTest, KeysAreFoundWithoutRegardToCaseAndTrailingBackslash)
{
    RegistryStore store(file);
    ASSERT_FALSE(store.isRefused()) << store.refusal().toStdString();
    const auto made =
        store.openKey(RootKey::LocalMachine, "\\SOFTWARE\\Orvanne\\Languages\\Español", true);
    ASSERT_TRUE(made);
    // Getting the same id back shows that case is folded outside ASCII too, Ñ against ñ, and that
    // a backslash at the end does not start another, empty name.
    EXPECT_EQ(
        store.openKey(RootKey::LocalMachine, "\\software\\ORVANNE\\languages\\ESPAÑOL\\", false),
        made);
    EXPECT_EQ(store.openKey(RootKey::LocalMachine, "SOFTWARE\\Orvanne\\Languages\\español", false),
              made);
    EXPECT_FALSE(store.openKey(RootKey::LocalMachine, "\\SOFTWARE\\Other", false));
    EXPECT_FALSE(store.openKey(RootKey::LocalMachine, "\\SOFTWARE\\\\Orvanne", true));
    EXPECT_FALSE(store.openKey(RootKey::CurrentUser, "\\SOFTWARE\\Orvanne", false));
    // Every key along the path was made.
    const auto orvanne = store.openKey(RootKey::LocalMachine, "\\SOFTWARE\\Orvanne", false);
    ASSERT_TRUE(orvanne);
    EXPECT_EQ(store.subKeyNames(*orvanne), QStringList {"Languages"});
}

TEST_F(RegistryStoreTest, KeysAndValuesListInTheOrderOfCreation)
{
    RegistryStore store(file);
    const auto key = *store.openKey(RootKey::LocalMachine, "\\K", true);
    for (const char *name : {"zeta", "Alpha", "mid"}) {
        store.openKey(RootKey::LocalMachine, QStringLiteral("\\K\\") + name, true);
        // The length is given because the closing NUL belongs to the stored text; without it
        // QByteArray would stop before the NUL.
        store.setValue(key, name, REG_SZ, QByteArray("x\0", 2));
    }
    store.setValue(key, "ALPHA", REG_DWORD, QByteArray(4, '\1')); // replaces, keeps its place
    EXPECT_EQ(store.subKeyNames(key), QStringList({"zeta", "Alpha", "mid"}));
    const auto values = store.values(key);
    ASSERT_EQ(values.size(), 3u);
    // The spelling of the first write stays, "Alpha" and not "ALPHA", while type and data below
    // are those of the second.
    EXPECT_EQ(values[1].name, "Alpha");
    EXPECT_EQ(values[1].type, REG_DWORD);
    EXPECT_EQ(values[1].data, QByteArray(4, '\1'));
}

TEST_F(RegistryStoreTest, NamesAndDataAreStoredAsData)
{
    RegistryStore store(file);
    // Some of these names would go wrong if they were pasted into SQL or cut to a short length:
    // quotes, a whole statement, and 300 letters that take 600 bytes in UTF-8.
    const QString strange[] = {
        "it's \"quoted\"",
        "back\\slash",
        "'; DROP TABLE vals; --",
        QString(300, QChar(u'ñ')),
        "tab\tand ;semicolon=[bracket",
        "ሀ Ethiopic",
    };
    for (const QString &name : strange) {
        // A backslash separates keys in a path, so it is taken out of a copy of the name: the key
        // is "backslash" while the value below keeps "back\slash".
        const auto key =
            store.openKey(RootKey::LocalMachine, "\\Data\\" + QString(name).remove('\\'), true);
        ASSERT_TRUE(key) << name.toStdString();
        // The NUL in the middle and the 100000 bytes after it would show data cut at a NUL or
        // shortened on the way.
        QByteArray data = name.toUtf8() + QByteArray("\0tail", 5) + QByteArray(100000, 'v');
        store.setValue(*key, name, REG_BINARY, data);
        const auto back = store.value(*key, name);
        ASSERT_TRUE(back) << name.toStdString();
        EXPECT_EQ(back->name, name);
        EXPECT_EQ(back->data, data);
    }
    const auto root = store.openKey(RootKey::LocalMachine, "\\Data", false);
    EXPECT_EQ(store.subKeyNames(*root).size(), std::size(strange));
}

TEST_F(RegistryStoreTest, ValuesSurviveReopening)
{
    {
        RegistryStore store(file);
        const auto key =
            *store.openKey(RootKey::LocalMachine, "\\SOFTWARE\\Orvanne\\Apps\\VELDRA", true);
        store.setValue(key, "InDir", REG_SZ, QByteArray("/data\0", 6));
    }
    RegistryStore store(file);
    const auto key =
        store.openKey(RootKey::LocalMachine, "\\SOFTWARE\\Orvanne\\Apps\\Veldra", false);
    ASSERT_TRUE(key);
    EXPECT_EQ(store.value(*key, "indir")->data, QByteArray("/data\0", 6));
}

TEST_F(RegistryStoreTest, TheLoginNameAnswersCurrentUserAndCannotBeWritten)
{
    RegistryStore store(file);
    const auto control =
        store.openKey(RootKey::LocalMachine, "\\System\\CurrentControlSet\\Control\\", false);
    ASSERT_TRUE(control);
    const auto user = store.value(*control, "current user");
    ASSERT_TRUE(user);
    EXPECT_EQ(user->type, REG_SZ);
    EXPECT_EQ(user->data, RegistryStore::currentLoginName().toUtf8() + '\0');
    EXPECT_FALSE(RegistryStore::currentLoginName().isEmpty());
    // Writing throws, while deleting merely answers false; both refusals hold for a spelling that
    // differs from the one read above.
    EXPECT_THROW(store.setValue(*control, "Current User", REG_SZ, "x"), RegistryStoreError);
    EXPECT_FALSE(store.deleteValue(*control, "Current User"));
}

TEST_F(RegistryStoreTest, DeletingAKeyTakesEverythingBelowIt)
{
    RegistryStore store(file);
    const auto deep = *store.openKey(RootKey::LocalMachine, "\\A\\B\\C", true);
    store.setValue(deep, "v", REG_SZ, QByteArray("x\0", 2));
    const auto a = *store.openKey(RootKey::LocalMachine, "\\A", false);
    EXPECT_TRUE(store.deleteKey(a));
    EXPECT_FALSE(store.openKey(RootKey::LocalMachine, "\\A\\B", false));
    // The value is asked for by the id taken before the deletion, so a row left behind would be
    // found even though no path leads to it.
    EXPECT_FALSE(store.value(deep, "v"));
    // A lone backslash opens the root itself, which can be opened but not deleted.
    EXPECT_FALSE(store.deleteKey(*store.openKey(RootKey::LocalMachine, "\\", false)));
}

TEST_F(RegistryStoreTest, ATransactionIsAllOrNothing)
{
    RegistryStore store(file);
    const auto key = *store.openKey(RootKey::LocalMachine, "\\T", true);
    {
        // Nothing calls commit, so the end of this scope undoes both the value and the new key.
        RegistryStore::Transaction transaction(store);
        store.setValue(key, "a", REG_SZ, QByteArray("1\0", 2));
        store.openKey(RootKey::LocalMachine, "\\T\\Child", true);
    }
    EXPECT_FALSE(store.value(key, "a"));
    EXPECT_FALSE(store.openKey(RootKey::LocalMachine, "\\T\\Child", false));
}

TEST_F(RegistryStoreTest, FilesThatCannotServeAreRefusedStores)
{
    writeBytes(dir.path("text.db"), std::string(5000, 'x'));
    QDir(QString::fromStdString(dir.root())).mkdir("folder.db");
    // SQLite takes an empty file for an empty database, so the store below can set itself up in
    // it. That needs write access, hence the chmod comes afterwards.
    writeBytes(dir.path("readonly.db"), "");
    {
        RegistryStore made(QString::fromStdString(dir.path("readonly.db")));
        ASSERT_FALSE(made.isRefused());
    }
    chmod(dir.path("readonly.db").c_str(), 0444);

    for (const std::string &path :
         {dir.path("text.db"), dir.path("folder.db"), dir.path("missing/registry.db")}) {
        RegistryStore store(QString::fromStdString(path));
        EXPECT_TRUE(store.isRefused()) << path;
        EXPECT_FALSE(store.refusal().isEmpty());
        EXPECT_FALSE(store.openKey(RootKey::LocalMachine, "\\SOFTWARE", true)) << path;
    }
    // Root writes into any file, so the read-only store is opened by nobody, in a folder
    // anyone may write in: the file alone refuses.
    chmod(dir.root().c_str(), 0777);
    EXPECT_TRUE(inChildAsNobody([&] {
        RegistryStore store(QString::fromStdString(dir.path("readonly.db")));
        return store.isRefused() && !store.refusal().isEmpty()
            && !store.openKey(RootKey::LocalMachine, "\\SOFTWARE", true);
    }));
    // The refused file is left as it was.
    EXPECT_EQ(readBytes(dir.path("text.db")), std::string(5000, 'x'));
}

TEST_F(RegistryStoreTest, AnotherProgramsDatabaseIsNotTaken)
{
    const std::string other = dir.path("other.db");
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(other.c_str(), &db), SQLITE_OK);
    // The table matters: an empty file would be accepted as a new store, as readonly.db is in the
    // test before.
    sqlite3_exec(db, "CREATE TABLE accounts(id INTEGER)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    RegistryStore store(QString::fromStdString(other));
    EXPECT_TRUE(store.isRefused());
}

TEST(RegistryLocation, FollowsTheEnvironment)
{
    // The environment belongs to the whole process, so both variables are put back at the end.
    // qgetenv gives a null array for an unset variable and an empty one for a variable set to
    // nothing, and the restoring relies on that difference.
    const QByteArray savedStore = qgetenv("ORVANNE_REGISTRY");
    const QByteArray savedData = qgetenv("XDG_DATA_HOME");
    TempDir dir;
    qputenv("ORVANNE_REGISTRY", "/somewhere/registry.db");
    EXPECT_EQ(RegistryStore::defaultPath(), "/somewhere/registry.db");
    qunsetenv("ORVANNE_REGISTRY");
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(dir.root()));
    // The expected path holds just where this system folder is absent, so the check is left out on
    // a machine that has it.
    if (!QFileInfo(QStringLiteral("/var/lib/orvanne")).isDir()) {
        EXPECT_EQ(RegistryStore::defaultPath(),
                  QString::fromStdString(dir.root()) + "/orvanne/registry.db");
        // Asking for the path also makes its folder: dir was new, and orvanne now stands in it.
        EXPECT_TRUE(QFileInfo(QString::fromStdString(dir.path("orvanne"))).isDir());
    }
    qputenv("ORVANNE_REGISTRY", savedStore);
    // qputenv with a null array leaves the variable set but empty, so one that was unset must be
    // removed again.
    if (savedStore.isNull())
        qunsetenv("ORVANNE_REGISTRY");
    qputenv("XDG_DATA_HOME", savedData);
    if (savedData.isNull())
        qunsetenv("XDG_DATA_HOME");
}

TEST_F(RegistryStoreTest, ATransactionThatCouldNotBeginLeavesTheNextOneWhole)
{
    RegistryStore store(file);
    const auto key = *store.openKey(RootKey::LocalMachine, "\\T", true);
    store.setBusyTimeout(50);

    // Another program holds the write lock longer than the store waits.
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &other), SQLITE_OK);
    // IMMEDIATE takes the write lock at once; a plain BEGIN would take none until its first
    // statement.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    try {
        // The constructor is expected to throw, so there is no object whose end could tidy up the
        // store. The blocks below check that no half-begun transaction was left behind.
        RegistryStore::Transaction busy(store);
        ADD_FAILURE() << "the transaction began while another program held the lock";
    } catch (const RegistryStoreError &e) {
        // The low byte of an extended SQLite code is its primary code: 517, SQLITE_BUSY_SNAPSHOT,
        // gives 5, SQLITE_BUSY.
        EXPECT_EQ(e.sqliteCode() & 0xFF, SQLITE_BUSY) << e.what();
    }
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    // Once the lock is gone, a transaction is one again: left without commit, it undoes all.
    {
        RegistryStore::Transaction transaction(store);
        store.setValue(key, "a", REG_SZ, QByteArray("1\0", 2));
    }
    EXPECT_FALSE(store.value(key, "a"));
    {
        RegistryStore::Transaction transaction(store);
        store.setValue(key, "b", REG_SZ, QByteArray("2\0", 2));
        transaction.commit();
    }
    EXPECT_TRUE(store.value(key, "b"));
}

TEST_F(RegistryStoreTest, AStoreOfANewerVersionIsRefusedAndLeftAsItWas)
{
    {
        RegistryStore made(file);
        made.setValue(*made.openKey(RootKey::LocalMachine, "\\K", true), "v", REG_SZ, "x");
    }
    // Reads the version number through a connection of its own, after setting it when set is 0 or
    // more; -1 just reads.
    auto userVersion = [&](int set) {
        sqlite3 *db = nullptr;
        sqlite3_open(file.toUtf8().constData(), &db);
        if (set >= 0)
            sqlite3_exec(db, ("PRAGMA user_version = " + std::to_string(set)).c_str(), nullptr,
                         nullptr, nullptr);
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &statement, nullptr);
        sqlite3_step(statement);
        const int version = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return version;
    };
    EXPECT_EQ(userVersion(-1), 1);
    userVersion(2);

    RegistryStore store(file);
    EXPECT_TRUE(store.isRefused());
    EXPECT_EQ(store.refusal().toStdString(),
              "\"" + file.toStdString()
                  + "\" was written by a newer version of the family's programs (store version "
                    "2; this program knows version 1 and older)");
    // The refused open must not write the version back to 1.
    EXPECT_EQ(userVersion(-1), 2);
}

TEST(RegistryLoginName, ComesFromThePasswdEntryElseUserAndIsOneKeyName)
{
    // The passwd name wins, and the user name is used when it is empty. A name that cannot be one
    // key name gives an empty login without falling back: "dom\ana" with "bob" gives "", not
    // "bob".
    const struct
    {
        QByteArray passwdName, user;
        QString login;
    } cases[] = {
        {"ana", "bob", "ana"},       {"", "bob", "bob"},      {"", "", ""},
        {"", "dom\\bob", ""},        {"dom\\ana", "bob", ""}, {"", "a\nb", ""},
        {"jos\xC3\xA9", "", "josé"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RegistryStore::loginNameFrom(c.passwdName, c.user), c.login)
            << c.passwdName.toStdString() << " / " << c.user.toStdString();
}

TEST_F(RegistryStoreTest, NamesThatWouldBreakAFileLineAreRefused)
{
    RegistryStore store(file);
    const auto key = *store.openKey(RootKey::LocalMachine, "\\K", true);
    const struct
    {
        QString name;
        bool keyRefused;
        // Line breaks and NUL are refused in both kinds of name, "]" in key names alone.
        bool valueRefused;
        std::string reason;
    } cases[] = {
        {"line\nfeed", true, true, "a line feed"},
        {"carriage\rreturn", true, true, "a carriage return"},
        {QString::fromUtf8("nul\0inside", 10), true, true, "a NUL character"},
        {"closing]bracket", true, false, "\"]\""},
        {"[opening bracket and \"quotes\"", false, false, ""},
    };
    for (const auto &c : cases) {
        const std::string what = c.name.toStdString();
        EXPECT_EQ(!store.openKey(RootKey::LocalMachine, "\\K\\" + c.name, true), c.keyRefused)
            << what;
        EXPECT_NE(RegistryStore::keyNameProblem(c.name).toStdString().find(c.reason),
                  std::string::npos)
            << what;
        if (c.valueRefused) {
            EXPECT_THROW(store.setValue(key, c.name, REG_SZ, "x"), RegistryStoreError) << what;
            EXPECT_FALSE(store.value(key, c.name)) << what;
        } else {
            EXPECT_NO_THROW(store.setValue(key, c.name, REG_SZ, "x")) << what;
        }
    }
    // One operation names the first name that is wrong and makes nothing.
    try {
        // "New" is a good name and comes before the bad one, so a store that made keys while
        // walking the path would leave it behind; the lookup below checks that it did not.
        store.setValueAt(RootKey::LocalMachine, "\\K\\New\\a]b\\c", "v", REG_SZ, "x");
        ADD_FAILURE() << "set below a key named a]b";
    } catch (const RegistryStoreError &e) {
        EXPECT_STREQ(e.what(),
                     "the key \"\\K\\New\\a]b\\c\" cannot be created: the key name "
                     "\"a]b\" holds \"]\"");
    }
    EXPECT_FALSE(store.openKey(RootKey::LocalMachine, "\\K\\New", false));
    EXPECT_EQ(RegistryStore::valueNameProblem("two\nlines"),
              "the value name \"two\\nlines\" holds a line feed");
}

TEST_F(RegistryStoreTest, KeysGoAtMost512LevelsDeep)
{
    RegistryStore store(file);
    QString path;
    for (int level = 0; level < 512; ++level)
        path += "\\k";
    EXPECT_TRUE(store.openKey(RootKey::LocalMachine, path, true));
    QString problem;
    // The limit counts the last key: 512 names pass above and one more is refused, with the reason
    // in the fourth argument.
    EXPECT_FALSE(store.openKey(RootKey::LocalMachine, path + "\\k", true, problem));
    EXPECT_EQ(problem, "the key would be 513 levels deep; at most 512 are allowed");
}

TEST_F(RegistryStoreTest, AKeyOfAnyDepthCanBeDeleted)
{
    // An older program could make keys deeper than the store now allows.
    RegistryStore store(file);
    const auto top = *store.openKey(RootKey::LocalMachine, "\\Deep", true);
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
    // Plants 1500 keys in one line of descent, since openKey would refuse to make them: row i gets
    // id 1000 + i and parent 999 + i, and the first hangs on top. So 1002 lies under 1001, and
    // 2500 is the deepest and holds the value.
    const std::string chain =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1500) "
        "INSERT INTO keys(id, parent, name, folded) SELECT 1000 + i, CASE i WHEN 1 THEN "
        + std::to_string(top)
        + " ELSE 999 + i END, 'k', 'k' FROM n; "
          "INSERT INTO vals(key, name, folded, type, data) VALUES (2500, 'v', 'v', 1, x'00');";
    ASSERT_EQ(sqlite3_exec(db, chain.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
    QString path = "\\Deep";
    for (int level = 0; level < 1500; ++level)
        path += "\\k";
    // Without creation the depth limit does not apply: this path is 1501 levels deep.
    ASSERT_TRUE(store.value(*store.openKey(RootKey::LocalMachine, path, false), "v"));

    // 1500 levels are more than SQLite's default trigger depth of 1000, which also bounds
    // cascading foreign keys, so a delete resting on cascades alone would meet that limit here.
    EXPECT_TRUE(store.deleteKey(top));
    EXPECT_FALSE(store.openKey(RootKey::LocalMachine, "\\Deep", false));
    EXPECT_FALSE(store.value(2500, "v"));
    EXPECT_TRUE(store.subKeyNames(1000 + 1).isEmpty());
}
