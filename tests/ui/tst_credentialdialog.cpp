// SPDX-License-Identifier: MIT
// The dialog that asks the user for what a hypervisor connection needs, reached the way a
// connection reaches it: from a worker thread that waits, through the main thread.
#include "ui/CredentialDialog.h"

#include "fixtures/TestTimeout.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

#include <future>

// Asks for credentials on a worker thread while the main thread plays the user: it finds the
// dialog, types a password, then presses a button, closes the window or does nothing. The outcome
// comes back through a future. The main thread must keep handling events while it waits, since the
// dialog lives there.
Q_DECLARE_METATYPE(CredentialAnswers::Outcome)

namespace {

// The second value is the text the field starts with; the flag makes the field hide what is typed.
const QList<CredentialQuestion> kQuestions{{QStringLiteral("Enter username for build-host"), QStringLiteral("guest"),
                                            false},
                                           {QStringLiteral("Enter guest's password for build-host"), QString(), true}};

// Null until the worker's request has reached the main thread, so callers poll. Hidden dialogs are
// skipped.
CredentialDialog *shownDialog()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<CredentialDialog *>(w); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

} // namespace

class TestCredentialDialog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before each row, so every row asks through a fresh provider.
    void init() { setCredentialProvider(std::make_shared<DialogCredentialProvider>()); }
    void cleanup() { setCredentialProvider(nullptr); }

    void answeredFromTheDialog_data()
    {
        QTest::addColumn<QString>("button"); // what the user does; empty: nothing
        QTest::addColumn<CredentialAnswers::Outcome>("outcome");
        QTest::newRow("Connect") << "Connect" << CredentialAnswers::Outcome::answered;
        QTest::newRow("Cancel") << "Cancel" << CredentialAnswers::Outcome::declined;
        QTest::newRow("closed") << "close" << CredentialAnswers::Outcome::declined;
        QTest::newRow("left alone") << "" << CredentialAnswers::Outcome::unanswered;
    }
    void answeredFromTheDialog()
    {
        QFETCH(QString, button);
        QFETCH(CredentialAnswers::Outcome, outcome);
        // The idle row has to run out of time, so its limit is short. The others get the full test
        // timeout, or a slow machine could turn an answer into "unanswered".
        const auto limit =
            button.isEmpty() ? std::chrono::milliseconds(500) : std::chrono::milliseconds(kTestTimeoutMs);
        // Without launch::async the call might be deferred until get() and then run on the main
        // thread.
        std::future<CredentialAnswers> asked = std::async(std::launch::async, [limit] {
            return askCredentials(QStringLiteral("qemu+tcp://build-host/system"), kQuestions, limit);
        });
        QTRY_VERIFY(shownDialog());
        // Becomes null when the dialog is destroyed, which the last check waits for.
        QPointer<CredentialDialog> dialog = shownDialog();
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Connect to qemu+tcp://build-host/system"));
        auto *user = dialog->findChild<QLineEdit *>("credential0");
        auto *password = dialog->findChild<QLineEdit *>("credential1");
        QVERIFY(user && password);
        QCOMPARE(user->text(), QStringLiteral("guest"));
        QCOMPARE(user->echoMode(), QLineEdit::Normal);
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        QStringList prompts;
        for (QLabel *label : dialog->findChildren<QLabel *>())
            if (label->buddy())
                prompts << label->text();
        QCOMPARE(prompts, (QStringList{kQuestions.at(0).prompt, kQuestions.at(1).prompt}));

        // Typed in every row, so the declined and unanswered rows show that entered text is not
        // handed back.
        QTest::keyClicks(password, "correct horse");
        auto *buttons = dialog->findChild<QDialogButtonBox *>();
        if (button == QLatin1String("close"))
            dialog->close();
        else if (!button.isEmpty()) {
            for (QAbstractButton *b : buttons->buttons())
                if (b->text() == button)
                    b->click();
        }
        // Calling get() straight away would block the event loop that the dialog and the worker
        // depend on.
        while (asked.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
            QTest::qWait(10);
        const CredentialAnswers answers = asked.get();
        QCOMPARE(answers.outcome, outcome);
        if (outcome == CredentialAnswers::Outcome::answered)
            QCOMPARE(answers.answers, (QStringList{"guest", "correct horse"}));
        else
            QVERIFY(answers.answers.isEmpty());
        // The window goes in every case, the one nobody answered too.
        QTRY_VERIFY(!dialog);
    }
};

QTEST_MAIN(TestCredentialDialog)
#include "tst_credentialdialog.moc"
