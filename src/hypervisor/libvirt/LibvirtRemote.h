// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// How a connection to a remote host over SSH is opened so that nothing ever waits for an
// answer typed into a terminal nobody sees.
//
// libvirt's qemu+ssh:// transport runs the `ssh` program, so it follows the user's SSH
// configuration and agent as a terminal session would. Where ssh would ask (a host key it
// does not know yet, a password, a key's passphrase), it asks on the controlling terminal
// of the program, if it has one (started from a shell: the question sits in that shell and
// the open waits until its time bound), or through an SSH_ASKPASS program where there is
// none. So every qemu+ssh:// URI is opened with `no_tty=1` (ssh's batch mode: it fails at
// once instead of asking).
//
// When that open fails because ssh needed an answer, it is tried once more over libvirt's
// own SSH client (qemu+libssh://, same user, host, port, path and parameters, less those
// of the `ssh` program alone). That transport asks through the connection's
// authentication callback (virConnectOpenAuth), which the program answers with its
// credential dialog: "Accept SSH host key … ?" as a question answered "yes", the password
// or the key's passphrase as a secret. It tries the agent and the usual keys first, and
// keeps an accepted host key in the user's known_hosts, so the next open by either
// transport asks nothing.
namespace libvirtremote {

// Whether uri goes through the `ssh` program (qemu+ssh://, any driver).
bool usesSSHProgram(const QString &uri);
// The URI to open: uri with no_tty=1 added where it uses the `ssh` program and says
// nothing of no_tty itself; any other URI unchanged.
QString openedURI(const QString &uri);
// Whether the failure of a batch-mode ssh open says that ssh would have asked the user
// something: an unknown or changed host key, a refused key, no password it may ask for.
bool neededAnAnswer(const QString &failure);
// The same connection over libvirt's own SSH client, which asks through the callback;
// empty where uri does not use the `ssh` program.
QString askingURI(const QString &uri);

} // namespace libvirtremote
