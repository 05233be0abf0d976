// SPDX-License-Identifier: MIT
#include "launchers/SSHLauncher.h"
#include "core/ShellQuoting.h"
#include "core/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <QCoreApplication>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SSHLauncher {

namespace {

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// The home folder of a named user, or nothing when there is no such user.
std::optional<QString> homeOfUser(const QString &user)
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    const QByteArray name = user.toLocal8Bit();
    passwd entry{};
    passwd *found = nullptr;
    int rc;
    while ((rc = ::getpwnam_r(name.constData(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (rc != 0 || !found || !found->pw_dir)
        return std::nullopt;
    return QFile::decodeName(found->pw_dir);
}

// Joins a home folder and the rest of a path that starts with "/" (or is empty) without
// doubling the separator when the home folder is the root.
QString joinHome(QString home, const QString &rest)
{
    while (home.size() > 1 && home.endsWith(QLatin1Char('/')))
        home.chop(1);
    if (home == QLatin1String("/") && !rest.isEmpty())
        return rest;
    return home + rest;
}

// The file-system form of a path; nothing when it cannot be one (an embedded NUL would
// silently cut the path short).
std::optional<QByteArray> nativePath(const QString &path)
{
    if (path.contains(QChar(0)))
        return std::nullopt;
    return QFile::encodeName(path);
}

// Why the folder at path is not safe to keep the scripts in, or nothing when it is.
std::optional<QString> unsafeFolderReason(const QString &path)
{
    const auto native = nativePath(path);
    if (!native)
        return QCoreApplication::translate("SSHLauncher", "Invalid folder name");
    struct stat info {};
    if (::lstat(native->constData(), &info) != 0)
        return QCoreApplication::translate("SSHLauncher", "Cannot inspect the folder %1: %2")
            .arg(path, errnoText(errno));
    if (S_ISLNK(info.st_mode))
        return QCoreApplication::translate("SSHLauncher", "The folder %1 is a symbolic link").arg(path);
    if (!S_ISDIR(info.st_mode))
        return QCoreApplication::translate("SSHLauncher", "%1 is not a folder").arg(path);
    if (info.st_uid != ::geteuid())
        return QCoreApplication::translate("SSHLauncher", "The folder %1 is not owned by the current user").arg(path);
    if (info.st_mode & (S_IWGRP | S_IWOTH))
        return QCoreApplication::translate("SSHLauncher", "The folder %1 can be written by other users").arg(path);
    return std::nullopt;
}

// Takes the group's and others' bits off a folder that unsafeFolderReason has accepted
// (ours, a real folder), so nobody else can read the scripts in it. The folder is opened
// without following a link and changed through that descriptor.
std::optional<QString> keepToOwner(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return QCoreApplication::translate("SSHLauncher", "Cannot open the folder %1: %2").arg(path, errnoText(errno));
    std::optional<QString> failure;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        failure =
            QCoreApplication::translate("SSHLauncher", "Cannot inspect the folder %1: %2").arg(path, errnoText(errno));
    } else if (info.st_uid != ::geteuid()) {
        failure =
            QCoreApplication::translate("SSHLauncher", "The folder %1 is not owned by the current user").arg(path);
    } else if ((info.st_mode & 07777) != 0700) {
        if (::fchmod(fd, 0700) != 0)
            failure = QCoreApplication::translate("SSHLauncher", "Cannot set the permissions of %1: %2")
                          .arg(path, errnoText(errno));
    }
    ::close(fd);
    return failure;
}

} // namespace

QString target(const ServerDefinition &server) { return server.sshUser + QLatin1Char('@') + server.host; }

QString shown(const QString &text)
{
    QString result;
    result.reserve(text.size() + 8);
    for (QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"') || c == QLatin1Char('$') || c == QLatin1Char('`'))
            result += QLatin1Char('\\');
        result += c;
    }
    return result;
}

QString expandTilde(const QString &path)
{
    if (!path.startsWith(QLatin1Char('~')))
        return path;
    qsizetype slash = path.indexOf(QLatin1Char('/'));
    const QString user = path.mid(1, slash < 0 ? -1 : slash - 1);
    const QString rest = slash < 0 ? QString() : path.mid(slash);
    if (user.isEmpty())
        return joinHome(QDir::homePath(), rest);
    if (const auto home = homeOfUser(user))
        return joinHome(*home, rest);
    return path;
}

QString identity(const ServerDefinition &server) { return trimmedText(server.sshIdentityFile); }

QString commandLine(const ServerDefinition &server, const QString &jump)
{
    QString line = QStringLiteral("/usr/bin/ssh -p ") + QString::number(server.sshPort);
    const QString identityFile = identity(server);
    if (!identityFile.isEmpty())
        line += QStringLiteral(" -i ") + shellQuoted(expandTilde(identityFile));
    if (!jump.isEmpty())
        line += QStringLiteral(" -J ") + shellQuoted(jump);
    // The target is one quoted word whatever the user name holds. One that starts with "-"
    // is read by ssh as a single option with no destination after it, so ssh prints its
    // usage and connects nowhere; the option's value is never acted on.
    line += QLatin1Char(' ') + shellQuoted(target(server));
    return line;
}

QString scriptFileName(const QString &serverName)
{
    QString name = serverName;
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    return QStringLiteral("SSH-") + name + QStringLiteral(".command");
}

QByteArray scriptContent(const ServerDefinition &server, const QString &jump)
{
    const QStringList lines = {
        QString::fromLatin1(kInterpreter).prepend(QStringLiteral("#!")),
        QStringLiteral("clear"),
        QStringLiteral("echo \"Connecting to ") + shown(server.name) + QStringLiteral(" (") + shown(target(server)) +
            QStringLiteral(")...\""),
        QStringLiteral("exec ") + commandLine(server, jump),
    };
    return lines.join(QLatin1Char('\n')).toUtf8();
}

Outcome<QString> preparePrivateFolder(const QString &folder)
{
    if (folder.isEmpty())
        return SystemError{QCoreApplication::translate("SSHLauncher", "No folder was given for the launcher")};
    const QString path = QDir::cleanPath(QDir(folder).absolutePath());
    if (!nativePath(path))
        return SystemError{QCoreApplication::translate("SSHLauncher", "Invalid folder name")};

    // Every missing folder on the way is made here, private from the start, and only
    // inside a folder that is itself private: nothing is created in a shared or foreign
    // folder, nor through a symbolic link.
    QStringList missing;
    QString existing = path;
    for (;;) {
        struct stat info {};
        if (::lstat(QFile::encodeName(existing).constData(), &info) == 0)
            break;
        if (errno != ENOENT)
            return SystemError{QCoreApplication::translate("SSHLauncher", "Cannot inspect the folder %1: %2")
                                   .arg(existing, errnoText(errno))};
        missing.prepend(existing);
        const QString up = QFileInfo(existing).path();
        if (up == existing)
            break;
        existing = up;
    }
    if (!missing.isEmpty()) {
        if (auto reason = unsafeFolderReason(existing))
            return SystemError{*reason};
    }
    for (const QString &at : std::as_const(missing)) {
        const QByteArray native = QFile::encodeName(at);
        if (::mkdir(native.constData(), 0700) != 0) {
            if (errno == EEXIST)
                continue; // made meanwhile by someone else: the checks below judge it
            return SystemError{QCoreApplication::translate("SSHLauncher", "Cannot create the folder %1: %2")
                                   .arg(at, errnoText(errno))};
        }
        // The creation mask may have taken bits from the owner; these folders are ours.
        if (::chmod(native.constData(), 0700) != 0)
            return SystemError{QCoreApplication::translate("SSHLauncher", "Cannot set the permissions of %1: %2")
                                   .arg(at, errnoText(errno))};
    }

    // The folder holding ours must be as private as ours: whoever can write there can
    // swap our folder for one of their own.
    const QString parent = QFileInfo(path).path();
    if (parent != path) {
        if (auto reason = unsafeFolderReason(parent))
            return SystemError{*reason};
    }
    if (auto reason = unsafeFolderReason(path))
        return SystemError{*reason};
    if (auto failure = keepToOwner(path))
        return SystemError{*failure};
    return path;
}

Outcome<QString> writeScript(const QString &folder, const ServerDefinition &server, const QString &jump)
{
    Outcome<QString> prepared = preparePrivateFolder(folder);
    if (!prepared)
        return prepared;
    const QString path = QDir(prepared.value()).filePath(scriptFileName(server.name));
    const auto nativeFinal = nativePath(path);
    if (!nativeFinal)
        return SystemError{QCoreApplication::translate("SSHLauncher", "The server name cannot be used in a file name")};

    // Written under a temporary name in the same folder and renamed into place, so a
    // reader sees either the old script or the whole new one.
    QByteArray temporary = QFile::encodeName(QDir(prepared.value()).filePath(QStringLiteral(".SSH-XXXXXX")));
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return SystemError{
            QCoreApplication::translate("SSHLauncher", "Cannot write %1: %2").arg(path, errnoText(errno))};
    const QByteArray content = scriptContent(server, jump);
    qsizetype written = 0;
    int writeError = 0;
    while (written < content.size()) {
        const ssize_t n = ::write(fd, content.constData() + written, size_t(content.size() - written));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            writeError = errno;
            break;
        }
        written += n;
    }
    if (::close(fd) != 0 && writeError == 0)
        writeError = errno;
    if (writeError == 0 && ::rename(temporary.constData(), nativeFinal->constData()) != 0)
        writeError = errno;
    if (writeError != 0) {
        ::unlink(temporary.constData());
        return SystemError{
            QCoreApplication::translate("SSHLauncher", "Cannot write %1: %2").arg(path, errnoText(writeError))};
    }

    if (::chmod(nativeFinal->constData(), kScriptPermissions) != 0)
        return SystemError{QCoreApplication::translate("SSHLauncher", "Cannot set the permissions of %1: %2")
                               .arg(path, errnoText(errno))};
    return path;
}

} // namespace SSHLauncher
