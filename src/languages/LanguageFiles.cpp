#include "languages/LanguageFiles.h"
#include "languages/ToolkitLanguage.h"

#include "platform/Controls.h"
#include "platform/Form.h"
#include "platform/FunGen.h"
#include "platform/IniFile.h"
#include "registry/IsisReg.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

QString &folderOverride()
{
    static QString folder;
    return folder;
}

// How a component's texts go into a language file, by its exact class name.
enum class TextKind { None, Caption, MenuItem, Notebook, Grid, RadioGroup };

TextKind textKindOf(const QObject *component)
{
    const QByteArray name = component->metaObject()->className();
    for (const char *caption : {"TButton", "TCheckBox", "TRadioButton", "TBitBtn", "TPanel",
                                "TLabel", "TStaticText", "TGroupBox"})
        if (name == caption)
            return TextKind::Caption;
    if (name == "TMenuItem")
        return TextKind::MenuItem;
    if (name == "TTabbedNotebook")
        return TextKind::Notebook;
    if (name == "TStringGrid")
        return TextKind::Grid;
    if (name == "TRadioGroup")
        return TextKind::RadioGroup;
    return TextKind::None;
}

QString captionOf(const QObject *component)
{
    if (auto *button = qobject_cast<const QAbstractButton *>(component))
        return button->text();
    if (auto *label = qobject_cast<const QLabel *>(component))
        return label->text();
    if (auto *panel = qobject_cast<const TPanel *>(component))
        return panel->caption();
    if (auto *group = qobject_cast<const QGroupBox *>(component))
        return group->title();
    return QString();
}

void setCaption(QObject *component, const QString &caption)
{
    if (auto *button = qobject_cast<QAbstractButton *>(component))
        button->setText(caption);
    else if (auto *label = qobject_cast<TLabel *>(component))
        label->setText(caption);
    else if (auto *label = qobject_cast<QLabel *>(component))
        label->setText(caption);
    else if (auto *panel = qobject_cast<TPanel *>(component))
        panel->setCaption(caption);
    else if (auto *group = qobject_cast<QGroupBox *>(component))
        group->setTitle(caption);
}

QString hintOf(const QObject *component)
{
    if (auto *widget = qobject_cast<const QWidget *>(component))
        return widget->toolTip();
    // A menu item's hint is its status tip: its tool tip answers a text made from the
    // caption when none was set.
    if (auto *action = qobject_cast<const QAction *>(component))
        return action->statusTip();
    return QString();
}

void setHint(QObject *component, const QString &hint)
{
    if (auto *widget = qobject_cast<QWidget *>(component))
        widget->setToolTip(hint);
    else if (auto *action = qobject_cast<QAction *>(component))
        action->setStatusTip(hint);
}

// Each element followed by ",".
QString listValue(const QStringList &elements)
{
    QString value;
    for (const QString &element : elements)
        value += element + QLatin1Char(',');
    return value;
}

QString mainTextOf(QObject *component, TextKind kind)
{
    switch (kind) {
    case TextKind::Caption:
        return captionOf(component);
    case TextKind::MenuItem:
        return static_cast<QAction *>(component)->text();
    case TextKind::Notebook: {
        auto *notebook = static_cast<TTabbedNotebook *>(component);
        QStringList pages;
        for (int i = 0; i < notebook->count(); ++i)
            pages << notebook->tabText(i);
        return listValue(pages);
    }
    case TextKind::Grid: {
        auto *grid = static_cast<TStringGrid *>(component);
        QStringList cells;
        if (grid->fixedColumns() == 1)
            for (int r = 0; r < grid->rowCount(); ++r)
                cells << grid->cell(0, r);
        if (grid->fixedRows() == 1)
            for (int c = 0; c < grid->columnCount(); ++c)
                cells << grid->cell(c, 0);
        return listValue(cells);
    }
    case TextKind::RadioGroup:
        return listValue(static_cast<TRadioGroup *>(component)->items());
    case TextKind::None:
        break;
    }
    return QString();
}

