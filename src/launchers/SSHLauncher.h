// SPDX-License-Identifier: MIT
#pragma once

#include "core/Outcome.h"
#include "model/ServerDefinition.h"

#include <QByteArray>
#include <QString>

// The SSH launcher: a small ".command" script that clears the terminal window, says where
// it connects and replaces itself with the ssh client. Building the text is pure; writing
// it is the only file work.
namespace SSHLauncher {

// The folder name used inside the user's private runtime folder (and in the cache folder).
inline constexpr const char *kFolderName = "VireoToolbar";
// Inside kFolderName in the user's cache folder, used when there is no runtime folder.
inline constexpr const char *kCacheSubfolderName = "launchers";
// The script's interpreter, as named on its first line.
inline constexpr const char *kInterpreter = "/bin/zsh";
// Permissions of the written script: read, write and execute for the owner only.
inline constexpr unsigned kScriptPermissions = 0700;

// sshUser + "@" + host.
QString target(const ServerDefinition &server);

// Text for use inside the double quotes of the echo line: backslash, double quote, dollar
// sign and backquote each get a backslash before them.
QString shown(const QString &text);

// A leading "~" (alone or before "/") becomes the home folder, "~name" that user's home
// folder; anything else, and "~name" of an unknown user, is unchanged.
QString expandTilde(const QString &path);

// sshIdentityFile without white space and line breaks at either end.
QString identity(const ServerDefinition &server);

// "/usr/bin/ssh -p <port> [-i <identity>] <target>"; with a jump host (SSHJump.h),
// " -J <jump>" (quoted like the target) comes before the target.
QString commandLine(const ServerDefinition &server, const QString &jump = {});

// "SSH-" + name with every "/" as "-" + ".command".
QString scriptFileName(const QString &serverName);

// The four lines of the script, no line feed after the last.
QByteArray scriptContent(const ServerDefinition &server, const QString &jump = {});

// The production folder: the user's private runtime folder + "VireoToolbar"; on Linux
// without XDG_RUNTIME_DIR, the user's cache folder ($XDG_CACHE_HOME, else ~/.cache) +
// "VireoToolbar/launchers". Fails for a runtime folder that is set but not private; never
// falls back to a shared folder such as /tmp (platform file).
Outcome<QString> defaultFolder();

// Makes sure folder exists and is private: missing folders are created 0700; the folder and
// the one holding it must be real folders (not symbolic links), owned by the current user
// and writable by nobody else; the folder itself is then made 0700 if others could read
// or enter it. Gives the folder, or why it cannot be used.
Outcome<QString> preparePrivateFolder(const QString &folder);

// Prepares folder, writes the server's script into it atomically (an existing script of the
// same name is replaced whole) and sets its permissions to 0700. Gives the script's path.
Outcome<QString> writeScript(const QString &folder, const ServerDefinition &server, const QString &jump = {});

} // namespace SSHLauncher
