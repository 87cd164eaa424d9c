#include "registry/IsisReg.h"

TRegIsis *RegIsis = nullptr;
const QString AppsKey = QStringLiteral("\\SOFTWARE\\Orvanne\\Apps\\");

QString TRegValue::toText() const
{
    switch (m_type) {
    case varString:
        return std::get<QString>(m_payload);
    case varInteger:
        return QString::number(toInteger());
    case varDouble:
    case varDate:
        return QString::number(toReal());
    case varCurrency:
        return QString::number(double(toCurrency()) / 10000.0);
    case varBoolean:
        return toBoolean() ? QStringLiteral("True") : QStringLiteral("False");
    }
    return QString();
}

void TRegIsis::ReadRegValue(const QString &keyPath, const QString &valueName, bool canCreate,
                            int typeCode, TRegValue &value)
{
    setRootKey(HKEY_LOCAL_MACHINE);
    KeyCloser closer {*this};
    if (!OpenKey(keyPath, canCreate) || !ValueExists(valueName))
        return;
    switch (typeCode) {
    case varInteger:
        value = TRegValue::integer(ReadInteger(valueName));
        break;
    case varDouble:
        value = TRegValue::real(ReadFloat(valueName));
        break;
    case varCurrency:
        value = TRegValue::currency(ReadCurrency(valueName));
        break;
    case varDate:
        value = TRegValue::date(ReadDate(valueName));
        break;
    case varBoolean:
        value = TRegValue::boolean(ReadBool(valueName));
        break;
    case varString:
        value = TRegValue::text(ReadString(valueName));
        break;
    }
}

void TRegIsis::WriteRegValue(const QString &keyPath, const QString &valueName, bool canCreate,
                             TRegValue value)
{
    setRootKey(HKEY_LOCAL_MACHINE);
    KeyCloser closer {*this};
    if (!OpenKey(keyPath, canCreate))
        return;
    switch (value.type()) {
    case varInteger:
        WriteInteger(valueName, value.toInteger());
        break;
    case varDouble:
        WriteFloat(valueName, value.toReal());
        break;
    case varCurrency:
        WriteCurrency(valueName, value.toCurrency());
        break;
    case varDate:
        WriteDate(valueName, value.toReal());
        break;
    case varBoolean:
        WriteBool(valueName, value.toBoolean());
        break;
    case varString:
        WriteString(valueName, value.toText());
        break;
    }
}

bool TRegIsis::CreateSubKey(const QString &basePath, const QString &subKey)
{
    if (subKey.isEmpty())
        return false;
    setRootKey(HKEY_LOCAL_MACHINE);
    KeyCloser closer {*this};
    return OpenKey(basePath + subKey, true);
}

bool TRegIsis::KeyPresent(const QString &keyPath)
{
    setRootKey(HKEY_LOCAL_MACHINE);
    KeyCloser closer {*this};
    return KeyExists(keyPath);
}

bool TRegIsis::RegisterApp(const QString &application)
{
    CreateSubKey(AppsKey, application);
    return true;
}

bool TRegIsis::AppRegistered(const QString &application)
{
    return KeyPresent(AppsKey + application);
}

void TRegIsis::SetAppLanguage(const QString &application, const QString &language)
{
    WriteRegValue(AppsKey + application + QLatin1Char('\\'), QStringLiteral("Language"), true,
                  TRegValue::text(language));
}

void TRegIsis::GetAppLanguage(const QString &application, QString &language)
{
    TRegValue value;
    ReadRegValue(AppsKey + application + QLatin1Char('\\'), QStringLiteral("Language"), true,
                 varString, value);
    language = value.toText();
}

void IsisRegInitialize()
{
    if (!RegIsis)
        RegIsis = new TRegIsis;
}

void IsisRegFinalize()
{
    delete RegIsis;
    RegIsis = nullptr;
}