void applyMainText(QObject *component, TextKind kind, QString value)
{
    QString head;
    switch (kind) {
    case TextKind::Caption:
        setCaption(component, value);
        break;
    case TextKind::MenuItem:
        static_cast<QAction *>(component)->setText(value);
        break;
    case TextKind::Notebook: {
        auto *notebook = static_cast<TTabbedNotebook *>(component);
        for (int i = 0; i < notebook->count(); ++i) {
            SplitFirst(QStringLiteral(","), value, head);
            notebook->setTabText(i, head);
        }
        break;
    }
    case TextKind::Grid: {
        auto *grid = static_cast<TStringGrid *>(component);
        if (grid->fixedColumns() == 1)
            for (int r = 0; r < grid->rowCount(); ++r) {
                SplitFirst(QStringLiteral(","), value, head);
                grid->setCell(0, r, head);
            }
        if (grid->fixedRows() == 1)
            for (int c = 0; c < grid->columnCount(); ++c) {
                SplitFirst(QStringLiteral(","), value, head);
                grid->setCell(c, 0, head);
            }
        break;
    }
    case TextKind::RadioGroup: {
        auto *group = static_cast<TRadioGroup *>(component);
        for (int i = 0; i < group->items().size(); ++i) {
            SplitFirst(QStringLiteral(","), value, head);
            group->setItem(i, head);
        }
        break;
    }
    case TextKind::None:
        break;
    }
}

QString textKey(const QObject *component)
{
    return QString::fromLatin1(component->metaObject()->className()) + QLatin1Char('-')
        + component->objectName();
}

QString &programFolderOverride()
{
    static QString folder;
    return folder;
}

QString programFolder()
{
    return programFolderOverride().isEmpty() ? QCoreApplication::applicationDirPath()
                                             : programFolderOverride();
}

// The folder of the shipped data (<prefix>/share/veldra) when the program is installed;
// empty when it runs from its build folder. The path from the executables' folder is the one
// the installation uses.
QString installedDataFolder()
{
    const QDir program(programFolder());
    if (!program.exists(QStringLiteral(VELDRA_INSTALLED_DATA_DIR)))
        return QString();
    return QDir::cleanPath(program.filePath(QStringLiteral(VELDRA_INSTALLED_DATA_DIR)));
}

// The folder of the shipped language files when the program is installed; empty when it runs
// from its build folder.
QString shippedFolder()
{
    if (!folderOverride().isEmpty())
        return QString();
    const QString installed = installedDataFolder();
    return installed.isEmpty() ? QString() : installed + QStringLiteral("/languages");
}

// The user's own folder of the program's data, $XDG_DATA_HOME/veldra; empty without a home.
QString userDataFolder()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return data.isEmpty() ? QString() : data + QStringLiteral("/veldra");
}

QString languageFileName(const QString &application, const QString &language)
{
    return application + QLatin1Char('-') + language + QStringLiteral(".ini");
}

// The file of that name in the folder, matched without regard to letter case as the family's
// home system matches names; empty when there is none.
QString existingFileIn(const QString &folder, const QString &name)
{
    const QDir dir(folder);
    const QString folded = name.toCaseFolded();
    for (const QString &entry : dir.entryList(QDir::Files | QDir::Hidden))
        if (entry.toCaseFolded() == folded)
            return dir.filePath(entry);
    return QString();
}

// Before the first write of a language into the user's folder: the folder is made, and a
// shipped file of the language is copied there, so that writing keeps its other keys as a
// write into an existing file does.
void prepareUserFile(const QString &application, const QString &language)
{
    const QString user = WritableLanguageFilePath(application, language);
    if (shippedFolder().isEmpty() || user.isEmpty() || QFileInfo::exists(user))
        return;
    QDir().mkpath(LanguageFolder());
    const QString source = LanguageFilePath(application, language);
    if (source == user)
        return;
    // The copy keeps the shipped file's spelling of the name.
    const QString target = QDir(LanguageFolder()).filePath(QFileInfo(source).fileName());
    const auto refuse = [&] {
        throw EIniFileException(QStringLiteral("Unable to write to %1").arg(target).toStdString());
    };
    if (!QFile::copy(source, target))
        refuse();
    // The copy is the user's to edit, whatever rights the shipped file has.
    if (!QFile::setPermissions(
            target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther))
        refuse();
}

} // namespace

QString LanguageFolder()
{
    if (!folderOverride().isEmpty())
        return folderOverride();
    if (shippedFolder().isEmpty())
        return programFolder();
    // Empty without a home to write into: the shipped files are read, nothing is written.
    return userDataFolder();
}

