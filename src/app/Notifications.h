// SPDX-License-Identifier: MIT
#pragma once

#include "hypervisor/Backend.h"
#include "model/ServerDefinition.h"
#include "model/VMStatus.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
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
// hands finished messages to a sink (the desktop's notification server in the product, a
// recorder in tests).

// A button on a notification: the key the notification server hands back when it is
// pressed, and its label.
struct NotificationButton {
    QString key;
    QString label;
    friend bool operator==(const NotificationButton &, const NotificationButton &) = default;
};

struct Notification {
    enum class Kind { information, warning };
    // The summary: the server's name for a message about one server, else what sums the
    // message up ("3 servers stopped", "2 actions failed").
    QString title;
    QString body;
    Kind kind = Kind::information;
    // What the message is about, in the notification servers' own terms (the
    // "x-vireo.*" ones below: no standard category covers a virtual machine).
    QString category;
    // The one server the message is about (null for one about several), and what can be
    // done about it from the message.
    QUuid server;
    QList<NotificationButton> buttons;
    // The web address a message about an opener's failure is about ("Open" tries it again).
    QUrl target = {};
    friend bool operator==(const Notification &, const Notification &) = default;
};

using NotificationSink = std::function<void(const Notification &)>;

// Categories: an action of ours failed; one of ours succeeded; a poll saw a change made
// elsewhere.
inline constexpr const char *kCategoryActionFailed = "x-vireo.action.failed";
inline constexpr const char *kCategoryActionDone = "x-vireo.action.done";
inline constexpr const char *kCategoryStateChanged = "x-vireo.state.changed";
// A web address (Mailpit, a port in the browser) did not open.
inline constexpr const char *kCategoryOpenFailed = "x-vireo.open.failed";

// The key and label of the button that force-stops the server a message is about.
inline constexpr const char *kForceStopKey = "force-stop";
inline constexpr const char *kForceStopLabel = QT_TRANSLATE_NOOP("Notifications", "Force Stop");
// The key and label of the button that tries a web address that did not open again.
inline constexpr const char *kOpenKey = "open";
inline constexpr const char *kOpenLabel = QT_TRANSLATE_NOOP("Notifications", "Open");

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
// "restarted", "suspended", "resumed".
QString actionWord(PowerAction action);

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

// The summary and body of one message.
struct MessageText {
    QString title;
    QString body;
    friend bool operator==(const MessageText &, const MessageText &) = default;
};

// The message for outcomes of several servers seen together: for one server its name
// over "<name> <word>"; for several the summary text above over one "<name> <word>" line
// per server, in the order given.
std::optional<MessageText> outcomeMessage(const QList<std::pair<QString, QString>> &namesAndWords);

// One failed action: the server's name and the error text.
struct FailedAction {
    QString server;
    QString error;
};

// One message for failures ending together: for one, the server's name over the error
// text; for several, "N actions failed" over one "<name>: <error>" line each.
std::optional<MessageText> failuresMessage(const QList<FailedAction> &failures);

// Whether a failed action was a Stop (or Restart) that the guest did not follow in time:
// the backend then says "<name> did not shut down within N s; …" (or "did not restart"),
// and Force Stop is what helps.
bool isShutdownTimeout(PowerAction action, const QString &error);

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

    // Whether a failure is on screen already (the panel's alert, while the panel is open):
    // such a failure is not sent as well. Empty: never.
    void setFailureShown(std::function<bool()> shown) { m_failureShown = std::move(shown); }

    // A button of a sent message was pressed: runs what it stands for, on the server as
    // it is now (nothing when it is gone or busy).
    void invoke(const Notification &notification, const QString &key);

    // Whether action outcomes wait in the batch for its window to close: false once all
    // that ended so far has gone out. Lets a test know that without waiting the window out.
    bool outcomesPending() const;

private:
    void actionStarted(const QUuid &id);
    void actionEnded(const ServerDefinition &server, PowerAction action, const std::optional<QString> &error);
    void actionSettled(const QUuid &id);
    void passFinished();
    void openFailed(const QUuid &server, const QUrl &url, const QString &message);
    void flushOutcomes();
    void send(const Notification &notification);
    static bool isResting(const VMStatus &status);

    VireoVMController &m_vm;
    const Preferences &m_preferences;
    NotificationSink m_sink;
    std::function<bool()> m_failureShown;

    // The last resting state seen of each server, and the VM it was seen for.
    struct Seen {
        QString vmName;
        VMStatus status;
    };
    QHash<QUuid, Seen> m_seen;
    // Servers with an action of ours from its start until its follow-up query.
    QHash<QUuid, int> m_acting;

    QList<std::pair<QString, QString>> m_successes; // name, word
    struct PendingFailure {
        FailedAction failure;
        QUuid server;
        bool timedOut = false;
    };
    QList<PendingFailure> m_failures;
    QList<QUuid> m_successServers;
    QTimer *m_batch = nullptr;
};
