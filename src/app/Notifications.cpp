// SPDX-License-Identifier: MIT
#include "app/Notifications.h"

#include "app/Preferences.h"
#include "app/VireoVMController.h"
#include "core/Logging.h"

#include <QTimer>

#include <algorithm>
#include <QCoreApplication>
#include <QRegularExpression>

namespace {

// The words are kept in English (they rank and count); each is translated where it is shown.
const QStringList kWordOrder = {QStringLiteral(QT_TRANSLATE_NOOP("Notifications", "started")),
                                QStringLiteral(QT_TRANSLATE_NOOP("Notifications", "resumed")),
                                QStringLiteral(QT_TRANSLATE_NOOP("Notifications", "restarted")),
                                QStringLiteral(QT_TRANSLATE_NOOP("Notifications", "stopped")),
                                QStringLiteral(QT_TRANSLATE_NOOP("Notifications", "suspended"))};

QString shownWord(const QString &word)
{
    return QCoreApplication::translate("Notifications", word.toUtf8().constData());
}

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

QString actionWord(PowerAction action)
{
    switch (action) {
    case PowerAction::start:
        return QStringLiteral("started");
    case PowerAction::stop:
    case PowerAction::forceStop:
        return QStringLiteral("stopped");
    case PowerAction::restart:
        return QStringLiteral("restarted");
    case PowerAction::suspend:
        return QStringLiteral("suspended");
    case PowerAction::resume:
        return QStringLiteral("resumed");
    }
    return {};
}

QString serverMessage(const QString &name, const QString &word) { return name + QLatin1Char(' ') + shownWord(word); }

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
        return QCoreApplication::translate("Notifications", "%1 servers %2")
            .arg(total, shownWord(namesAndWords.first().second));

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
        parts << QString::number(counts.value(word)) + QLatin1Char(' ') + shownWord(word);
    return QCoreApplication::translate("Notifications", "%1 servers changed: %2")
        .arg(total, parts.join(QStringLiteral(", ")));
}

namespace {
// The changes that have a word, as name and word.
QList<std::pair<QString, QString>> changeEntries(const QList<StateChange> &changes)
{
    QList<std::pair<QString, QString>> entries;
    for (const StateChange &change : changes) {
        const QString word = changeWord(change.from, change.to);
        if (!word.isEmpty())
            entries.append({change.name, word});
    }
    return entries;
}
} // namespace

std::optional<QString> changesSummary(const QList<StateChange> &changes) { return summary(changeEntries(changes)); }

std::optional<MessageText> outcomeMessage(const QList<std::pair<QString, QString>> &namesAndWords)
{
    const auto text = summary(namesAndWords);
    if (!text)
        return std::nullopt;
    if (namesAndWords.size() == 1)
        return MessageText{namesAndWords.first().first, *text};
    QStringList lines;
    for (const auto &[name, word] : namesAndWords)
        lines << serverMessage(name, word);
    return MessageText{*text, lines.join(QLatin1Char('\n'))};
}

std::optional<MessageText> failuresMessage(const QList<FailedAction> &failures)
{
    if (failures.isEmpty())
        return std::nullopt;
    if (failures.size() == 1)
        return MessageText{failures.first().server, failures.first().error};
    QStringList lines;
    for (const FailedAction &failure : failures)
        lines << failure.server + QStringLiteral(": ") + failure.error;
    return MessageText{QCoreApplication::translate("Notifications", "%1 actions failed").arg(failures.size()),
                       lines.join(QLatin1Char('\n'))};
}

namespace {
// Whether `error` is the libvirt backend's text `source` as translated there (the English
// text is recognised by its words above): its placeholders match anything.
bool readsAsTranslated(const QString &error, const char *source)
{
    const QString shown = QCoreApplication::translate("LibvirtBackend", source);
    if (shown == QLatin1String(source))
        return false;
    QString pattern = QRegularExpression::escape(shown);
    pattern.replace(QRegularExpression(QStringLiteral(R"(\\%\d)")), QStringLiteral(".*"));
    return QRegularExpression(pattern, QRegularExpression::DotMatchesEverythingOption).match(error).hasMatch();
}
} // namespace

bool isShutdownTimeout(PowerAction action, const QString &error)
{
    if (action == PowerAction::stop)
        return error.contains(QLatin1String(" did not shut down within ")) ||
               readsAsTranslated(error, "%1 did not shut down within %2 s; the guest may ignore shutdown requests. "
                                        "Force Stop turns it off.");
    if (action == PowerAction::restart)
        return error.contains(QLatin1String(" did not restart within ")) ||
               readsAsTranslated(error, "%1 did not restart within %2 s; the guest may ignore restart requests. "
                                        "Force Stop turns it off, and Start starts it again.");
    return false;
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
    connect(&m_vm, &VireoVMController::openFailed, this, &NotificationCenter::openFailed);
}

