/*
 * Keeps a registry tree of keys and values in an SQLite file that several processes can share. The
 * constructor opens the file and runs initialise; if that fails, the object lives on as a refused
 * store with the reason in m_refusal. openKey turns a backslash path into a KeyId, which the
 * listing, value and delete functions take. SQL with parameters runs through Statement, which
 * borrows prepared statements from StatementCache, and changes of several steps are grouped by
 * Transaction, which nests through a depth counter in the store. The value "Current User" under
 * m_controlKey is worked out from the login name instead of being read from a table.
 */
#include "registry/RegistryStore.h"

#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>

#include <pwd.h>
#include <unistd.h>

namespace {

// "ORVN": marks a file as this family's store; user_version numbers its schema.
constexpr int kApplicationId = 0x4F52564E;
// initialise compares this with the file's user_version: a lower number there runs kSchema, a
// higher one makes the store refused.
constexpr int kSchemaVersion = 1;
// How long a call waits for a lock held by another connection before it fails with SQLITE_BUSY;
// setBusyTimeout replaces it.
constexpr int kBusyTimeoutMs = 15000;
// As in the Windows registry.
constexpr int kMaxKeyDepth = 512;
// The row ids of the two roots. kSchema inserts the roots with these same numbers, so both places
// must change together.
constexpr RegistryStore::KeyId kLocalMachine = 1;
constexpr RegistryStore::KeyId kCurrentUser = 2;

// Names are matched through the folded column, and the unique indexes allow one spelling per
// parent or key. Deleting a key takes its values and sub-keys along by cascade. Each statement
// tolerates being run again, so a second program that also saw an empty file can repeat the set-up
// without harm.
const char *const kSchema = R"(
CREATE TABLE IF NOT EXISTS keys (
    id INTEGER PRIMARY KEY,
    parent INTEGER REFERENCES keys(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    folded TEXT NOT NULL
);
CREATE UNIQUE INDEX IF NOT EXISTS keys_by_name ON keys(parent, folded);
CREATE TABLE IF NOT EXISTS vals (
    id INTEGER PRIMARY KEY,
    key INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    folded TEXT NOT NULL,
    type INTEGER NOT NULL,
    data BLOB NOT NULL
);
CREATE UNIQUE INDEX IF NOT EXISTS vals_by_name ON vals(key, folded);
INSERT OR IGNORE INTO keys(id, parent, name, folded) VALUES
    (1, NULL, 'HKEY_LOCAL_MACHINE', 'hkey_local_machine'),
    (2, NULL, 'HKEY_CURRENT_USER', 'hkey_current_user');
)";

// A store whose layout is newer than this program's: refused, left as it is.
class NewerStoreError : public RegistryStoreError
{
public:
    // SQLITE_CANTOPEN is neither busy nor locked, so the retry loop in the constructor passes this
    // error on at once.
    explicit NewerStoreError(const std::string &message)
        : RegistryStoreError(message, SQLITE_CANTOPEN)
    { }
};

const QString kCurrentUserValue = QStringLiteral("Current User");

// A name in a message: line breaks and NUL made visible.
QString shown(const QString &name)
{
    QString text = name;
    text.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    text.replace(QChar(0), QLatin1String("\\0"));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Returns an empty text for an acceptable name, otherwise a message about the first character of
// forbidden that occurs in it. The order is that of forbidden, not of the name: a key name "a]"
// followed by a line feed is reported for the line feed.
QString nameProblem(const QString &name, const char *what, const QString &forbidden)
{
    for (QChar c : forbidden) {
        if (!name.contains(c))
            continue;
        // The last branch stands for "]", so another forbidden character needs a case of its own
        // here.
        const char *reason = c == QLatin1Char('\r') ? "a carriage return"
            : c == QLatin1Char('\n')                ? "a line feed"
            : c == QChar(0)                         ? "a NUL character"
            : c == QLatin1Char('\\')                ? "a backslash"
                                                    : "\"]\"";
        return QStringLiteral("the %1 %2 holds %3")
            .arg(QLatin1String(what), shown(name), QLatin1String(reason));
    }
    return QString();
}

// The result is stored in the folded columns and compared by the database, so a different folding
// would make existing rows impossible to find. Qt's folding also covers letters outside ASCII,
// which SQLite's built-in NOCASE does not.
QString folded(const QString &name)
{
    return name.toCaseFolded();
}

} // namespace

// Prepared statements kept for the life of the connection: preparing costs more than
// running the small queries of a registry operation.
class StatementCache
{
public:
    // Must run while the connection is still open: sqlite3_close refuses to close a connection
    // that has unfinalized statements.
    ~StatementCache()
    {
        for (auto &entry : m_statements)
            sqlite3_finalize(entry.second);
    }
    sqlite3_stmt *get(sqlite3 *db, const char *sql)
    {
        // Compares the address of the text, not its characters, so sql must be a string literal or
        // something else that stays in place as long as the cache.
        for (auto &entry : m_statements)
            if (entry.first == sql)
                return entry.second;
        sqlite3_stmt *statement = nullptr;
        // A statement that fails to prepare is not remembered, so the next call tries again.
        if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr)
            != SQLITE_OK)
            return nullptr;
        m_statements.emplace_back(sql, statement);
        return statement;
    }