QString UserProfilesFolder()
{
    const QString data = userDataFolder();
    return data.isEmpty() ? QString() : data + QStringLiteral("/profiles");
}

QString RunLogPath()
{
    const QString data = userDataFolder();
    return data.isEmpty() ? QString() : data + QStringLiteral("/conversions.log");
}

QString ShippedProfilesFolder()
{
    const QString installed = installedDataFolder();
    return installed.isEmpty() ? QStringLiteral(VELDRA_SOURCE_PROFILES)
                               : installed + QStringLiteral("/profiles");
}

void SetLanguageFolder(const QString &folder)
{
    folderOverride() = folder;
}

void SetProgramFolder(const QString &folder)
{
    programFolderOverride() = folder;
}

bool IsSafeLanguageFileName(const QString &name)
{
    // Only a path delimiter leads out: the whole name ends in ".ini", so dots never do.
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return false;
    for (QChar c : name)
        if (c.unicode() < 32 || c.unicode() == 127)
            return false;
    return true;
}

QString WritableLanguageFilePath(const QString &application, const QString &language)
{
    const QString folder = LanguageFolder();
    if (folder.isEmpty() || !IsSafeLanguageFileName(application)
        || !IsSafeLanguageFileName(language))
        return QString();
    const QString wanted = languageFileName(application, language);
    const QString found = existingFileIn(folder, wanted);
    return found.isEmpty() ? QDir(folder).filePath(wanted) : found;
}

QString LanguageFilePath(const QString &application, const QString &language)
{
    if (!IsSafeLanguageFileName(application) || !IsSafeLanguageFileName(language))
        return QString();
    const QString user = WritableLanguageFilePath(application, language);
    if ((!user.isEmpty() && QFileInfo::exists(user)) || shippedFolder().isEmpty())
        return user;
    const QString shipped =
        existingFileIn(shippedFolder(), languageFileName(application, language));
    return shipped.isEmpty() ? user : shipped;
}

void SaveFormTexts(TForm *form, const QString &fileName)
{
    if (fileName.isEmpty())
        return;
    QList<std::pair<QString, QString>> entries;
    for (QObject *component : form->components()) {
        const TextKind kind = textKindOf(component);
        if (kind == TextKind::None)
            continue;
        const QString main = mainTextOf(component, kind);
        const QString hint = hintOf(component);
        if (!main.isEmpty())
            entries.append({textKey(component), main});
        if (!hint.isEmpty())
            entries.append({textKey(component) + QStringLiteral("-Hint"), hint});
    }
    // One rewrite for the window; a refused one still leaves the keys before the refused key.
    TIniFile(fileName).WriteStrings(form->Name(), entries);
}

void LoadFormTexts(TForm *form, const QString &fileName)
{
    if (fileName.isEmpty())
        return;
    TIniFile ini(fileName);
    const QString section = form->Name();
    for (QObject *component : form->components()) {
        const QString value = ini.ReadString(section, textKey(component), QString());
        const QString hint =
            ini.ReadString(section, textKey(component) + QStringLiteral("-Hint"), QString());
        const TextKind kind = textKindOf(component);
        if (value.isEmpty() || kind == TextKind::None)
            continue;
        applyMainText(component, kind, value);
        setHint(component, hint);
    }
}

void CreateLanguageFile(const QString &application, const QString &language)
{
    const QList<TForm *> forms = TForm::screenForms();
    prepareUserFile(application, language);
    const QString path = WritableLanguageFilePath(application, language);
    for (TForm *form : forms)
        SaveFormTexts(form, path);
}

void ApplyLanguage(const QString &application, const QString &language)
{
    // No language (none stored, or a store that refuses access): the windows keep their
    // built-in texts, which are Spanish, and Qt's own texts follow them.
    UseToolkitLanguage(language.isEmpty() ? QStringLiteral("Español") : language);
    const QList<TForm *> forms = TForm::screenForms();
    const QString path = LanguageFilePath(application, language);
    for (TForm *form : forms)
        LoadFormTexts(form, path);
}

void InitApplication(TRegIsis &registry, const QString &application)
{
    if (!registry.AppRegistered(application)) {
        registry.RegisterApp(application);
        CreateLanguageFile(application, QStringLiteral("Español"));
        registry.SetAppLanguage(application, QStringLiteral("Español"));
    }
    QString language;
    registry.GetAppLanguage(application, language);
    ApplyLanguage(application, language);
}
