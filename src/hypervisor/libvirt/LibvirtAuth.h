// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <libvirt/libvirt.h>

namespace libvirtbackend {

// The authentication of one connection opening: libvirt's callback asks the user through
// askCredentials (the opening thread waits; the main thread shows the question), and the
// failure text afterwards says what went wrong.
class OpenAuthentication {
public:
    explicit OpenAuthentication(QString uri);
    OpenAuthentication(const OpenAuthentication &) = delete;
    OpenAuthentication &operator=(const OpenAuthentication &) = delete;

    // For virConnectOpenAuth; valid while this object lives.
    virConnectAuthPtr auth() { return &m_auth; }
    // After a failed open: what the user is told. Reads (and clears) libvirt's last error.
    QString failureText();
    // Whether the user declined, or left unanswered, what libvirt asked for.
    bool declined() const { return m_declined; }

private:
    static int callback(virConnectCredentialPtr credentials, unsigned int count, void *opaque);

    const QString m_uri;
    bool m_unanswered = false;
    bool m_declined = false;
    virConnectAuth m_auth{};
};

} // namespace libvirtbackend

// What the alert says when opening uri failed with libvirt's error (its number, a
// virErrorNumber, and its message): the message, and where a local system connection was
// refused for want of permission, how to get it.
QString refusedConnectionText(const QString &uri, int errorCode, const QString &message);
