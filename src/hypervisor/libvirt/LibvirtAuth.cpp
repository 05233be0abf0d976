// SPDX-License-Identifier: MIT
#include "hypervisor/libvirt/LibvirtAuth.h"

#include "core/Logging.h"
#include "hypervisor/CredentialPrompt.h"

#include <QUrl>

#include <libvirt/virterror.h>

#include <cstdlib>
#include <cstring>
#include <QCoreApplication>

namespace libvirtbackend {

namespace {

// What we can ask a person for. Externally managed credentials (a polkit agent) are not
// among them: libvirt then goes its own way.
int kCredentialTypes[] = {VIR_CRED_USERNAME,   VIR_CRED_AUTHNAME,     VIR_CRED_PASSPHRASE,
                          VIR_CRED_ECHOPROMPT, VIR_CRED_NOECHOPROMPT, VIR_CRED_REALM};

bool isSecret(int type) { return type == VIR_CRED_PASSPHRASE || type == VIR_CRED_NOECHOPROMPT; }

// A copy libvirt frees with free(); the bytes of our own copy are overwritten.
char *handOver(QByteArray &bytes)
{
    char *copy = static_cast<char *>(std::malloc(size_t(bytes.size()) + 1));
    if (copy)
        std::memcpy(copy, bytes.constData(), size_t(bytes.size()) + 1);
    bytes.fill('\0');
    return copy;
}

} // namespace

OpenAuthentication::OpenAuthentication(QString uri) : m_uri(std::move(uri))
{
    m_auth.credtype = kCredentialTypes;
    m_auth.ncredtype = sizeof kCredentialTypes / sizeof kCredentialTypes[0];
    m_auth.cb = &OpenAuthentication::callback;
    m_auth.cbdata = this;
}

int OpenAuthentication::callback(virConnectCredentialPtr credentials, unsigned int count, void *opaque)
{
    auto *self = static_cast<OpenAuthentication *>(opaque);
    QList<CredentialQuestion> questions;
    for (unsigned int i = 0; i < count; ++i) {
        const virConnectCredential &one = credentials[i];
        QString prompt = one.prompt ? QString::fromUtf8(one.prompt) : QString();
        if (one.challenge && *one.challenge && !prompt.contains(QString::fromUtf8(one.challenge)))
            prompt += QStringLiteral(" (") + QString::fromUtf8(one.challenge) + QLatin1Char(')');
        questions.append({prompt, one.defresult ? QString::fromUtf8(one.defresult) : QString(), isSecret(one.type)});
    }
    // Types and counts only: the prompts may name the user.
    qCDebug(lcLibvirt) << "libvirt asks for" << count << "credentials to open"
                       << (self->m_uri.isEmpty() ? QStringLiteral("(default)") : self->m_uri);
    CredentialAnswers answers = askCredentials(self->m_uri, questions, credentialWaitLimit());
    if (answers.outcome != CredentialAnswers::Outcome::answered) {
        self->m_unanswered = answers.outcome == CredentialAnswers::Outcome::unanswered;
        self->m_declined = true;
        return -1;
    }
    for (unsigned int i = 0; i < count; ++i) {
        QByteArray bytes = answers.answers[int(i)].toUtf8();
        answers.answers[int(i)].fill(QLatin1Char('\0'));
        credentials[i].result = handOver(bytes);
        if (!credentials[i].result)
            return -1;
        credentials[i].resultlen = unsigned(std::strlen(credentials[i].result));
    }
    return 0;
}

QString OpenAuthentication::failureText()
{
    const virErrorPtr error = virGetLastError();
    const int code = error ? error->code : VIR_ERR_OK;
    const QString message = error && error->message ? QString::fromUtf8(error->message) : QString();
    virResetLastError();
    if (m_unanswered) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(credentialWaitLimit()).count();
        return QCoreApplication::translate("LibvirtAuth",
                                           "No answer to libvirt's request for credentials within %1 seconds.")
            .arg(seconds);
    }
    return refusedConnectionText(m_uri, code, message);
}

} // namespace libvirtbackend

QString refusedConnectionText(const QString &uri, int errorCode, const QString &message)
{
    // A system connection on this machine: a driver's "///system", over the local socket.
    const QUrl url(uri);
    const QString scheme = url.scheme();
    const bool localSystem = url.isValid() && url.host().isEmpty() && url.path() == QLatin1String("/system") &&
                             !scheme.isEmpty() &&
                             (!scheme.contains(QLatin1Char('+')) || scheme.endsWith(QLatin1String("+unix")));
    // Refused for want of permission: the socket's mode, polkit, or libvirt's access control.
    const bool refused = errorCode == VIR_ERR_AUTH_FAILED || errorCode == VIR_ERR_AUTH_UNAVAILABLE ||
                         errorCode == VIR_ERR_ACCESS_DENIED || errorCode == VIR_ERR_OPERATION_DENIED ||
                         message.contains(QLatin1String("Permission denied"));
    if (!localSystem || !refused)
        return message;
    return QCoreApplication::translate("LibvirtAuth", "%1 \u2014 to use %2, add your user to the libvirt group (sudo "
                                                      "adduser $USER libvirt) and log in again.")
        .arg(message, uri);
}
