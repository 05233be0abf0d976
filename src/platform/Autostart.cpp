// SPDX-License-Identifier: MIT
#include "platform/Autostart.h"

#include "core/Logging.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

namespace Autostart {

QString desktopEntryPath()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative value is to be ignored, as the base directory rules say.
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return QDir(config).filePath(QStringLiteral("autostart/vireo-toolbar.desktop"));
}

QString execWord(const QString &programPath)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool plain = !programPath.isEmpty();
    for (QChar c : programPath) {
        if (reserved.contains(c)) {
            plain = false;
            break;
        }
    }
    QString word;
    if (plain) {
        word = programPath;
    } else {
        word = QStringLiteral("\"");
        for (QChar c : programPath) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
                word += QLatin1Char('\\');
            word += c;
        }
        word += QLatin1Char('"');
    }
    word.replace(QLatin1Char('%'), QStringLiteral("%%"));
    // The value's own escapes, over the whole quoted word: a raw line break would end the
    // line, a raw tab is no character a string value may hold.
    word.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    word.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    word.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
    word.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    return word;
}

QByteArray desktopEntry(const QString &programPath)
{
    const QStringList lines = {
        QStringLiteral("[Desktop Entry]"),
        QStringLiteral("Type=Application"),
        QStringLiteral("Version=1.0"),
        QStringLiteral("Name=VireoToolbar"),
        QStringLiteral("Comment=Start, stop and reach your Parallels or libvirt development servers from the tray"),
        QStringLiteral("Exec=") + execWord(programPath),
        QStringLiteral("Icon=vireo-toolbar"),
        QStringLiteral("Terminal=false"),
        QStringLiteral("StartupNotify=false"),
        QStringLiteral("X-GNOME-Autostart-enabled=true"),
    };
    return (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

bool entryEnables(const QByteArray &text)
{
    for (const QByteArray &raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false")
            return false;
    }
    return true;
}

std::optional<QString> writeEntry(const QString &path, const QString &programPath)
{
    if (!QDir().mkpath(QFileInfo(path).path()))
        return QCoreApplication::translate("Autostart", "Could not create the folder %1").arg(QFileInfo(path).path());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    file.write(desktopEntry(programPath));
    if (!file.commit())
        return file.errorString();
    qCDebug(lcApp) << "autostart entry written:" << path << "for" << programPath;
    return std::nullopt;
}

std::optional<QString> removeEntry(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    if (!file.remove())
        return file.errorString();
    qCDebug(lcApp) << "autostart entry removed:" << path;
    return std::nullopt;
}

} // namespace Autostart