NotificationCenter::~NotificationCenter() = default;

bool NotificationCenter::isResting(const VMStatus &status)
{
    return status.is(VMStatus::Case::running) || status.is(VMStatus::Case::stopped) ||
           status.is(VMStatus::Case::suspended);
}

bool NotificationCenter::outcomesPending() const { return m_batch->isActive(); }

void NotificationCenter::actionStarted(const QUuid &id) { ++m_acting[id]; }

void NotificationCenter::actionEnded(const ServerDefinition &server, PowerAction action,
                                     const std::optional<QString> &error)
{
    if (error) {
        if (!m_preferences.notifyFailures())
            return;
        // The open panel shows it in its alert: once on screen is enough.
        if (m_failureShown && m_failureShown())
            return;
        m_failures.append({FailedAction{server.name, *error}, server.id, isShutdownTimeout(action, *error)});
    } else {
        const QString word = actionWord(action);
        if (!m_preferences.notifyOwnSuccesses() || word.isEmpty())
            return;
        m_successes.append({server.name, word});
        m_successServers.append(server.id);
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
    if (const auto text = outcomeMessage(changeEntries(changes))) {
        Notification n{
            text->title, text->body, Notification::Kind::information, QString::fromLatin1(kCategoryStateChanged),
            {},          {}};
        send(n);
    }
}

void NotificationCenter::openFailed(const QUuid &id, const QUrl &url, const QString &message)
{
    if (!m_preferences.notifyFailures())
        return;
    if (m_failureShown && m_failureShown())
        return;
    // About the server it was for; an address of no server's is named by its host.
    const auto server = std::find_if(m_vm.servers().cbegin(), m_vm.servers().cend(),
                                     [&](const ServerDefinition &s) { return s.id == id; });
    Notification n{server != m_vm.servers().cend() ? server->name : url.host(),
                   message,
                   Notification::Kind::warning,
                   QString::fromLatin1(kCategoryOpenFailed),
                   id,
                   {NotificationButton{QString::fromLatin1(kOpenKey),
                                       QCoreApplication::translate("Notifications", kOpenLabel)}},
                   url};
    send(std::move(n));
}

void NotificationCenter::flushOutcomes()
{
    if (const auto text = outcomeMessage(m_successes)) {
        Notification n{
            text->title, text->body, Notification::Kind::information, QString::fromLatin1(kCategoryActionDone), {}, {}};
        if (m_successServers.size() == 1)
            n.server = m_successServers.first();
        send(n);
    }
    QList<FailedAction> failures;
    for (const PendingFailure &pending : std::as_const(m_failures))
        failures << pending.failure;
    if (const auto text = failuresMessage(failures)) {
        Notification n{text->title, text->body, Notification::Kind::warning, QString::fromLatin1(kCategoryActionFailed),
                       {},          {}};
        // A button stands for one server: it goes on a message about that one alone.
        if (m_failures.size() == 1) {
            n.server = m_failures.first().server;
            if (m_failures.first().timedOut)
                n.buttons << NotificationButton{QString::fromLatin1(kForceStopKey),
                                                QCoreApplication::translate("Notifications", kForceStopLabel)};
        }
        send(n);
    }
    m_successes.clear();
    m_successServers.clear();
    m_failures.clear();
}

void NotificationCenter::send(const Notification &notification)
{
    qCDebug(lcApp) << "notification:" << notification.title << notification.body;
    if (m_sink)
        m_sink(notification);
}

void NotificationCenter::invoke(const Notification &notification, const QString &key)
{
    if (key == QLatin1String(kOpenKey) && notification.target.isValid()) {
        qCDebug(lcApp) << "notification button:" << key << notification.target.toString();
        m_vm.openInBrowser(notification.target);
        return;
    }
    if (key != QLatin1String(kForceStopKey) || notification.server.isNull())
        return;
    const auto server = std::find_if(m_vm.servers().cbegin(), m_vm.servers().cend(),
                                     [&](const ServerDefinition &s) { return s.id == notification.server; });
    if (server == m_vm.servers().cend())
        return; // deleted since
    qCDebug(lcApp) << "notification button:" << key << server->name;
    m_vm.powerAction(*server, PowerAction::forceStop);
}
