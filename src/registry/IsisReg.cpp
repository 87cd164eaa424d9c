/*
 * Keeps a family of programs' shared settings in the machine registry: message texts, languages,
 * applications and user rights. The named operations build a key path and mostly pass it to
 * ReadRegValue or WriteRegValue, which carry the data as a TRegValue; CreateUserRights opens its
 * keys itself, as it tests and writes several values in one visit. IsisRegInitialize must run
 * before RegIsis is used, and each call needs its own IsisRegFinalize, since a shared count
 * decides when the object is made and freed.
 */
#include "registry/IsisReg.h"

// Null except between the first start-up and the shutdown that balances it. Those two functions
// own the object; other code must not delete it.
TRegIsis *RegIsis = nullptr;
// The base paths here end in a backslash because names are appended to them directly. They are
// built during static initialisation, so initialisers in other source files cannot count on them
// being ready.
const QString AppsKey = QStringLiteral("\\SOFTWARE\\Orvanne\\Apps\\");

namespace {

// Start-up requests not yet balanced by a shutdown.
int StartupCount = 0;

const QString kMessagesKey = QStringLiteral("\\SOFTWARE\\Orvanne\\Messages\\");
const QString kLanguagesKey = QStringLiteral("\\SOFTWARE\\Orvanne\\Languages\\");
const QString kUsersKey = QStringLiteral("\\SOFTWARE\\Orvanne\\Users\\");

} // namespace

// Section and key become part of the registry path and the value name, so changing one leaves the
// old entry behind in existing registries. The size 27 is repeated in the header, and both must
// change together.
const CatalogueMessage kMessageCatalogue[27] = {
    {"IsisDB", "BaseNotFound", "No se puede abrir la base de datos", "Could not open data base"},
    {"IsisDB", "MSTNotFound", "No existe archivo maestro", "Master file does not exists"},
    {"IsisDB", "XRFNotFound", "No existe archivo xrf", "XRF file does not exists"},
    {"IsisDB", "IFPNotFound", "No existe archivo invertido", "Inverted file does not exists"},
    {"IsisDB", "TABNotFound", "No existe PFT, FDT o FST", "PFT, FDT or FST does not exists"},
    {"IsisDS", "ERR_RECLOCKED", " no cargado: bloqueado por otra aplicación",
     " not loaded: locked by another application"},
    {"IsisDS", "ERR_RECLOGIDEL", " cargado: logicamente borrado", " loaded: logically deleted"},
    {"IsisDS", "ERR_RECPHYSDEL", " no cargado: físicamente borrado",
     " not loaded: physically deleted"},
    {"IsisDS", "ERR_RECEOF", " no cargado: fin de archivo", "not loaded: eof"},
    {"IsisDS", "ERR_DBMONOUSR", "La base de datos es de acceso mono-usuario",
     "Data Base access is single-user"},
    {"IsisDS", "ERR_DBEWLOCK",
     "Acceso denegado. (probablemente por derecho de escritura exclusivo)",
     "Data Base access denied (probably exclusive write lock)"},
    {"IsisDS", "ERR_FILEMASTER", "El archivo maestro no existe", "File does not exist (master)"},
    {"IsisDS", "ERR_LLCISISETRAP", "Error de bajo nivel de CISIS", "Cisis Low Level Error Trap"},
    {"IsisDS", "ERR_MEMALLOCAT", "Error en alocación de memoria", "Memory Allocation Error"},
    {"IsisDS", "ERR_PAROUTRANG", "Parametro fuera de rango", "Parameter out of range"},
    {"IsisDS", "ERR_RECNOTNORM", "El estado del registro no es RCNORMAL",
     "Record condition is not RCNORMAL"},
    {"IsisDS", "UNKNOWN", "ERROR DESCONOCIDO", "UNKNOWN ERROR"},
    {"IsisDS", "ERRUPDATE", "El registro no se pudo actualizar", "Record not updated"},
    {"IsisDS", "MFNErr", "Error leyendo MFN", "Error reading MFN"},
    {"IsisDS", "DBLOCKED", "Base de datos inhabilidada para entrada de datos", "Data Base Locked"},
    {"IsisDS", "UPDCNFREC", "El registro fue modificado. Lo graba?",
     "The record was modified. Save it?"},
    {"ISISQRY", "ERRSRCSEARCH", "Error en IsisSrcSearch", "IsisSrcSearch Error"},
    {"ISISQRY", "ERR_PARNULLPNT", "Puntero nulo", "NULL pointer"},
    {"ISISQRY", "ERR_PARNULLSTR", "Cadena de tamaño 0", "String with zero size"},
    {"ISISQRY", "ERR_PARSRCSYNT", "Error sintáctico", "Syntax Error (search)"},
    {"ISISQRY", "NOHITS", "No hay resultados", "No hits"},
    {"ISISQRY", "SHORTEXP", "Expresión de búsqueda muy corta", "Very short expression"},
};

// The names are stored as value names exactly as spelled, inner spaces included. Under a changed
// name, a right already set for a user is no longer found, and the default is written beside it.
const UserRight kDefaultUserRights[7] = {
    {"Search", true},  {"DataEntry", false}, {"IFP UpDate", false}, {"IFP Generation", false},
    {"Export", false}, {"Import", false},    {"Print", false},
};

