/*
 * Checks what IsisRegInitialize writes to the machine-wide store: message texts, languages and the
 * rights of the current user. The fixture points that store at a temporary file before each test,
 * and the tests read the result back through store(), often after IsisRegFinalize. The global
 * RegIsis exists from the first IsisRegInitialize until as many finalize calls have followed, so
 * each test must balance its calls. The last test runs the start-up in forked children under
 * another user id and inspects their files from the parent.
 */
#include "registry/IsisReg.h"

#include "TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class FamilyRegistrationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegistryStore::setMachinePath(QString::fromStdString(dir.path("r.db")));
    }
    // The path is shared by the whole process, so it is reset here, while the folder still exists:
    // members are destroyed only after TearDown.
    void TearDown() override { RegistryStore::setMachinePath(QString()); }

    RegistryStore &store() { return RegistryStore::machine(); }
    // A missing key and a missing value both give nullopt, and the lookup creates nothing that a
    // later check could mistake for the work of the start-up.
    std::optional<RegistryValue> value(const QString &key, const QString &name)
    {
        const auto id = store().openKey(RootKey::LocalMachine, key, false);
        return id ? store().value(*id, name) : std::nullopt;
    }
    QString text(const QString &key, const QString &name)
    {
        const auto v = value(key, name);
        return v ? QString::fromUtf8(v->data.left(v->data.indexOf('\0')))
                 : QStringLiteral("<none>");
    }
    TempDir dir;
};

const QString kRights = QStringLiteral("\\SOFTWARE\\Orvanne\\Users\\%1\\DBRIGHTS");

} // namespace

TEST_F(FamilyRegistrationTest, StartUpInstallsCatalogueLanguagesAndRights)
{
    IsisRegInitialize();
    ASSERT_NE(RegIsis, nullptr);
    IsisRegFinalize();
    EXPECT_EQ(RegIsis, nullptr);

    // The total runs over three sections in two languages, so a text that is lost or added in one
    // of the six keys changes it.
    int values = 0;
    for (const char *section : {"IsisDB", "IsisDS", "ISISQRY"})
        for (const char *language : {"Español", "English"}) {
            const auto key = store().openKey(
                RootKey::LocalMachine,
                QStringLiteral("\\SOFTWARE\\Orvanne\\Messages\\%1\\%2").arg(section, language),
                false);
            ASSERT_TRUE(key);
            values += int(store().values(*key).size());
        }
    EXPECT_EQ(values, 54);
    // The leading space is part of the expected Spanish text; the English one has none.
    EXPECT_EQ(text("\\SOFTWARE\\Orvanne\\Messages\\IsisDS\\Español", "ERR_RECEOF"),
              " no cargado: fin de archivo");
    EXPECT_EQ(text("\\SOFTWARE\\Orvanne\\Messages\\IsisDS\\English", "ERR_RECEOF"),
              "not loaded: eof");
    EXPECT_EQ(text("\\SOFTWARE\\Orvanne\\Messages\\ISISQRY\\Español", "ERR_PARNULLSTR"),
              "Cadena de tamaño 0");
    // The order of writing: Spanish texts of a section, then its English ones.
    const auto isisDb = store().openKey(RootKey::LocalMachine,
                                        "\\SOFTWARE\\Orvanne\\Messages\\IsisDB\\Español", false);
    EXPECT_EQ(store().values(*isisDb).front().name, "BaseNotFound");
    EXPECT_EQ(store().values(*isisDb).back().name, "TABNotFound");

    EXPECT_EQ(text("\\SOFTWARE\\Orvanne\\Languages", "Español"), "");
    EXPECT_EQ(text("\\SOFTWARE\\Orvanne\\Languages", "English"), "");

    const QString rights = kRights.arg(RegistryStore::currentLoginName());
    const auto rightsKey = store().openKey(RootKey::LocalMachine, rights, false);
    ASSERT_TRUE(rightsKey);
    // The names are collected in the order the store lists them, and the list comparison below
    // checks that order as well as the absence of further entries.
    QStringList names;
    for (const RegistryValue &v : store().values(*rightsKey)) {
        names << v.name;
        EXPECT_EQ(v.type, REG_DWORD);
    }
    EXPECT_EQ(names,
              QStringList({"Search", "DataEntry", "IFP UpDate", "IFP Generation", "Export",
                           "Import", "Print"}));
    // The four bytes are a 32-bit number with the low byte first, here 1 and 0. The length is
    // given because the data contains zeros.
    EXPECT_EQ(value(rights, "Search")->data, QByteArray("\1\0\0\0", 4));
    EXPECT_EQ(value(rights, "Print")->data, QByteArray("\0\0\0\0", 4));
}

