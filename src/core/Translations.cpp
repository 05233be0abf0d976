// SPDX-License-Identifier: MIT
#include "core/Translations.h"

#include "core/Logging.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

namespace {

QPointer<QTranslator> g_own;
QPointer<QTranslator> g_qt;

void drop(QPointer<QTranslator> &translator)
{
    if (!translator)
        return;
    QCoreApplication::removeTranslator(translator);
    delete translator.data();
}

// Loads `name` for the first of the locale's languages that has one (de_AT finds de). An
// English one ahead of it ends the search: English is the program's own language. So does
// the C locale; no plain "name.qm" exists to fall back on.
QPointer<QTranslator> loaded(const QLocale &locale, const QString &name, const QString &folder)
{
    auto *translator = new QTranslator(QCoreApplication::instance());
    for (QString language : locale.uiLanguages()) {
        language.replace(QLatin1Char('-'), QLatin1Char('_'));
        if (language == QLatin1String("C") || language == QLatin1String("en") ||
            language.startsWith(QLatin1String("en_")))
            break;
        if (translator->load(name + QLatin1Char('_') + language, folder) && !translator->isEmpty() &&
            QCoreApplication::installTranslator(translator))
            return translator;
    }
    delete translator;
    return nullptr;
}

} // namespace

QString translationsFolder() { return QStringLiteral(":/i18n"); }

bool installTranslations(const QLocale &locale)
{
    drop(g_own);
    drop(g_qt);
    g_own = loaded(locale, QStringLiteral("vireo-toolbar"), translationsFolder());
    // Qt's own texts in the same language as ours, so a dialog never mixes two: none
    // where the program speaks its own English.
    if (g_own)
        g_qt = loaded(QLocale(g_own->language()), QStringLiteral("qtbase"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    qCDebug(lcApp).noquote() << "translation for" << locale.uiLanguages().join(QLatin1Char(','))
                             << (g_own ? g_own->filePath() : QStringLiteral("none (the program's own texts)"));
    return !g_own.isNull();
}
