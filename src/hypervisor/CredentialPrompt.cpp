// SPDX-License-Identifier: MIT
#include "hypervisor/CredentialPrompt.h"

#include "core/Logging.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>

// What the waiting thread and the main thread share for one request.
struct CredentialRequest::Waiter {
    std::mutex mutex;
    std::condition_variable settled;
    bool done = false; // answered, declined, or given up by the waiter
    CredentialAnswers result;

    // The first settlement counts; the rest go nowhere.
    bool settle(CredentialAnswers::Outcome outcome, QStringList answers = {})
    {
        {
            std::lock_guard lock(mutex);
            if (done)
                return false;
            done = true;
            result.outcome = outcome;
            result.answers = std::move(answers);
        }
        settled.notify_all();
        return true;
    }
};

namespace {

// Main thread only.
std::shared_ptr<CredentialProvider> &provider()
{
    static std::shared_ptr<CredentialProvider> current;
    return current;
}

std::atomic<qint64> waitLimitMs{60'000};

} // namespace

CredentialRequest::CredentialRequest(QString connection, QList<CredentialQuestion> questions,
                                     std::shared_ptr<Waiter> waiter)
    : m_connection(std::move(connection)), m_questions(std::move(questions)), m_waiter(std::move(waiter))
{
}

CredentialRequest::~CredentialRequest()
{
    // A request nobody answered and nobody holds any more is declined.
    m_waiter->settle(CredentialAnswers::Outcome::declined);
}

void CredentialRequest::answer(const QStringList &answers)
{
    if (answers.size() != m_questions.size()) {
        decline();
        return;
    }
    m_waiter->settle(CredentialAnswers::Outcome::answered, answers);
}

void CredentialRequest::decline() { m_waiter->settle(CredentialAnswers::Outcome::declined); }

bool CredentialRequest::pending() const
{
    std::lock_guard lock(m_waiter->mutex);
    return !m_waiter->done;
}

void setCredentialProvider(std::shared_ptr<CredentialProvider> next) { provider() = std::move(next); }

void setCredentialWaitLimit(std::chrono::milliseconds limit) { waitLimitMs = limit.count(); }

std::chrono::milliseconds credentialWaitLimit() { return std::chrono::milliseconds(waitLimitMs.load()); }

CredentialAnswers askCredentials(const QString &connection, const QList<CredentialQuestion> &questions,
                                 std::chrono::milliseconds limit)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        qCDebug(lcLibvirt) << "credentials asked for on the main thread; declined";
        return {};
    }
    auto waiter = std::make_shared<CredentialRequest::Waiter>();
    // The request lives on the main thread from here on; the waiter only learns its end.
    auto shown = std::make_shared<QPointer<CredentialRequest>>();
    qCDebug(lcLibvirt) << "asking the user for" << questions.size() << "credentials for" << connection;
    QMetaObject::invokeMethod(
        app,
        [waiter, shown, connection, questions] {
            auto request = std::make_shared<CredentialRequest>(connection, questions, waiter);
            {
                std::lock_guard lock(waiter->mutex);
                if (waiter->done)
                    return; // given up before it could be shown
            }
            *shown = request.get();
            if (!provider()) {
                request->decline();
                return;
            }
            provider()->ask(std::move(request));
        },
        Qt::QueuedConnection);

    std::unique_lock lock(waiter->mutex);
    if (!waiter->settled.wait_for(lock, limit, [&] { return waiter->done; })) {
        waiter->done = true;
        waiter->result = {CredentialAnswers::Outcome::unanswered, {}};
        lock.unlock();
        qCDebug(lcLibvirt) << "no answer to the credential request for" << connection << "within" << limit.count()
                           << "ms";
        // Whatever shows the request goes (on the main thread, where the request lives).
        QMetaObject::invokeMethod(
            app,
            [shown] {
                if (CredentialRequest *request = *shown)
                    Q_EMIT request->withdrawn();
            },
            Qt::QueuedConnection);
        return {CredentialAnswers::Outcome::unanswered, {}};
    }
    CredentialAnswers result = std::move(waiter->result);
    waiter->result.answers.clear();
    qCDebug(lcLibvirt) << "credential request for" << connection
                       << (result.outcome == CredentialAnswers::Outcome::answered ? "answered" : "declined");
    return result;
}
