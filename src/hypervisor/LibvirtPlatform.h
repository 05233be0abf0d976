// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// What the libvirt side does differently on this system (platform file), and the pieces
// of it that are plain text work, shared so they can be tried anywhere.
//
// On Linux libvirt is a library of the system: the module's own dependency on it is found
// by the dynamic loader, the local daemons (qemu:///system, qemu:///session) are the usual
// connections, and the ones that open are offered when a connection is added. On macOS
// libvirt is Homebrew's client library, there only where the user installed it
// (`brew install libvirt`); what it is for there is a Linux machine's VMs over SSH, so no
// local daemon is looked at (an open of qemu:///session would start one), and the hosts
// of the user's SSH configuration are offered as qemu+ssh:// connections.

// The files one of which must exist for the libvirt module to load: libvirt's client
// library where it is not one of the system's own; empty where nothing is required.
QStringList libvirtClientCandidates();
// Whether the first start and the Preferences' Add… look at the local connections.
bool looksAtLocalLibvirt();
// The URIs Add… offers, given the local connections found to open (detected).
QStringList suggestedLibvirtURIs(const QStringList &detected);

// Homebrew's libvirt client in each of prefixes, in order, each prefix once: the formula's
// own folder (prefix/opt/libvirt/lib, which stays across upgrades) before the linked one
// (prefix/lib). Empty prefixes are skipped.
QStringList homebrewLibvirtCandidates(const QStringList &prefixes);
// The host names an SSH configuration (ssh_config) names in its Host lines, in order,
// each once; patterns (with "*", "?" or "!") and names that are not plain host names are
// left out.
QStringList sshConfigHosts(const QByteArray &config);
// A connection to the system daemon of each host over the `ssh` program.
QStringList remoteLibvirtURIs(const QStringList &hosts);
