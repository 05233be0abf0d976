// SPDX-License-Identifier: MIT
#include "platform/Workspace.h"
#include "core/Text.h"
#include "core/Utf8.h"

#include "core/Logging.h"
#include "platform/TerminalLauncher.h"

#include <QAbstractFileIconProvider>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace {

// Most of what an opener says fits in a line or two; a runaway one is cut here.
constexpr qsizetype kOpenerMessageLimit = 2000;

// What the opener's exit status means, as xdg-open documents it.
QString openerStatusText(int status)
{
    switch (status) {
    case 1:
        return QCoreApplication::translate("Workspace", "the request was not understood");
    case 2:
        return QCoreApplication::translate("Workspace", "it does not exist");
    case 3:
        return QCoreApplication::translate("Workspace", "no program was found to open it");
    case 4:
        return QCoreApplication::translate("Workspace", "the program that should open it failed");
    default:
        return QCoreApplication::translate("Workspace", "the opener failed");
    }
}

// Runs xdg-open on target as a child of ours and reports its outcome through done, from the
// thread that called (which runs an event loop: the main thread). Nothing here waits: the
// child is watched by the event loop. It is never stopped by us: xdg-open may stay for as
// long as the program it started (a browser opened in the foreground).
void runOpener(const QString &target, Workspace::Completion done)
{
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        qCDebug(lcLaunch) << "xdg-open not found on PATH; cannot open" << target;
        done(QCoreApplication::translate("Workspace", "xdg-open was not found (it comes with xdg-utils)"));
        return;
    }
    // Owned by the application object: the program itself ends with _Exit and never
    // destroys it, but a test's application does, so no opener is left behind.
    auto *process = new QProcess(QCoreApplication::instance());
    process->setProgram(opener);
    process->setArguments({target});
    process->setWorkingDirectory(QDir::homePath());
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    auto clock = std::make_shared<QElapsedTimer>();
    auto reported = std::make_shared<bool>(false);
    auto report = [process, reported, done = std::move(done)](std::optional<QString> error) {
        if (*reported)
            return;
        *reported = true;
        done(std::move(error));
        process->deleteLater();
    };
    QObject::connect(process, &QProcess::errorOccurred, process, [process, report](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        qCDebug(lcLaunch) << "xdg-open failed to start:" << process->errorString();
        report(QCoreApplication::translate("Workspace", "xdg-open could not be started: ") + process->errorString());
    });
    QObject::connect(process, &QProcess::finished, process,
                     [process, report, clock](int exitCode, QProcess::ExitStatus status) {
                         const QString said =
                             trimmedText(decodeUtf8Lossy(process->readAllStandardError().left(kOpenerMessageLimit)));
                         qCDebug(lcLaunch) << "xdg-open ended: status" << exitCode
                                           << (status == QProcess::CrashExit ? "(crashed)" : "") << "after"
                                           << clock->elapsed() << "ms" << said;
                         if (status == QProcess::NormalExit && exitCode == 0) {
                             report(std::nullopt);
                             return;
                         }
                         QString message =
                             status == QProcess::CrashExit
                                 ? QCoreApplication::translate("Workspace", "xdg-open stopped unexpectedly")
                                 : QCoreApplication::translate("Workspace", "xdg-open ended with status %1 (%2)")
                                       .arg(exitCode)
                                       .arg(openerStatusText(exitCode));
                         if (!said.isEmpty())
                             message += QStringLiteral(": ") + said;
                         report(message);
                     });
    qCDebug(lcLaunch) << "starting opener:" << opener << target;
    clock->start();
    process->start();
}

// The desktop's services: xdg-open for addresses and applications, and a terminal emulator
// found on the executable search path for scripts.
class DesktopWorkspace final : public Workspace {
public:
    void openURL(const QUrl &url, Completion done) override
    {
        runOpener(url.toString(QUrl::FullyEncoded), std::move(done));
    }

    bool hasTerminal() override { return findTerminalEmulator(TerminalSearch::system()).has_value(); }

    void openInTerminal(const QString &scriptPath, Completion done) override
    {
        // Starting a detached process is quick; the outcome is known at once.
        done(startInTerminal(scriptPath, TerminalSearch::system()));
    }

    // No application bundles here: the path goes to the desktop's default opener.
    void openApplication(const QString &path, Completion done) override { runOpener(path, std::move(done)); }
    // An application is a path here: xdg-open can only hand on what exists.
    bool hasApplication(const QString &path) override { return QFileInfo::exists(path); }

    // The icon theme's icon for the file's type (Gui only, no widgets needed).
    QIcon iconForFile(const QString &path) override
    {
        QAbstractFileIconProvider provider;
        return provider.icon(QFileInfo(path));
    }
};

} // namespace

std::shared_ptr<Workspace> systemWorkspace() { return std::make_shared<DesktopWorkspace>(); }

QString missingTerminalMessage()
{
    return QCoreApplication::translate("Workspace", "No terminal emulator was found (looked for %1).")
        .arg(terminalsLookedFor());
}