private:
    std::vector<std::pair<const char *, sqlite3_stmt *>> m_statements;
};

namespace {

// One statement from the cache, reset on every way out so no statement stays in progress.
class Statement
{
public:
    // Two live Statement objects with the same SQL would share one prepared statement and disturb
    // each other, so one must be gone before the next is made. If preparing fails, step() returns
    // false and succeeded() is false, which leads callers to their usual error path.
    Statement(sqlite3 *db, const char *sql, StatementCache &cache) : m_db(db)
    {
        m_statement = cache.get(db, sql);
        m_code = m_statement ? SQLITE_OK : sqlite3_errcode(db);
    }
    ~Statement()
    {
        if (m_statement) {
            // Resetting ends the statement's hold on its read lock; clearing the bindings frees
            // the copied data and keeps old parameters from reaching the next user.
            sqlite3_reset(m_statement);
            sqlite3_clear_bindings(m_statement);
        }
    }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    bool prepared() const { return m_code == SQLITE_OK; }
    // Parameter numbers start at 1, as ?1 does in the SQL. Each bind returns the object so that
    // calls can be chained.
    Statement &bind(int index, std::int64_t value)
    {
        sqlite3_bind_int64(m_statement, index, value);
        return *this;
    }
    Statement &bind(int index, const QString &text)
    {
        const QByteArray utf8 = text.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because utf8 is gone when
        // this function returns.
        sqlite3_bind_text(m_statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement &bind(int index, const QByteArray &blob)
    {
        // constData() is not null even for an empty array, so empty data is stored as a blob of
        // length zero and not as NULL, which the data column would reject.
        sqlite3_bind_blob(m_statement, index, blob.constData(), int(blob.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // True while there is a row; false at the end. Errors are kept in code().
    bool step()
    {
        if (!m_statement)
            return false;
        m_code = sqlite3_step(m_statement);
        return m_code == SQLITE_ROW;
    }
    int code() const { return m_code; }
    // Tells the end of the rows from an error after step() has returned false. Before the first
    // step it is false, since the code is then SQLITE_OK.
    bool succeeded() const { return m_code == SQLITE_DONE || m_code == SQLITE_ROW; }
    std::int64_t integer(int column) const { return sqlite3_column_int64(m_statement, column); }
    QString text(int column) const
    {
        return QString::fromUtf8(
            reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column)),
            sqlite3_column_bytes(m_statement, column));
    }
    QByteArray blob(int column) const
    {
        // SQLite gives a null pointer for a blob of length zero, which QByteArray turns into an
        // empty array.
        return QByteArray(static_cast<const char *>(sqlite3_column_blob(m_statement, column)),
                          sqlite3_column_bytes(m_statement, column));
    }

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_statement = nullptr;
    int m_code;
};

// Shared by machine() and setMachinePath(). As a local static it is constructed on first use, so
// it is ready even for code that runs during static initialisation.
QString &machinePathOverride()
{
    static QString path;
    return path;
}

} // namespace

// An unknown number gives an empty text.
QString regTypeName(int type)
{
    switch (type) {
    case REG_NONE:
        return QStringLiteral("REG_NONE");
    case REG_SZ:
        return QStringLiteral("REG_SZ");
    case REG_EXPAND_SZ:
        return QStringLiteral("REG_EXPAND_SZ");
    case REG_BINARY:
        return QStringLiteral("REG_BINARY");
    case REG_DWORD:
        return QStringLiteral("REG_DWORD");
    case REG_MULTI_SZ:
        return QStringLiteral("REG_MULTI_SZ");
    }
    return QString();
}

// Ignores case, so "reg_sz" gives REG_SZ; an unknown or empty name gives -1. A type added to
// regTypeName must be added to this list too.
int regTypeFromName(const QString &name)
{
    for (int type : {REG_NONE, REG_SZ, REG_EXPAND_SZ, REG_BINARY, REG_DWORD, REG_MULTI_SZ})
        if (regTypeName(type).compare(name, Qt::CaseInsensitive) == 0)
            return type;
    return -1;
}

RegistryStore::RegistryStore(const QString &path) : m_path(path)
{
    // SQLite usually hands back a connection even when opening fails, so the failure path reads
    // its message and then closes it; closing a null one does nothing.
    sqlite3 *db = nullptr;
    const int opened = sqlite3_open_v2(
        QFile::encodeName(path).constData(), &db,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    // SQLite may open a write-protected file for reading only and still report success, so that
    // case is asked for separately.
    if (opened != SQLITE_OK || sqlite3_db_readonly(db, "main") != 0) {
        m_refusal = QStringLiteral("cannot open \"%1\" for reading and writing: %2")
                        .arg(path, QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory"));
        // After a successful open sqlite3_errmsg has no error to describe, so the read-only case
        // gets its own text.
        if (opened == SQLITE_OK)
            m_refusal = QStringLiteral("\"%1\" is read-only").arg(path);
        sqlite3_close(db);
        return;
    }
    m_db = db;
    m_cache = std::make_unique<StatementCache>();
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    sqlite3_extended_result_codes(m_db, 1);
    try {
        // Programs that start at the same moment race to set up a new file; switching the
        // journal takes a lock the busy timeout does not wait for, so that step is retried.
        for (int attempt = 0;; ++attempt) {
            try {
                initialise();
                break;
            } catch (const RegistryStoreError &e) {
                // Extended result codes are switched on, and the basic code sits in the low byte:
                // SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xFF is 5, SQLITE_BUSY.
                const int primary = e.sqliteCode() & 0xFF;
                // Attempts run from 0 to 100, so there are up to 101 tries with 100 pauses of 50
                // ms, about 5 seconds besides the waits inside SQLite. initialise must therefore
                // stay repeatable from its start.
                if ((primary != SQLITE_BUSY && primary != SQLITE_LOCKED) || attempt == 100)
                    throw;
                sqlite3_sleep(50);
            }
        }
    } catch (const NewerStoreError &e) {
        // This handler has to come before the one for the base class, which would otherwise catch
        // the error and describe the file as not usable.
        m_refusal = QString::fromStdString(e.what());
        // The cached statements are finalized first, because the connection cannot be closed while
        // they exist.
        m_cache.reset();
        sqlite3_close(m_db);
        m_db = nullptr;
    } catch (const RegistryStoreError &e) {
        m_refusal = QStringLiteral("\"%1\" is not a usable store: %2")
                        .arg(path, QString::fromUtf8(e.what()));
        m_cache.reset();
        sqlite3_close(m_db);
        m_db = nullptr;
    }
}

RegistryStore::~RegistryStore()
{
    // The same order as above. In a refused store both pointers are null and nothing happens.
    m_cache.reset();
    sqlite3_close(m_db);
}

// Identifies the file before changing it, so a file of another program or of a newer schema is
// turned away without being written to.
void RegistryStore::initialise()
{
    // SQLite leaves foreign keys off by default and the setting belongs to the connection, not the
    // file. Without it the cascades in kSchema would do nothing. It has no effect inside a
    // transaction, so it comes before one starts.
    exec("PRAGMA foreign_keys = ON");
    std::int64_t applicationId = 0;
    std::int64_t version = 0;
    std::int64_t tableCount = 0;
    {
        // The block ends these three statements before the journal mode is switched, which SQLite
        // does not allow while another statement is running.
        Statement id(m_db, "PRAGMA application_id", *m_cache);
        if (!id.step())
            fail("reading the file's kind");
        applicationId = id.integer(0);
        Statement userVersion(m_db, "PRAGMA user_version", *m_cache);
        if (!userVersion.step())
            fail("reading the store's version");
        version = userVersion.integer(0);
        Statement tables(m_db, "SELECT count(*) FROM sqlite_master", *m_cache);
        if (!tables.step())
            fail("reading the file's tables");
        tableCount = tables.integer(0);
    }
    // An application id of 0 alone is not enough, as many SQLite files have it: a file with id 0
    // and one table counts as another program's.
    const bool fresh = applicationId == 0 && tableCount == 0;
    if (!fresh && applicationId != kApplicationId)
        throw RegistryStoreError("the file belongs to another program", SQLITE_NOTADB);
    // A newer program may have changed the layout: reading or writing it could damage it.
    if (version > kSchemaVersion)
        throw NewerStoreError(
            QStringLiteral("\"%1\" was written by a newer version of the family's programs (store "
                           "version %2; this program knows version %3 and older)")
                .arg(m_path)
                .arg(version)
                .arg(kSchemaVersion)
                .toStdString());

    // WAL lets readers go on while one process writes; NORMAL syncs at checkpoints, which
    // survives any crash of a process and never leaves a damaged file.
    exec("PRAGMA journal_mode = WAL");
    exec("PRAGMA synchronous = NORMAL");

    // Tables, roots and both numbers appear together or not at all. The numbers live in the file's
    // header, so a rollback undoes them as well.
    if (version < kSchemaVersion) {
        Transaction transaction(*this);
        exec(kSchema);
        exec(("PRAGMA application_id = " + std::to_string(kApplicationId)).c_str());
        exec(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
        transaction.commit();
    }

    // Run at each opening, so the key is created again if it has been deleted since.
    const auto control = openKey(RootKey::LocalMachine,
                                 QStringLiteral("\\System\\CurrentControlSet\\Control"), true);
    // 0 is not the id of any key, as the roots are 1 and 2 and new rows get higher numbers. With 0
    // no key has the computed "Current User" value.
    m_controlKey = control ? *control : 0;
}

void RegistryStore::exec(const char *sql)
{
    char *message = nullptr;
    const int code = sqlite3_exec(m_db, sql, nullptr, nullptr, &message);
    if (code != SQLITE_OK) {
        // The text is copied before SQLite's own message is freed.
        const std::string text = message ? message : sqlite3_errstr(code);
        sqlite3_free(message);
        throw RegistryStoreError(text, code);
    }
}

// Call it right after the call that failed: SQLite keeps only the state of the latest call on the
// connection. It throws and does not return.
void RegistryStore::fail(const char *what)
{
    throw RegistryStoreError(std::string(what) + ": " + sqlite3_errmsg(m_db),
                             sqlite3_extended_errcode(m_db));
}

// The environment variable wins, then the system-wide directory if it exists, then the user's data
// directory.
QString RegistryStore::defaultPath()
{
    const QByteArray explicitPath = qgetenv("ORVANNE_REGISTRY");
    if (!explicitPath.isEmpty())
        return QFile::decodeName(explicitPath);
    if (QFileInfo(QStringLiteral("/var/lib/orvanne")).isDir())
        return QStringLiteral("/var/lib/orvanne/registry.db");
    QString data = QFile::decodeName(qgetenv("XDG_DATA_HOME"));
    if (data.isEmpty())
        data = QDir::homePath() + QStringLiteral("/.local/share");
    // SQLite creates a missing file but not a missing directory.
    QDir().mkpath(data + QStringLiteral("/orvanne"));
    return data + QStringLiteral("/orvanne/registry.db");
}

RegistryStore &RegistryStore::machine()
{
    // Stores opened before stay open: registry objects made earlier keep theirs.
    static std::vector<std::unique_ptr<RegistryStore>> stores;
    const QString wanted = machinePathOverride().isEmpty() ? defaultPath() : machinePathOverride();
    // Only the newest store is compared. Going from path A to B and back to A opens A a second
    // time. The stores are held by pointer, so references given out earlier stay valid when the
    // vector grows.
    if (stores.empty() || stores.back()->path() != wanted)
        stores.push_back(std::make_unique<RegistryStore>(wanted));
    return *stores.back();
}

// Takes effect at the next call of machine(); an empty path brings back defaultPath().
void RegistryStore::setMachinePath(const QString &path)
{
    machinePathOverride() = path;
}

void RegistryStore::setBusyTimeout(int milliseconds)
{
    if (m_db)
        sqlite3_busy_timeout(m_db, milliseconds);
}

// Nothing means that the key is not there. A database error is thrown instead, so openKey does not
// take it for a missing key and try to insert one.
std::optional<RegistryStore::KeyId> RegistryStore::findChild(KeyId parent, const QString &name)
{
    Statement find(m_db, "SELECT id FROM keys WHERE parent = ?1 AND folded = ?2", *m_cache);
    find.bind(1, parent).bind(2, folded(name));
    if (find.step())
        return find.integer(0);
    if (!find.succeeded())
        fail("looking up a key");
    return std::nullopt;
}

std::optional<RegistryStore::KeyId> RegistryStore::openKey(RootKey root, const QString &path,
                                                           bool create)
{
    QString ignored;
    try {
        return openKey(root, path, create, ignored);
    } catch (const RegistryStoreError &) {
        // An open that fails is silent, as with a key the user may not open.
        return std::nullopt;
    }
}

std::optional<RegistryStore::KeyId> RegistryStore::openKey(RootKey root, const QString &path,
                                                           bool create, QString &problem)
{
    if (isRefused()) {
        problem = m_refusal;
        return std::nullopt;
    }
    // One leading and one trailing backslash are allowed: "\Software\App\" splits into four parts,
    // of which "Software" and "App" remain. An empty path leaves no names and opens the root
    // itself, while a doubled backslash in the middle is refused.
    QStringList names = path.split(QLatin1Char('\\'));
    if (!names.isEmpty() && names.front().isEmpty())
        names.removeFirst();
    if (!names.isEmpty() && names.back().isEmpty())
        names.removeLast();
    if (names.contains(QString())) {
        problem = QStringLiteral("a key name is empty");
        return std::nullopt;
    }
    const KeyId rootId = root == RootKey::LocalMachine ? kLocalMachine : kCurrentUser;

    // Most opens find every key: plain reads, no write lock.
    KeyId at = rootId;
    // Counts the names that already exist. For "Software\App\Main" with only "Software" present,
    // the loop stops at 1 and the checks below start with "App".
    qsizetype found = 0;
    for (; found < names.size(); ++found) {
        const auto child = findChild(at, names[found]);
        if (!child)
            break;
        at = *child;
    }
    if (found == names.size())
        return at;
    // A key that is merely absent leaves problem untouched, unlike the refusals around it.
    if (!create)
        return std::nullopt;
    // Applies only when something has to be created: 512 names pass, 513 do not.
    if (names.size() > kMaxKeyDepth) {
        problem = QStringLiteral("the key would be %1 levels deep; at most %2 are allowed")
                      .arg(names.size())
                      .arg(kMaxKeyDepth);
        return std::nullopt;
    }
    // Bad names are found here before the write lock is taken.
    for (qsizetype i = found; i < names.size(); ++i) {
        problem = keyNameProblem(names[i]);
        if (!problem.isEmpty())
            return std::nullopt;
    }

    // The walk starts again at the root under the write lock, because another program may have
    // created or deleted keys since the first walk. From here on no other process can write until
    // the transaction ends.
    Transaction transaction(*this);
    at = rootId;
    for (const QString &name : std::as_const(names)) {
        if (const auto child = findChild(at, name)) {
            at = *child;
            continue;
        }
        // Checked again: another program may have deleted a key found above.
        problem = keyNameProblem(name);
        // Returning without commit undoes the keys created so far in this walk if this is the
        // outermost transaction; otherwise that is up to the caller that owns the outer one.
        if (!problem.isEmpty())
            return std::nullopt;
        Statement insert(m_db, "INSERT INTO keys(parent, name, folded) VALUES (?1, ?2, ?3)",
                         *m_cache);
        insert.bind(1, at).bind(2, name).bind(3, folded(name));
        insert.step();
        if (!insert.succeeded())
            fail("creating a key");
        // The id column is an INTEGER PRIMARY KEY and therefore the rowid itself, so the new key
        // becomes the parent for the next name.
        at = sqlite3_last_insert_rowid(m_db);
    }
    transaction.commit();
    return at;
}

std::vector<RegistryStore::SubKey> RegistryStore::subKeys(KeyId key)
{
    std::vector<SubKey> keys;
    if (isRefused())
        return keys;
    // New rows normally get the next higher id, so the keys come in the order of their creation,
    // not by name.
    Statement list(m_db, "SELECT id, name FROM keys WHERE parent = ?1 ORDER BY id", *m_cache);
    list.bind(1, key);
    while (list.step())
        keys.push_back({list.integer(0), list.text(1)});
    if (!list.succeeded())
        fail("listing the sub-keys");
    return keys;
}

QStringList RegistryStore::subKeyNames(KeyId key)
{
    QStringList names;
    // The list belongs to this loop alone, so the names can be moved out of it.
    for (SubKey &sub : subKeys(key))
        names << std::move(sub.name);
    return names;
}

std::vector<RegistryValue> RegistryStore::values(KeyId key)
{
    std::vector<RegistryValue> result;
    visitValues(key, [&](const RegistryValue &value) { result.push_back(value); });
    return result;
}

// Hands over the stored values one by one, in order of id, while the query is still running. visit
// must not list values of the same store, since that would take the same cached statement. If the
// query fails midway, visit has already seen the earlier values before the error is thrown.
void RegistryStore::visitValues(KeyId key, const std::function<void(const RegistryValue &)> &visit)
{
    if (isRefused())
        return;
    {
        Statement list(m_db, "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY id",
                       *m_cache);
        list.bind(1, key);
        while (list.step())
            visit({list.text(0), int(list.integer(1)), list.blob(2)});
        if (!list.succeeded())
            fail("listing the values");
    }
    // The computed value comes last, after the stored ones, and is left out when no login name is
    // found.
    if (key == m_controlKey)
        if (const auto user = value(key, kCurrentUserValue))
            visit(*user);
}

// The name is compared without regard to case, as for stored values: "current user" matches too.
bool RegistryStore::isCurrentUserValue(KeyId key, const QString &name)
{
    return key == m_controlKey && folded(name) == folded(kCurrentUserValue);
}

// The name in the result is the stored spelling, not the caller's: asking for "PATH" can return
// "Path".
std::optional<RegistryValue> RegistryStore::value(KeyId key, const QString &name)
{
    if (isRefused())
        return std::nullopt;
    if (isCurrentUserValue(key, name)) {
        const QString user = currentLoginName();
        if (user.isEmpty())
            return std::nullopt;
        // Built in the form TRegistry::WriteString stores, UTF-8 with a closing zero byte, so
        // readers need no special case.
        return RegistryValue {kCurrentUserValue, REG_SZ, user.toUtf8() + '\0'};
    }
    Statement find(m_db, "SELECT name, type, data FROM vals WHERE key = ?1 AND folded = ?2",
                   *m_cache);
    find.bind(1, key).bind(2, folded(name));
    if (find.step())
        return RegistryValue {find.text(0), int(find.integer(1)), find.blob(2)};
    if (!find.succeeded())
        fail("reading a value");
    return std::nullopt;
}

// Throws for each refusal, where value() and deleteValue() answer quietly. A key id without a row
// in keys breaks the foreign key and ends in the error below.
void RegistryStore::setValue(KeyId key, const QString &name, int type, const QByteArray &data)
{
    if (isRefused())
        throw RegistryStoreError("the store is refused", SQLITE_CANTOPEN);
    if (isCurrentUserValue(key, name))
        throw RegistryStoreError("\"Current User\" is answered by the system", SQLITE_READONLY);
    if (const QString problem = valueNameProblem(name); !problem.isEmpty())
        throw RegistryStoreError(problem.toStdString(), SQLITE_CONSTRAINT);
    // The first spelling of a name stays; a value keeps its place in the listing.
    Statement upsert(m_db,
                     "INSERT INTO vals(key, name, folded, type, data) VALUES (?1, ?2, ?3, "
                     "?4, ?5) ON CONFLICT(key, folded) DO UPDATE SET type = excluded.type, "
                     "data = excluded.data",
                     *m_cache);
    // Writing "Path" and later "PATH" meets the same folded name, so the second write changes type
    // and data only; the row keeps its id and the name "Path".
    upsert.bind(1, key)
        .bind(2, name)
        .bind(3, folded(name))
        .bind(4, std::int64_t(type))
        .bind(5, data);
    upsert.step();
    if (!upsert.succeeded())
        fail("writing a value");
}

// openKey starts its own Transaction, which joins this one, so its commit does not yet write
// anything for good. If setValue then fails, the keys just created are rolled back too.
void RegistryStore::setValueAt(RootKey root, const QString &path, const QString &name, int type,
                               const QByteArray &data)
{
    // One transaction: a key another program deletes meanwhile cannot lose the value.
    Transaction transaction(*this);
    QString problem;
    const auto key = openKey(root, path, true, problem);
    if (!key)
        throw RegistryStoreError(QStringLiteral("the key %1 cannot be created: %2")
                                     .arg(shown(path), problem)
                                     .toStdString(),
                                 SQLITE_CONSTRAINT);
    setValue(*key, name, type, data);
    transaction.commit();
}

// False means that nothing was deleted: there is no such value, the store is refused, or it is the
// computed "Current User".
bool RegistryStore::deleteValue(KeyId key, const QString &name)
{
    if (isRefused() || isCurrentUserValue(key, name))
        return false;
    Statement remove(m_db, "DELETE FROM vals WHERE key = ?1 AND folded = ?2", *m_cache);
    remove.bind(1, key).bind(2, folded(name));
    remove.step();
    if (!remove.succeeded())
        fail("deleting a value");
    // Counts the rows of the DELETE just run, which is 0 or 1 because folded names are unique
    // within a key.
    return sqlite3_changes(m_db) > 0;
}

// The two roots cannot be deleted. Values are not listed here, as they go with their key by
// cascade.
bool RegistryStore::deleteKey(KeyId key)
{
    if (isRefused() || key == kLocalMachine || key == kCurrentUser)
        return false;
    Transaction transaction(*this);
    // The key and everything below it, deepest first: removed leaf by leaf, no cascade goes
    // down more than one level, so no depth meets SQLite's limit on nested triggers.
    std::vector<std::pair<std::int64_t, KeyId>> tree; // depth, id
    {
        // Starts with the key at depth 0 and adds the children of each key found, one level deeper
        // each time. The rows are collected before the first DELETE, so the query is not running
        // while its table changes.
        Statement below(m_db,
                        "WITH RECURSIVE tree(id, depth) AS (SELECT id, 0 FROM keys WHERE id = ?1 "
                        "UNION ALL SELECT keys.id, tree.depth + 1 FROM keys JOIN tree ON "
                        "keys.parent = tree.id) SELECT depth, id FROM tree",
                        *m_cache);
        below.bind(1, key);
        while (below.step())
            tree.emplace_back(below.integer(0), below.integer(1));
        if (!below.succeeded())
            fail("finding the keys to delete");
    }
    // The key itself would be the first row, so an empty list means that it no longer exists.
    if (tree.empty())
        return false;
    // Pairs compare by depth first: (0,5), (1,7), (2,9) become 9, 7, 5, and each key is deleted
    // after its sub-keys.
    std::sort(tree.begin(), tree.end(), std::greater<>());
    bool controlGone = false;
    for (const auto &[depth, id] : tree) {
        Statement remove(m_db, "DELETE FROM keys WHERE id = ?1", *m_cache);
        remove.bind(1, id);
        remove.step();
        if (!remove.succeeded())
            fail("deleting a key");
        controlGone = controlGone || id == m_controlKey;
    }
    transaction.commit();
    // SQLite can give a deleted id to a later key, which would then wrongly answer for "Current
    // User". This waits for the commit, because a failure before it leaves the key in place.
    if (controlGone)
        m_controlKey = 0;
    return true;
}

RegistryStore::Transaction::Transaction(RegistryStore &store) : m_store(store)
{
    // Nested use joins the outer transaction.
    if (m_store.m_transactionDepth == 0) {
        // On failure (another program held the lock too long) the depth stays 0.
        const int code = sqlite3_exec(m_store.m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        if (code != SQLITE_OK)
            throw RegistryStoreError("cannot start a transaction on \""
                                         + m_store.m_path.toStdString()
                                         + "\": " + sqlite3_errstr(code),
                                     code);
    }
    ++m_store.m_transactionDepth;
}

RegistryStore::Transaction::~Transaction()
{
    // Only the outermost object rolls back. An inner one that ends without commit undoes nothing
    // by itself, so the code around it must then leave without committing as well.
    if (--m_store.m_transactionDepth == 0 && !m_done)
        sqlite3_exec(m_store.m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

void RegistryStore::Transaction::commit()
{
    // Inner commits do nothing; the outermost decides. If COMMIT throws, m_done stays false and
    // the destructor rolls back.
    if (m_store.m_transactionDepth == 1) {
        m_store.exec("COMMIT");
        m_done = true;
    }
}

// Gives several reads one consistent state, even if other programs commit in between. A
// Transaction cannot be started while a snapshot is active, since SQLite refuses a BEGIN inside
// another; the other way round works and does nothing here.
RegistryStore::ReadSnapshot::ReadSnapshot(RegistryStore &store) : m_store(store)
{
    // Inside a transaction the reads see one state already. BEGIN takes no lock: the
    // snapshot starts at the first read.
    if (m_store.m_db && sqlite3_get_autocommit(m_store.m_db)) {
        m_store.exec("BEGIN");
        // Set only after BEGIN has succeeded, so the destructor does not end a transaction that
        // belongs to someone else.
        m_began = true;
    }
}

RegistryStore::ReadSnapshot::~ReadSnapshot()
{
    if (m_began)
        sqlite3_exec(m_store.m_db, "COMMIT", nullptr, nullptr, nullptr);
}

// The password entry comes first, and the variable serves only when that is empty. A name that
// could not be a key name, such as one with a backslash, gives an empty result, and value() then
// reports no "Current User".
QString RegistryStore::loginNameFrom(const QByteArray &passwdName, const QByteArray &userVariable)
{
    const QString name = QString::fromLocal8Bit(passwdName.isEmpty() ? userVariable : passwdName);
    return keyNameProblem(name).isEmpty() ? name : QString();
}

QString RegistryStore::currentLoginName()
{
    // Uses the effective user, the one whose rights the process runs with. The entry lies in
    // memory that the next lookup may overwrite, so its name is copied at once; it is null when
    // the user has no entry.
    const passwd *entry = ::getpwuid(::geteuid());
    return loginNameFrom(entry && entry->pw_name ? QByteArray(entry->pw_name) : QByteArray(),
                         qgetenv("USER"));
}

// Returns an empty text for a good name. A backslash is excluded because openKey splits paths at
// it, so such a name could not be reached by a path.
QString RegistryStore::keyNameProblem(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("a key name is empty");
    return nameProblem(name, "key name", QStringLiteral("\r\n\\]") + QChar(0));
}

// Looser than for keys: an empty name is accepted, and so are a backslash and "]", since a value
// name is not part of a path.
QString RegistryStore::valueNameProblem(const QString &name)
{
    return nameProblem(name, "value name", QStringLiteral("\r\n") + QChar(0));
}
