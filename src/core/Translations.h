// SPDX-License-Identifier: MIT
#pragma once

#include <QLocale>
#include <QString>

// Installs the program's translation for `locale` (the system's, as Qt reads LANGUAGE,
// LC_ALL, LC_MESSAGES and LANG, unless told otherwise) and Qt's own for the same
// language (the standard dialog buttons), replacing those a previous call installed.
// Where the program has no translation for the locale's languages, its own texts stay.
// Returns whether the program's translation was found. Needs a QCoreApplication.
bool installTranslations(const QLocale &locale = QLocale::system());

// The folder the program's compiled translations are read from (a resource folder).
QString translationsFolder();