QString TRegValue::toText() const
{
    switch (m_type) {
    case varString:
        return std::get<QString>(m_payload);
    case varInteger:
        return QString::number(toInteger());
    // A date carries a double just as a real does, so its text is the day count: noon on 31
    // December 1899 gives "1.5".
    case varDouble:
    case varDate:
        return QString::number(toReal());
    // The payload counts ten-thousandths, so 12345 gives "1.2345".
    case varCurrency:
        return QString::number(double(toCurrency()) / 10000.0);
    case varBoolean:
        return toBoolean() ? QStringLiteral("True") : QStringLiteral("False");
    }
    // Reached by an empty value and by codes from ofOtherType, which hold no payload to convert.
    return QString();
}

void TRegIsis::ReadRegValue(const QString &keyPath, const QString &valueName, bool canCreate,
                            int typeCode, TRegValue &value)
{
    setRootKey(HKEY_LOCAL_MACHINE);
    // Declared before the key is opened, so that it also covers the early returns and an exception
    // from the conversions below.
    KeyCloser closer {*this};
    if (!OpenKey(keyPath, canCreate))
        return;
    // One read: a value another program deletes meanwhile is either read whole or not found.
    const std::optional<RegistryValue> stored = FindValue(valueName);
    if (!stored)
        return;
    // The caller's code picks the conversion, whatever type is stored. Each conversion finishes
    // before the assignment, so one that throws leaves value as it was.
    switch (typeCode) {
    case varInteger:
        value = TRegValue::integer(IntegerOf(valueName, *stored));
        break;
    case varDouble:
        value = TRegValue::real(FloatOf(valueName, *stored));
        break;
    case varCurrency:
        value = TRegValue::currency(CurrencyOf(valueName, *stored));
        break;
    case varDate:
        value = TRegValue::date(DateOf(valueName, *stored));
        break;
    case varBoolean:
        value = TRegValue::boolean(BoolOf(valueName, *stored));
        break;
    case varString:
        value = TRegValue::text(StringOf(valueName, *stored));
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
    // With an empty name the path would be basePath itself, and opening that would pass for a
    // created subkey.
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
    // Reading may create the application's key, after which AppRegistered finds it. To recognise a
    // first run, ask AppRegistered before calling this.
    ReadRegValue(AppsKey + application + QLatin1Char('\\'), QStringLiteral("Language"), true,
                 varString, value);
    // When nothing was read, value is still empty and language becomes "", replacing what the
    // caller passed in.
    language = value.toText();
}

void TRegIsis::GetCurrentUser(QString &user)
{
    TRegValue value;
    ReadRegValue(QStringLiteral("\\System\\CurrentControlSet\\Control\\"),
                 QStringLiteral("Current User"), false, varString, value);
    user = value.toText();
}

void TRegIsis::RegisterLanguage(const QString &language)
{
    // The language is the name of the value, not its data, so registering it again rewrites the
    // same entry instead of adding a second.
    WriteRegValue(kLanguagesKey, language, true, TRegValue::text(QString()));
}

bool TRegIsis::CreateUserRights(const QString &user)
{
    if (user.isEmpty())
        return false;
    setRootKey(HKEY_LOCAL_MACHINE);
    KeyCloser closer {*this};
    // The rights go into DBRIGHTS, the key opened last; if either key fails to open, none are
    // written.
    if (OpenKey(kUsersKey + user, true)
        && OpenKey(kUsersKey + user + QStringLiteral("\\DBRIGHTS\\"), true)) {
        for (const UserRight &right : kDefaultUserRights)
            if (!ValueExists(QString::fromUtf8(right.name)))
                WriteBool(QString::fromUtf8(right.name), right.granted);
    }
    // True says only that the name was not empty, not that the rights could be written.
    return true;
}

void TRegIsis::WriteMessage(const QString &section, const QString &key, const QString &language,
                            const QString &text)
{
    WriteRegValue(kMessagesKey + section + QLatin1Char('\\') + language + QLatin1Char('\\'), key,
                  true, TRegValue::text(text));
}

void TRegIsis::InstallMessages()
{
    // Section by section: its Spanish texts, then its English ones, in table order.
    const char *sections[] = {"IsisDB", "IsisDS", "ISISQRY"};
    for (const char *section : sections) {
        for (bool english : {false, true}) {
            for (const CatalogueMessage &m : kMessageCatalogue) {
                // A catalogue entry is written only if its section is in the list above; a new
                // section has to be added there too.
                if (qstrcmp(m.section, section) != 0)
                    continue;
                WriteMessage(QString::fromUtf8(m.section), QString::fromUtf8(m.key),
                             english ? QStringLiteral("English") : QStringLiteral("Español"),
                             QString::fromUtf8(english ? m.english : m.spanish));
            }
        }
    }
}

void IsisRegInitialize()
{
    // The count runs downwards from 0: the first call sees 0 and goes on, leaving -1; a second
    // sees -1 and returns, leaving -2.
    if (StartupCount-- != 0)
        return;
    RegIsis = new TRegIsis;
    RegIsis->InstallMessages();
    RegIsis->RegisterLanguage(QStringLiteral("Español"));
    RegIsis->RegisterLanguage(QStringLiteral("English"));
    QString user;
    RegIsis->GetCurrentUser(user);
    // Without a login name user is "", and no rights are created.
    RegIsis->CreateUserRights(user);
}

void IsisRegFinalize()
{
    // After two start-ups the count is -2: the first shutdown brings it to -1 and keeps the
    // object, the second reaches 0 and frees it. A later start-up then builds a new one.
    if (++StartupCount == 0) {
        delete RegIsis;
        RegIsis = nullptr;
    }
}
