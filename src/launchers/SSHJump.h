// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// The host an SSH session jumps through (`ssh -J`) to reach a VM of a remote hypervisor
// connection: the VM's address is the one that host's hypervisor knows, and an address
// of a private, shared (carrier-grade NAT), link-local or unique-local range is, as far
// as this machine can tell, reachable only from there (libvirt's NAT network, a bridge on
// the host's own LAN). Anything else (a public address, a host name the user typed) is
// reached directly.
//
// connectionURI: the connection the server belongs to; only an SSH transport
// (qemu+ssh://, qemu+libssh://, qemu+libssh2://) to a host other than this machine has
// a host to jump through. Gives "[user@]host[:port]" (an IPv6 host in brackets), or an
// empty text where the session goes straight to the VM.
QString sshJumpHost(const QString &connectionURI, const QString &vmHost);