TEST_F(FamilyRegistrationTest, ALaterStartRestoresTheCatalogueAndKeepsTheRights)
{
    IsisRegInitialize();
    const QString rights = kRights.arg(RegistryStore::currentLoginName());
    const auto key = *store().openKey(RootKey::LocalMachine, rights, false);
    // These three edits cover the cases for rights: a changed one must keep its 1, a deleted one
    // must come back as 0, and one the start-up does not know must survive.
    store().setValue(key, "Export", REG_DWORD, QByteArray("\1\0\0\0", 4));
    store().deleteValue(key, "Print");
    store().setValue(key, "Custom", REG_SZ, QByteArray("mine\0", 5));
    const auto messages = *store().openKey(RootKey::LocalMachine,
                                           "\\SOFTWARE\\Orvanne\\Messages\\IsisDB\\English", false);
    // The start-up has to overwrite its own text but leave the foreign one, so it may not clear
    // the key before writing.
    store().setValue(messages, "BaseNotFound", REG_SZ, QByteArray("changed\0", 8));
    store().setValue(messages, "Extra", REG_SZ, QByteArray("other program\0", 14));
    const auto languages =
        *store().openKey(RootKey::LocalMachine, "\\SOFTWARE\\Orvanne\\Languages", false);
    store().setValue(languages, "Français", REG_SZ, QByteArray("\0", 1));
    store().setValue(languages, "English", REG_SZ, QByteArray("x\0", 2));
    // Without this call the next initialize would only add a request and write nothing.
    IsisRegFinalize();

    IsisRegInitialize();
    IsisRegFinalize();
    EXPECT_EQ(value(rights, "Export")->data, QByteArray("\1\0\0\0", 4));
    EXPECT_EQ(value(rights, "Print")->data, QByteArray("\0\0\0\0", 4));
    EXPECT_EQ(text(rights, "Custom"), "mine");
    EXPECT_EQ(text("\\SOFTWARE\\Orvanne\\Messages\\IsisDB\\English", "BaseNotFound"),
              "Could not open data base");
    EXPECT_EQ(text("\\SOFTWARE\\Orvanne\\Messages\\IsisDB\\English", "Extra"), "other program");
    EXPECT_EQ(text("\\SOFTWARE\\Orvanne\\Languages", "Français"), "");
    EXPECT_EQ(text("\\SOFTWARE\\Orvanne\\Languages", "English"), "");
}

TEST_F(FamilyRegistrationTest, TheStartUpWorksOncePerProcess)
{
    IsisRegInitialize();
    // The pointer is kept to show that the second request reuses the object instead of replacing
    // it.
    TRegIsis *first = RegIsis;
    IsisRegInitialize(); // a second request: nothing new
    EXPECT_EQ(RegIsis, first);
    IsisRegFinalize();
    EXPECT_EQ(RegIsis, first); // still one request to balance
    IsisRegFinalize();
    EXPECT_EQ(RegIsis, nullptr);
}

TEST_F(FamilyRegistrationTest, NoUserNameMakesNoRightsEntry)
{
    TRegIsis reg(store());
    EXPECT_FALSE(reg.CreateUserRights(QString()));
    // Not even the parent key may appear, so the name has to be checked before any key is created.
    EXPECT_FALSE(store().openKey(RootKey::LocalMachine, "\\SOFTWARE\\Orvanne\\Users", false));
    QString user = "x";
    reg.GetCurrentUser(user);
    EXPECT_EQ(user, RegistryStore::currentLoginName());
}

TEST_F(FamilyRegistrationTest, ARefusedStoreStartsSilently)
{
    // The folder "missing" does not exist, so the store cannot be opened. The object is created
    // all the same, and its queries answer false instead of throwing.
    RegistryStore::setMachinePath(QString::fromStdString(dir.path("missing/r.db")));
    IsisRegInitialize();
    EXPECT_NE(RegIsis, nullptr);
    EXPECT_FALSE(RegIsis->AppRegistered("Veldra"));
    IsisRegFinalize();
}

// The start-up in a process whose uid has no passwd entry, with USER as given.
TEST_F(FamilyRegistrationTest, WithoutAUsableLoginNameThereIsNoCurrentUserAndNoRightsEntry)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can run a process as a uid without a passwd entry";
    // The search moves on until an id has no passwd entry, which leaves USER as the only source of
    // a login name.
    uid_t unknown = 54321;
    while (::getpwuid(unknown))
        ++unknown;
    // A name with a backslash gives no user, as the backslash separates keys in a path. Only the
    // plain "ana" leads to a key.
    const struct
    {
        const char *user;
        QStringList users; // the keys below \SOFTWARE\Orvanne\Users afterwards
    } cases[] = {
        {"", {}},
        {"domain\\ana", {}},
        {"ana", {"ana"}},
    };
    ::chmod(dir.root().c_str(), 0711); // the other uid reaches its folder
    int n = 0;
    for (const auto &c : cases) {
        const std::string folder = dir.path(QStringLiteral("u%1").arg(n++).toStdString());
        // Each case has its own folder, u0 to u2, opened to everyone because the child creates its
        // store there under the other id.
        QDir().mkpath(QString::fromStdString(folder));
        ::chmod(folder.c_str(), 0777);
        const QString file = QString::fromStdString(folder + "/r.db");
        // A child process takes the change of user id, which could not be undone afterwards, so
        // the parent stays root for the next case.
        const pid_t child = ::fork();
        if (child == 0) {
            // The group is changed first: once the process has given up root it may no longer do
            // so.
            const bool switched = ::setgid(unknown) == 0 && ::setuid(unknown) == 0;
            // USER and the store path have to be in place before the start-up, which uses both.
            qputenv("USER", c.user);
            RegistryStore::setMachinePath(file);
            IsisRegInitialize();
            QString user = "before";
            RegIsis->GetCurrentUser(user);
            IsisRegFinalize();
            // The exit code carries the result to the parent: 3 for a failed switch, 4 for a wrong
            // user name, 0 for success. Leaving with _exit keeps the child from running the exit
            // handlers and remaining tests it inherited.
            const QString expected = c.users.isEmpty() ? QString() : c.users.front();
            ::_exit(!switched ? 3 : user == expected ? 0 : 4);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child ended by a signal has no exit code, so this is checked before the code is read.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << c.user;

        RegistryStore after(file);
        // This key shows that the start-up did reach the store. Without it, a missing Users key
        // could just as well mean that nothing was written.
        const auto control =
            after.openKey(RootKey::LocalMachine, "\\System\\CurrentControlSet\\Control", false);
        ASSERT_TRUE(control);
        const auto users =
            after.openKey(RootKey::LocalMachine, "\\SOFTWARE\\Orvanne\\Users", false);
        EXPECT_EQ(users ? after.subKeyNames(*users) : QStringList(), c.users) << c.user;
    }
}
