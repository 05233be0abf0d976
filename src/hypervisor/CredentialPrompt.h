// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

// Credentials a hypervisor connection asks for while it opens (a user name, a passphrase),
// asked of the user on the main thread. The connection's worker thread waits for the
// answer; the main thread never waits for anything here. Answers are handed to the
// connection and kept nowhere else; nothing of them is logged.

// One thing the connection asks.
struct CredentialQuestion {
    QString prompt;        // the connection's own words ("Enter username for localhost")
    QString defaultAnswer; // put in the field beforehand, where there is one
    bool secret = false;   // typed without being shown
    friend bool operator==(const CredentialQuestion &, const CredentialQuestion &) = default;
};

// One round of questions, as the main thread holds it while the user answers. Answered
// (or declined) at most once; after the asker stopped waiting, an answer goes nowhere.
class CredentialRequest : public QObject {
    Q_OBJECT
public:
    struct Waiter;
    CredentialRequest(QString connection, QList<CredentialQuestion> questions, std::shared_ptr<Waiter> waiter);
    ~CredentialRequest() override;

    // The connection that asks (its URI, as the user chose it).
    const QString &connection() const { return m_connection; }
    const QList<CredentialQuestion> &questions() const { return m_questions; }

    // One answer per question, in order.
    void answer(const QStringList &answers);
    void decline();
    // Whether the asker still waits for this request.
    bool pending() const;

Q_SIGNALS:
    // The asker stopped waiting (its time bound passed): whatever shows the request goes.
    void withdrawn();

private:
    const QString m_connection;
    const QList<CredentialQuestion> m_questions;
    std::shared_ptr<Waiter> m_waiter;
};

// Shows a request to the user: a dialog in the program, a stand-in in tests. Lives on the
// main thread and is called there; it answers or declines the request when the user has
// (or never, in which case the asker's time bound ends it).
class CredentialProvider {
public:
    virtual ~CredentialProvider() = default;
    virtual void ask(std::shared_ptr<CredentialRequest> request) = 0;
};

// The provider requests go to (main thread). Without one, every request is declined.
void setCredentialProvider(std::shared_ptr<CredentialProvider> provider);
// How long a connection waits for the user's answer before it gives up (main thread to
// set; read by any thread).
void setCredentialWaitLimit(std::chrono::milliseconds limit);
std::chrono::milliseconds credentialWaitLimit();

// What askCredentials came back with.
struct CredentialAnswers {
    enum class Outcome { answered, declined, unanswered };
    Outcome outcome = Outcome::declined;
    QStringList answers; // one per question when answered
};

// Asks the questions on the main thread and waits, on the calling thread, at most limit
// for the answer. Called on the main thread itself it declines at once, since the main
// thread must not wait for its own events.
CredentialAnswers askCredentials(const QString &connection, const QList<CredentialQuestion> &questions,
                                 std::chrono::milliseconds limit);
