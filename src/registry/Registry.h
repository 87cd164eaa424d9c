#pragma once

// TRegistry: the registry object of the component library, over the family's store. It has
// a root key, at most one open key (the current key) and typed reads and writes of the
// current key's values.

#include "registry/RegistryStore.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

// "Invalid data type for '%s'", "Failed to get data for '%s'", "Failed to set data for '%s'".
class ERegistryException : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

enum HKEY { HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE };
constexpr unsigned KEY_ALL_ACCESS = 0xF003F;

class TRegistry
{
public:
    // Closes the current key however an operation ends.
    struct KeyCloser
    {
        TRegistry &registry;
        ~KeyCloser() { registry.CloseKey(); }
    };

    // Root HKEY_CURRENT_USER, full access, lazy writing, on the machine's store.
    TRegistry();
    explicit TRegistry(RegistryStore &store);
    virtual ~TRegistry();
    TRegistry(const TRegistry &) = delete;
    TRegistry &operator=(const TRegistry &) = delete;

    HKEY RootKey() const { return m_root; }
    // A different root closes the current key.
    void setRootKey(HKEY root);
    unsigned Access() const { return m_access; }
    bool LazyWrite() const { return m_lazyWrite; }

    bool OpenKey(const QString &key, bool canCreate);
    void CloseKey();
    bool HasCurrentKey() const { return m_current.has_value(); }
    bool KeyExists(const QString &key);
    bool ValueExists(const QString &name);
    // The stored type of a value of the current key, REG_NONE when there is none.
    int GetDataType(const QString &name);
    QStringList GetKeyNames();
    QStringList GetValueNames();

    qint32 ReadInteger(const QString &name);
    bool ReadBool(const QString &name);
    double ReadFloat(const QString &name);
    qint64 ReadCurrency(const QString &name);
    double ReadDate(const QString &name);
    QString ReadString(const QString &name);

    void WriteInteger(const QString &name, qint32 value);
    void WriteBool(const QString &name, bool value);
    void WriteFloat(const QString &name, double value);
    void WriteCurrency(const QString &name, qint64 value);
    void WriteDate(const QString &name, double value);
    void WriteString(const QString &name, const QString &value);

protected:
    RegistryStore &store() const { return m_store; }

    // A value of the current key in one read of the store; nothing when no key is open, there
    // is no such value or the store fails.
    std::optional<RegistryValue> FindValue(const QString &name);
    // The typed forms of a value already read, as the Read... operations give them; name is
    // the one the caller used, for the error messages.
    static qint32 IntegerOf(const QString &name, const RegistryValue &value);
    static bool BoolOf(const QString &name, const RegistryValue &value);
    static double FloatOf(const QString &name, const RegistryValue &value);
    static qint64 CurrencyOf(const QString &name, const RegistryValue &value);
    static double DateOf(const QString &name, const RegistryValue &value);
    static QString StringOf(const QString &name, const RegistryValue &value);

private:
    // The value as the Read... operations take it: an error when there is none.
    RegistryValue storedValue(const QString &name);
    // The stored bytes of a value of at most limit bytes, of one of the accepted types.
    static QByteArray checkedData(const QString &name, const RegistryValue &value,
                                  std::size_t limit, std::initializer_list<int> types,
                                  std::optional<std::size_t> exactSize);
    void writeData(const QString &name, int type, const QByteArray &data);

    RegistryStore &m_store;
    HKEY m_root = HKEY_CURRENT_USER;
    unsigned m_access = KEY_ALL_ACCESS;
    bool m_lazyWrite = true;
    std::optional<RegistryStore::KeyId> m_current;
};
