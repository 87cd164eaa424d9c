#pragma once

// TRegIsis: every operation of the program on the family's registry tree under
// HKEY_LOCAL_MACHINE "\SOFTWARE\Orvanne\". Each operation opens its key, works and closes
// it on every way out; no key stays open between calls.

#include "registry/Registry.h"

#include <QString>

#include <variant>

// A typed registry value: a type code and the payload it names.
enum TRegValueType {
    varEmpty = 0,
    varInteger = 3,
    varDouble = 5,
    varCurrency = 6,
    varDate = 7,
    varBoolean = 11,
    varString = 256,
};

class TRegValue
{
public:
    TRegValue() = default;
    static TRegValue integer(qint32 value) { return TRegValue(varInteger, value); }
    static TRegValue real(double value) { return TRegValue(varDouble, value); }
    // Ten-thousandths.
    static TRegValue currency(qint64 value) { return TRegValue(varCurrency, value); }
    // Days since 30 December 1899; the fraction is the time of day.
    static TRegValue date(double value) { return TRegValue(varDate, value); }
    static TRegValue boolean(bool value) { return TRegValue(varBoolean, value); }
    static TRegValue text(const QString &value) { return TRegValue(varString, value); }
    // A value of a code neither read nor written here (2, 8, ...).
    static TRegValue ofOtherType(int code) { return TRegValue(code, std::monostate()); }

    int type() const { return m_type; }
    qint32 toInteger() const { return std::get<qint32>(m_payload); }
    double toReal() const { return std::get<double>(m_payload); }
    qint64 toCurrency() const { return std::get<qint64>(m_payload); }
    bool toBoolean() const { return std::get<bool>(m_payload); }
    // "" for an empty value, the text of a text, the decimal form of a number.
    QString toText() const;

    bool operator==(const TRegValue &other) const = default;

private:
    using Payload = std::variant<std::monostate, qint32, double, qint64, bool, QString>;
    TRegValue(int type, Payload payload) : m_type(type), m_payload(std::move(payload)) { }
    int m_type = varEmpty;
    Payload m_payload;
};

class TRegIsis : public TRegistry
{
public:
    using TRegistry::TRegistry;

    // Reads a value of the key into value, tagged with typeCode. The value keeps what it held
    // when the key cannot be opened, the value does not exist or the code is not one of
    // 3, 5, 6, 7, 11, 256. A stored type that does not fit raises ERegistryException.
    void ReadRegValue(const QString &keyPath, const QString &valueName, bool canCreate,
                      int typeCode, TRegValue &value);
    // Writes a value of code 3, 5, 6, 7, 11 or 256; other codes write nothing (the key is
    // still opened, and created with canCreate). A key that cannot be opened is silent.
    void WriteRegValue(const QString &keyPath, const QString &valueName, bool canCreate,
                       TRegValue value);
    // Opens basePath directly followed by subKey, with creation; false for an empty name.
    bool CreateSubKey(const QString &basePath, const QString &subKey);
    bool KeyPresent(const QString &keyPath);

    // The login name from the machine key; "" when there is none. Creates nothing.
    void GetCurrentUser(QString &user);
    void RegisterLanguage(const QString &language);
    // Writes the default rights the user does not have yet; false for an empty name.
    bool CreateUserRights(const QString &user);
    bool RegisterApp(const QString &application);
    bool AppRegistered(const QString &application);
    void WriteMessage(const QString &section, const QString &key, const QString &language,
                      const QString &text);
    void SetAppLanguage(const QString &application, const QString &language);
    void GetAppLanguage(const QString &application, QString &language);
    // The family's message catalogue, rewritten whole.
    void InstallMessages();
};

extern const QString AppsKey; // "\SOFTWARE\Orvanne\Apps\"

struct CatalogueMessage
{
    const char *section;
    const char *key;
    const char *spanish;
    const char *english;
};
// The family's messages, in the order they are written.
extern const CatalogueMessage kMessageCatalogue[27];

struct UserRight
{
    const char *name;
    bool granted;
};
extern const UserRight kDefaultUserRights[7];

// The program's one registry object. The module start-up creates it and installs the
// family's messages, languages and the current user's rights, once per process; the
// shutdown that balances it frees the object.
extern TRegIsis *RegIsis;
void IsisRegInitialize();
void IsisRegFinalize();
