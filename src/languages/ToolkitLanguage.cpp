/*
 * Finds the Qt locale whose language carries a given name and swaps in Qt's qtbase translation for
 * it, keeping the installed translator in a function-local static so that the next call can take
 * it out first.
 */
#include "languages/ToolkitLanguage.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

QLocale LocaleOfLanguageName(const QString &language)
{
    for (int code = QLocale::AnyLanguage + 1; code <= QLocale::LastLanguage; ++code) {
        const auto candidate = QLocale::Language(code);
        const QLocale locale(candidate);
        if (locale.language() != candidate)
            continue; // a language without locale data
        // A native name may name a variety ("español de España"): its first word counts too.
        const QString native = locale.nativeLanguageName();
        for (const QString &name :
             {QLocale::languageToString(candidate), native, native.section(QLatin1Char(' '), 0, 0)})
            if (language.compare(name, Qt::CaseInsensitive) == 0)
                return locale;
    }
    return QLocale::c();
}

void UseToolkitLanguage(const QString &language)
{
    static std::unique_ptr<QTranslator> installed;
    // The old translator goes before the new name is looked up, so an unknown name or a failed
    // load ends in built-in English.
    if (installed) {
        QCoreApplication::removeTranslator(installed.get());
        installed.reset();
    }
    const QLocale locale = LocaleOfLanguageName(language);
    if (locale.language() == QLocale::C)
        return;
    auto translator = std::make_unique<QTranslator>();
    // load() tries shorter names in turn, such as qtbase_de_DE and then qtbase_de.
    if (translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))
        && QCoreApplication::installTranslator(translator.get()))
        installed = std::move(translator);
}
