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

// Loads `name` for the first of the locale's languages that has one; nothing for the
// C locale or a language without a file (no plain "name.qm" exists to fall back on).
QPointer<QTranslator> loaded(const QLocale &locale, const QString &name, const QString &folder)
{
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(locale, name, QStringLiteral("_"), folder) && !translator->isEmpty()
        && QCoreApplication::installTranslator(translator))
        return translator;
    delete translator;
    return nullptr;
}

} // namespace

QString translationsFolder() { return QStringLiteral(":/i18n"); }

bool installTranslations(const QLocale &locale)
{
    drop(g_own);
    drop(g_qt);
    g_qt = loaded(locale, QStringLiteral("qtbase"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    g_own = loaded(locale, QStringLiteral("vireo-toolbar"), translationsFolder());
    qCDebug(lcApp).noquote() << "translation for" << locale.uiLanguages().join(QLatin1Char(','))
                             << (g_own ? g_own->filePath() : QStringLiteral("none (the program's own texts)"));
    return !g_own.isNull();
}
