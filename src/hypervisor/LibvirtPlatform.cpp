// SPDX-License-Identifier: MIT
#include "hypervisor/LibvirtPlatform.h"

#include <QDir>
#include <QList>
#include <QRegularExpression>

QStringList homebrewLibvirtCandidates(const QStringList &prefixes)
{
    QStringList folders;
    for (const QString &prefix : prefixes) {
        const QString folder = QDir::cleanPath(prefix);
        if (!prefix.isEmpty() && !folders.contains(folder))
            folders << folder;
    }
    QStringList candidates;
    for (const QString &folder : std::as_const(folders))
        candidates << folder + QStringLiteral("/opt/libvirt/lib/libvirt.0.dylib")
                   << folder + QStringLiteral("/lib/libvirt.0.dylib");
    return candidates;
}

namespace {

// The arguments of one line of an SSH configuration: blanks separate them, double quotes
// group them.
QStringList configWords(const QString &arguments)
{
    QStringList words;
    QString word;
    bool quoted = false;
    bool inWord = false;
    for (const QChar c : arguments) {
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && c.isSpace()) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words << word;
    return words;
}

} // namespace

QStringList sshConfigHosts(const QByteArray &config)
{
    // The keyword, then blanks or one "=" (blanks around it allowed), then the arguments.
    static const QRegularExpression keyword(QStringLiteral("^([^\\s=]+)(?:\\s*=\\s*|\\s+)(.*)$"));
    // A name as a URI's host takes it: letters, digits, dots, hyphens and underscores.
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9_](?:[A-Za-z0-9._-]*[A-Za-z0-9_])?$"));
    QStringList hosts;
    const QList<QByteArray> lines = config.split('\n');
    for (const QByteArray &bytes : lines) {
        const QString line = QString::fromUtf8(bytes).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QRegularExpressionMatch match = keyword.match(line);
        if (!match.hasMatch() || match.captured(1).compare(QLatin1String("host"), Qt::CaseInsensitive) != 0)
            continue;
        for (const QString &name : configWords(match.captured(2))) {
            if (plainName.match(name).hasMatch() && !hosts.contains(name))
                hosts << name;
        }
    }
    return hosts;
}

QStringList remoteLibvirtURIs(const QStringList &hosts)
{
    QStringList uris;
    for (const QString &host : hosts)
        uris << QStringLiteral("qemu+ssh://") + host + QStringLiteral("/system");
    return uris;
}
