#pragma once

// The family's registry tree, kept in one SQLite file that every program of the family on
// the machine shares. Keys and values are named without regard to letter case (Unicode
// case folding) and listed in the order they were created. Each operation is one
// transaction; several processes may use the file at once.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

struct sqlite3;
class StatementCache;

// Store types, with the numbers the Windows registry gives them.
enum RegDataType : int {
    REG_NONE = 0,
    REG_SZ = 1,
    REG_EXPAND_SZ = 2,
    REG_BINARY = 3,
    REG_DWORD = 4,
    REG_MULTI_SZ = 7,
};

// The name of a store type ("REG_SZ"), or an empty text for a number that is none of them.
QString regTypeName(int type);
// The store type a name gives, or -1.
int regTypeFromName(const QString &name);

// A failure of the store itself (a damaged file, a full disk, a lock held too long).
class RegistryStoreError : public std::runtime_error
{
public:
    RegistryStoreError(const std::string &message, int sqliteCode)
        : std::runtime_error(message), m_code(sqliteCode)
    { }
    int sqliteCode() const { return m_code; }

private:
    int m_code;
};

enum class RootKey { LocalMachine, CurrentUser };

struct RegistryValue
{
    QString name;
    int type = REG_NONE;
    QByteArray data;
};

class RegistryStore
{
public:
    using KeyId = std::int64_t;

    // Opens (and, when new, creates) the store file. A file that cannot be opened for
    // reading and writing, or is not a store, gives a refused store: see isRefused().
    explicit RegistryStore(const QString &path);
    ~RegistryStore();
    RegistryStore(const RegistryStore &) = delete;
    RegistryStore &operator=(const RegistryStore &) = delete;

    // The store this machine's programs share: $ORVANNE_REGISTRY, else
    // /var/lib/orvanne/registry.db when that folder exists, else
    // $XDG_DATA_HOME/orvanne/registry.db (~/.local/share/orvanne/registry.db).
    static QString defaultPath();
    // One store per process, at defaultPath(), opened on first use.
    static RegistryStore &machine();
    // Points machine() at another file (tests, the store tool's --store).
    static void setMachinePath(const QString &path);

    bool isRefused() const { return m_db == nullptr; }
    // How long an operation waits for another process's write lock before it fails.
    void setBusyTimeout(int milliseconds);
    const QString &path() const { return m_path; }
    // Why the store was refused, for a person to read.
    const QString &refusal() const { return m_refusal; }

    // A key path from the root: names joined by "\", leading and trailing "\" ignored.
    // With create, every missing key along the path is made. Nothing on a refused store, for
    // a path with an empty name inside it, a new key more than 512 levels deep or a new key
    // name that keyNameProblem() refuses.
    std::optional<KeyId> openKey(RootKey root, const QString &path, bool create);
    // The same; when no key is opened, problem tells why (empty for a key that is missing).
    // Throws RegistryStoreError when the store fails.
    std::optional<KeyId> openKey(RootKey root, const QString &path, bool create, QString &problem);

    struct SubKey
    {
        KeyId id;
        QString name;
    };
    // The keys right below a key, in the order they were made.
    std::vector<SubKey> subKeys(KeyId key);
    QStringList subKeyNames(KeyId key);
    std::vector<RegistryValue> values(KeyId key);
    // The same one value at a time, none held after its call; visit must not use the store.
    void visitValues(KeyId key, const std::function<void(const RegistryValue &)> &visit);
    std::optional<RegistryValue> value(KeyId key, const QString &name);
    // Replaces a value of that name whatever its type. Throws RegistryStoreError, also for a
    // name that valueNameProblem() refuses.
    void setValue(KeyId key, const QString &name, int type, const QByteArray &data);
    // Creates the key path where it is missing and sets the value, as one transaction.
    // Throws RegistryStoreError, also for a path or name a new key or value cannot have.
    void setValueAt(RootKey root, const QString &path, const QString &name, int type,
                    const QByteArray &data);
    // Answers whether there was such a value.
    bool deleteValue(KeyId key, const QString &name);
    // Deletes a key with everything below it, however deep, as one transaction. The root
    // cannot be deleted.
    bool deleteKey(KeyId key);

    // Runs several operations as one transaction: all or nothing.
    class Transaction
    {
    public:
        explicit Transaction(RegistryStore &store);
        ~Transaction();
        void commit();

    private:
        RegistryStore &m_store;
        bool m_done = false;
    };

    // Reads that all see the store as it was at the first of them, while other programs go
    // on writing (several queries that make one answer, such as an export). No writes inside.
    class ReadSnapshot
    {
    public:
        explicit ReadSnapshot(RegistryStore &store);
        ~ReadSnapshot();
        ReadSnapshot(const ReadSnapshot &) = delete;
        ReadSnapshot &operator=(const ReadSnapshot &) = delete;

    private:
        RegistryStore &m_store;
        bool m_began = false;
    };

    // The key "\System\CurrentControlSet\Control" answers "Current User" with the login name:
    // the passwd entry's name, else $USER. There is no such value when neither gives a name
    // that can be one key name.
    static QString currentLoginName();
    static QString loginNameFrom(const QByteArray &passwdName, const QByteArray &userVariable);

    // Why a new key or value cannot have this name, for a person to read; "" when it can.
    // A key name is not empty and holds no "\" (it would make nested keys); neither holds a
    // line break or NUL, nor a key name "]", which would end or break a line of a .reg file.
    static QString keyNameProblem(const QString &name);
    static QString valueNameProblem(const QString &name);

private:
    friend class Transaction;
    void exec(const char *sql);
    void initialise();
    std::optional<KeyId> findChild(KeyId parent, const QString &name);
    bool isCurrentUserValue(KeyId key, const QString &name);
    [[noreturn]] void fail(const char *what);

    QString m_path;
    QString m_refusal;
    sqlite3 *m_db = nullptr;
    std::unique_ptr<StatementCache> m_cache;
    KeyId m_controlKey = 0; // "\System\CurrentControlSet\Control" of the machine
    int m_transactionDepth = 0;
};
