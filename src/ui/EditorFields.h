// SPDX-License-Identifier: MIT
#pragma once

#include "model/ServerDefinition.h"

#include <QLocale>
#include <QString>

#include <optional>

// The server editor's mappings between record fields and the text its fields show,
// and the rule that enables "Save". Kept free of widgets so they can be checked alone.

// The SSH port as the port field shows it: an integer in the given locale, with that
// locale's grouping separators.
QString sshPortText(qint64 port, const QLocale &locale = QLocale());
// The integer typed into the port field, read with the locale's rules (its grouping
// separators accepted); nullopt when the text is not an integer.
std::optional<qint64> parseSSHPortText(const QString &text, const QLocale &locale = QLocale());
// What the port becomes after the field's text changed: the parsed integer, or the
// current port when the text does not parse.
qint64 sshPortAfterEdit(qint64 current, const QString &text, const QLocale &locale = QLocale());

// The Mailpit field's text: empty for no port, otherwise plain decimal digits.
QString mailpitPortText(std::optional<qint64> port);
// The whole text as a signed decimal integer: one optional "+" or "-", then one or more
// ASCII digits and nothing else, inside the signed 64-bit range; otherwise nullopt.
// There is no range check beyond that: 0, negative numbers and numbers above 65535 pass.
std::optional<qint64> parseMailpitPortText(const QString &text);

// Whether "Save" is enabled for the working copy. Emptiness is judged on the untrimmed
// text, so a name of one space counts as filled.
bool canSaveServer(const ServerDefinition &server);
