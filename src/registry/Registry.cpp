/*
 * Gives typed reads and writes of registry values on top of a RegistryStore, working on one
 * current key at a time. OpenKey looks a path up from the root and keeps the key's id in
 * m_current, which the value operations then use. A Read... call fetches the raw value through
 * storedValue, and the matching ...Of function has checkedData test its size and type before
 * decoding. A Write... call encodes its value as bytes and ends in writeData. Queries such as
 * ValueExists answer a store error with an empty result, while reads and writes turn it into an
 * ERegistryException.
 */
#include "registry/Registry.h"

#include <QtEndian>

#include <cstring>

namespace {

std::string withName(const char *format, const QString &name)
{
    return QString::fromLatin1(format).arg(name).toStdString();
}

// Numbers are stored in a fixed byte order, whatever the processor: the qint32 258 becomes the
// bytes 02 01 00 00.
template<class T>
QByteArray littleEndian(T value)
{
    QByteArray bytes(sizeof(T), '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// Reads sizeof(T) bytes without looking at the length, so callers pass data whose exact size
// checkedData has confirmed.
template<class T>
T fromLittleEndian(const QByteArray &bytes)
{
    return qFromLittleEndian<T>(bytes.constData());
}

RootKey storeRoot(HKEY root)
{
    return root == HKEY_LOCAL_MACHINE ? RootKey::LocalMachine : RootKey::CurrentUser;
}

} // namespace

TRegistry::TRegistry() : TRegistry(RegistryStore::machine()) { }

TRegistry::TRegistry(RegistryStore &store) : m_store(store) { }

TRegistry::~TRegistry()
{
    CloseKey();
}

// The current key was found under the old root, so it is dropped on a change; setting the same
// root again leaves it open.
void TRegistry::setRootKey(HKEY root)
{
    if (root != m_root) {
        CloseKey();
        m_root = root;
    }
}

// The path is followed from the root, not from the current key. The new key is opened before the
// old one is closed, so a failed open leaves the current key as it was.
bool TRegistry::OpenKey(const QString &key, bool canCreate)
{
    const auto opened = m_store.openKey(storeRoot(m_root), key, canCreate);
    if (!opened)
        return false;
    CloseKey();
    m_current = opened;
    return true;
}

// Only forgets the id; the store holds nothing open for a key, so closing twice is harmless.
void TRegistry::CloseKey()
{
    m_current.reset();
}

// Looks the key up without creating it and without touching the current key. A store failure also
// reads as false.
bool TRegistry::KeyExists(const QString &key)
{
    return m_store.openKey(storeRoot(m_root), key, false).has_value();
}

bool TRegistry::ValueExists(const QString &name)
{
    try {
        return m_current && m_store.value(*m_current, name).has_value();
    } catch (const RegistryStoreError &) {
        return false;
    }
}

// REG_NONE is also the answer for a value stored with that type; ValueExists tells the two cases
// apart.
int TRegistry::GetDataType(const QString &name)
{
    if (!m_current)
        return REG_NONE;
    try {
        const auto value = m_store.value(*m_current, name);
        return value ? value->type : REG_NONE;
    } catch (const RegistryStoreError &) {
        return REG_NONE;
    }
}

QStringList TRegistry::GetKeyNames()
{
    try {
        return m_current ? m_store.subKeyNames(*m_current) : QStringList();
    } catch (const RegistryStoreError &) {
        return {};
    }
}

QStringList TRegistry::GetValueNames()
{
    QStringList names;
    try {
        // The store returns the whole list before the first name is added, so a failure gives an
        // empty list, not a part of one.
        if (m_current)
            for (const RegistryValue &value : m_store.values(*m_current))
                names << value.name;
    } catch (const RegistryStoreError &) { }
    return names;
}

std::optional<RegistryValue> TRegistry::FindValue(const QString &name)
{
    try {
        return m_current ? m_store.value(*m_current, name) : std::nullopt;
    } catch (const RegistryStoreError &) {
        return std::nullopt;
    }
}

// A missing value and a missing current key give the same "Invalid data type" error; "Failed to
// get data" is kept for a store that fails.
RegistryValue TRegistry::storedValue(const QString &name)
{
    std::optional<RegistryValue> value;
    try {
        if (m_current)
            value = m_store.value(*m_current, name);
    } catch (const RegistryStoreError &) {
        throw ERegistryException(withName("Failed to get data for '%1'", name));
    }
    if (!value)
        throw ERegistryException(withName("Invalid data type for '%1'", name));
    return *value;
}

// For a reader of 4 bytes, 5 stored bytes give "Failed to get data", while 3 bytes, or 4 bytes of
// another type, give "Invalid data type".
QByteArray TRegistry::checkedData(const QString &name, const RegistryValue &value,
                                  std::size_t limit, std::initializer_list<int> types,
                                  std::optional<std::size_t> exactSize)
{
    // The size first: data longer than the reader's buffer fails whatever its type.
    if (std::size_t(value.data.size()) > limit)
        throw ERegistryException(withName("Failed to get data for '%1'", name));
    const bool typeFits = std::find(types.begin(), types.end(), value.type) != types.end();
    if (!typeFits || (exactSize && std::size_t(value.data.size()) != *exactSize))
        throw ERegistryException(withName("Invalid data type for '%1'", name));
    return value.data;
}

qint32 TRegistry::IntegerOf(const QString &name, const RegistryValue &value)
{
    return fromLittleEndian<qint32>(checkedData(name, value, 4, {REG_DWORD}, 4));
}

bool TRegistry::BoolOf(const QString &name, const RegistryValue &value)
{
    return IntegerOf(name, value) != 0;
}

double TRegistry::FloatOf(const QString &name, const RegistryValue &value)
{
    return fromLittleEndian<double>(checkedData(name, value, 8, {REG_BINARY}, 8));
}

// Currency and float values share REG_BINARY and 8 bytes, so the stored value does not show which
// one was written. Reading with the other function raises no error but gives a different number.
qint64 TRegistry::CurrencyOf(const QString &name, const RegistryValue &value)
{
    return fromLittleEndian<qint64>(checkedData(name, value, 8, {REG_BINARY}, 8));
}

double TRegistry::DateOf(const QString &name, const RegistryValue &value)
{
    return FloatOf(name, value);
}

QString TRegistry::StringOf(const QString &name, const RegistryValue &value)
{
    // A value without data reads as the empty text, whatever its type.
    if (value.data.isEmpty())
        return QString();
    const QByteArray data =
        checkedData(name, value, std::size_t(-1), {REG_SZ, REG_EXPAND_SZ}, std::nullopt);
    // The text ends at the first zero byte; nothing is expanded.
    const qsizetype end = data.indexOf('\0');
    return QString::fromUtf8(end < 0 ? data : data.left(end));
}

// The Write... operations end here, so a refused store, a forbidden name and a database error all
// reach the caller as the same exception.
void TRegistry::writeData(const QString &name, int type, const QByteArray &data)
{
    if (!m_current)
        throw ERegistryException(withName("Failed to set data for '%1'", name));
    try {
        m_store.setValue(*m_current, name, type, data);
    } catch (const RegistryStoreError &) {
        throw ERegistryException(withName("Failed to set data for '%1'", name));
    }
}

qint32 TRegistry::ReadInteger(const QString &name)
{
    return IntegerOf(name, storedValue(name));
}

bool TRegistry::ReadBool(const QString &name)
{
    return BoolOf(name, storedValue(name));
}

double TRegistry::ReadFloat(const QString &name)
{
    return FloatOf(name, storedValue(name));
}

qint64 TRegistry::ReadCurrency(const QString &name)
{
    return CurrencyOf(name, storedValue(name));
}

double TRegistry::ReadDate(const QString &name)
{
    return DateOf(name, storedValue(name));
}

QString TRegistry::ReadString(const QString &name)
{
    return StringOf(name, storedValue(name));
}

void TRegistry::WriteInteger(const QString &name, qint32 value)
{
    writeData(name, REG_DWORD, littleEndian(value));
}

void TRegistry::WriteBool(const QString &name, bool value)
{
    WriteInteger(name, value ? 1 : 0);
}

void TRegistry::WriteFloat(const QString &name, double value)
{
    writeData(name, REG_BINARY, littleEndian(value));
}

void TRegistry::WriteCurrency(const QString &name, qint64 value)
{
    writeData(name, REG_BINARY, littleEndian(value));
}

void TRegistry::WriteDate(const QString &name, double value)
{
    WriteFloat(name, value);
}

void TRegistry::WriteString(const QString &name, const QString &value)
{
    // The closing zero byte is part of the data: "ab" is stored as three bytes and an empty text
    // as one. StringOf cuts at the first zero, so text after a NUL inside value is not read back.
    writeData(name, REG_SZ, value.toUtf8() + '\0');
}
