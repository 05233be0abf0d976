// SPDX-License-Identifier: MIT
#pragma once

#include "model/ServerDefinition.h"
#include "model/VMStatus.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <chrono>
#include <functional>
#include <optional>

class Preferences;
class QTimer;
class VireoVMController;

// Desktop notifications: when one of our power actions ends, and when a poll sees a
// server's state change that we did not make. The rules that turn what happened into the
// text of one message are plain functions; NotificationCenter follows the controller and
// hands finished messages to a sink (the tray icon in the product, a recorder in tests).

struct Notification {
    enum class Kind { information, warning };
    QString title;
    QString body;
    Kind kind = Kind::information;
    friend bool operator==(const Notification &, const Notification &) = default;
};

using NotificationSink = std::function<void(const Notification &)>;

// The title every message carries.
inline constexpr const char *kNotificationTitle = "VireoToolbar";

// One server whose state changed, as a poll saw it.
struct StateChange {
    QString name;
    VMStatus from;
    VMStatus to;
};

// The word for a change into a resting state: "started" (into running), "resumed" (from
// suspended into running), "stopped", "suspended"; empty for anything else.
QString changeWord(const VMStatus &from, const VMStatus &to);

// The word for a successful power action: "started", "stopped" (force stop too),
// "restarted", "suspended", "resumed"; empty for an argument list it does not know.
QString actionWord(const QStringList &arguments);

// One server's outcome: "<name> <word>".
QString serverMessage(const QString &name, const QString &word);

// One message for changes seen together (a poll pass, a burst of actions ending), with
// one word per change; nothing when the list is empty. One change reads "Web stopped";
// several with one word "3 servers stopped"; several words
// "3 servers changed: 2 stopped, 1 started", the most frequent word first and ties in
// the order started, resumed, restarted, stopped, suspended.
std::optional<QString> summary(const QList<std::pair<QString, QString>> &namesAndWords);

// The same for state changes (those without a word are left out).
std::optional<QString> changesSummary(const QList<StateChange> &changes);

// One message for failures ending together: the error text alone for one; for several
// "N actions failed" followed by each text on a line of its own.
std::optional<QString> failuresSummary(const QStringList &errors);

// Follows the controller and sends notifications as the preferences allow. Action
// outcomes that end within `batchWindow` of each other go out as one message, so
// "Stop all" on ten servers does not give ten.
class NotificationCenter : public QObject {
    Q_OBJECT
public:
    NotificationCenter(VireoVMController &controller, const Preferences &preferences, NotificationSink sink,
                       std::chrono::milliseconds batchWindow = std::chrono::milliseconds(400),
                       QObject *parent = nullptr);
    ~NotificationCenter() override;

private:
    void actionStarted(const QUuid &id);
    void actionEnded(const ServerDefinition &server, const QStringList &arguments,
                     const std::optional<QString> &error);
    void actionSettled(const QUuid &id);
    void passFinished();
    void flushOutcomes();
    void send(const QString &body, Notification::Kind kind);
    static bool isResting(const VMStatus &status);

    VireoVMController &m_vm;
    const Preferences &m_preferences;
    NotificationSink m_sink;

    // The last resting state seen of each server, and the VM it was seen for.
    struct Seen {
        QString vmName;
        VMStatus status;
    };
    QHash<QUuid, Seen> m_seen;
    // Servers with an action of ours from its start until its follow-up query.
    QHash<QUuid, int> m_acting;

    QList<std::pair<QString, QString>> m_successes; // name, word
    QStringList m_failures;
    QTimer *m_batch = nullptr;
};
