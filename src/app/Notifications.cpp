// SPDX-License-Identifier: MIT
#include "app/Notifications.h"

#include "app/Preferences.h"
#include "app/VireoVMController.h"
#include "core/Logging.h"

#include <QTimer>

#include <algorithm>

namespace {

const QStringList kWordOrder = {QStringLiteral("started"), QStringLiteral("resumed"), QStringLiteral("restarted"),
                                QStringLiteral("stopped"), QStringLiteral("suspended")};

} // namespace

QString changeWord(const VMStatus &from, const VMStatus &to)
{
    switch (to.kind()) {
    case VMStatus::Case::running:
        return from.is(VMStatus::Case::suspended) ? QStringLiteral("resumed") : QStringLiteral("started");
    case VMStatus::Case::stopped:
        return QStringLiteral("stopped");
    case VMStatus::Case::suspended:
        return QStringLiteral("suspended");
    default:
        return {};
    }
}

QString actionWord(const QStringList &arguments)
{
    const QString verb = arguments.value(0);
    if (verb == QLatin1String("start"))
        return QStringLiteral("started");
    if (verb == QLatin1String("stop"))
        return QStringLiteral("stopped");
    if (verb == QLatin1String("restart"))
        return QStringLiteral("restarted");
    if (verb == QLatin1String("suspend"))
        return QStringLiteral("suspended");
    if (verb == QLatin1String("resume"))
        return QStringLiteral("resumed");
    return {};
}

QString serverMessage(const QString &name, const QString &word) { return name + QLatin1Char(' ') + word; }

std::optional<QString> summary(const QList<std::pair<QString, QString>> &namesAndWords)
{
    if (namesAndWords.isEmpty())
        return std::nullopt;
    if (namesAndWords.size() == 1)
        return serverMessage(namesAndWords.first().first, namesAndWords.first().second);

    QHash<QString, int> counts;
    for (const auto &entry : namesAndWords)
        ++counts[entry.second];
    const QString total = QString::number(namesAndWords.size());
    if (counts.size() == 1)
        return total + QStringLiteral(" servers ") + namesAndWords.first().second;

    QStringList words = counts.keys();
    const auto rank = [](const QString &word) {
        const qsizetype at = kWordOrder.indexOf(word);
        return at < 0 ? kWordOrder.size() : at;
    };
    std::sort(words.begin(), words.end(), [&](const QString &a, const QString &b) {
        if (counts.value(a) != counts.value(b))
            return counts.value(a) > counts.value(b);
        if (rank(a) != rank(b))
            return rank(a) < rank(b);
        return a < b;
    });
    QStringList parts;
    for (const QString &word : std::as_const(words))
        parts << QString::number(counts.value(word)) + QLatin1Char(' ') + word;
    return total + QStringLiteral(" servers changed: ") + parts.join(QStringLiteral(", "));
}

std::optional<QString> changesSummary(const QList<StateChange> &changes)
{
    QList<std::pair<QString, QString>> entries;
    for (const StateChange &change : changes) {
        const QString word = changeWord(change.from, change.to);
        if (!word.isEmpty())
            entries.append({change.name, word});
    }
    return summary(entries);
}

std::optional<QString> failuresSummary(const QStringList &errors)
{
    if (errors.isEmpty())
        return std::nullopt;
    if (errors.size() == 1)
        return errors.first();
    return QString::number(errors.size()) + QStringLiteral(" actions failed\n") + errors.join(QLatin1Char('\n'));
}

// --- NotificationCenter ---------------------------------------------------------------------

NotificationCenter::NotificationCenter(VireoVMController &controller, const Preferences &preferences,
                                       NotificationSink sink, std::chrono::milliseconds batchWindow, QObject *parent)
    : QObject(parent), m_vm(controller), m_preferences(preferences), m_sink(std::move(sink))
{
    m_batch = new QTimer(this);
    m_batch->setSingleShot(true);
    m_batch->setInterval(batchWindow);
    connect(m_batch, &QTimer::timeout, this, &NotificationCenter::flushOutcomes);

    connect(&m_vm, &VireoVMController::powerActionStarted, this, &NotificationCenter::actionStarted);
    connect(&m_vm, &VireoVMController::powerActionEnded, this, &NotificationCenter::actionEnded);
    connect(&m_vm, &VireoVMController::powerActionSettled, this, &NotificationCenter::actionSettled);
    connect(&m_vm, &VireoVMController::statusPassFinished, this, &NotificationCenter::passFinished);
}

NotificationCenter::~NotificationCenter() = default;

bool NotificationCenter::isResting(const VMStatus &status)
{
    return status.is(VMStatus::Case::running) || status.is(VMStatus::Case::stopped) ||
           status.is(VMStatus::Case::suspended);
}

void NotificationCenter::actionStarted(const QUuid &id) { ++m_acting[id]; }

void NotificationCenter::actionEnded(const ServerDefinition &server, const QStringList &arguments,
                                     const std::optional<QString> &error)
{
    if (error) {
        if (!m_preferences.notifyFailures())
            return;
        m_failures << *error;
    } else {
        const QString word = actionWord(arguments);
        if (!m_preferences.notifyOwnSuccesses() || word.isEmpty())
            return;
        m_successes.append({server.name, word});
    }
    m_batch->start(); // (re)started: a burst of endings goes out once it is over
}

void NotificationCenter::actionSettled(const QUuid &id)
{
    auto it = m_acting.find(id);
    if (it != m_acting.end() && --it.value() <= 0)
        m_acting.erase(it);
    // What our action left is the new baseline, not a change made elsewhere.
    const VMStatus now = m_vm.statusFor(id);
    const auto server = std::find_if(m_vm.servers().cbegin(), m_vm.servers().cend(),
                                     [&](const ServerDefinition &s) { return s.id == id; });
    if (server != m_vm.servers().cend() && isResting(now))
        m_seen.insert(id, Seen{server->vmName, now});
    else
        m_seen.remove(id);
}

void NotificationCenter::passFinished()
{
    QList<StateChange> changes;
    QSet<QUuid> present;
    for (const ServerDefinition &server : m_vm.servers()) {
        present.insert(server.id);
        if (m_vm.busyServers().contains(server.id) || m_acting.contains(server.id))
            continue;
        const VMStatus now = m_vm.statusFor(server.id);
        if (!isResting(now))
            continue; // passing states and failed queries keep the last resting one
        auto seen = m_seen.find(server.id);
        if (seen == m_seen.end() || seen->vmName != server.vmName) {
            // First sight of the server, or it now stands for another VM: no change to tell.
            m_seen.insert(server.id, Seen{server.vmName, now});
            continue;
        }
        if (!(seen->status == now)) {
            changes.append(StateChange{server.name, seen->status, now});
            seen->status = now;
        }
    }
    m_seen.removeIf([&](const auto &entry) { return !present.contains(entry.key()); });

    if (changes.isEmpty() || !m_preferences.notifyExternalChanges())
        return;
    if (const auto body = changesSummary(changes))
        send(*body, Notification::Kind::information);
}

void NotificationCenter::flushOutcomes()
{
    if (const auto body = summary(m_successes))
        send(*body, Notification::Kind::information);
    if (const auto body = failuresSummary(m_failures))
        send(*body, Notification::Kind::warning);
    m_successes.clear();
    m_failures.clear();
}

void NotificationCenter::send(const QString &body, Notification::Kind kind)
{
    qCDebug(lcApp) << "notification:" << body;
    if (m_sink)
        m_sink(Notification{QString::fromLatin1(kNotificationTitle), body, kind});
}
