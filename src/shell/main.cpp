#include "shell/VireoToolbarApp.h"
#include "platform/Process.h"
#include "platform/QuitSignals.h"
#include "core/Logging.h"
#include "platform/SingleInstance.h"
#include "platform/UserDefaults.h"
#include "ui/Accessibility.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QIcon>
#include <QLoggingCategory>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <string>

#ifndef VIREO_VERSION
#error "VIREO_VERSION comes from the project version in CMake"
#endif

namespace {

// Names the application object just made (before QApplication: the plain one).
void describe()
{
    QCoreApplication::setOrganizationName(QStringLiteral("VireoToolbar"));
    QCoreApplication::setApplicationName(QStringLiteral("VireoToolbar"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VIREO_VERSION));
}

struct Options {
    QCommandLineOption verbose{QStringLiteral("verbose"),
                               QStringLiteral("Log every prlctl child, store write, launch and failure "
                                              "to standard error.")};

    void addTo(QCommandLineParser &parser) const
    {
        parser.setApplicationDescription(
            QStringLiteral("Tray utility that starts, stops and reaches Parallels development servers."));
        // Qt's own options (-platform, -display, …) are single-dash words.
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser.addHelpOption();
        parser.addVersionOption();
        parser.addOption(verbose);
    }
};

QStringList argumentsOf(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

bool isSet(const char *name)
{
    const char *value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// Qt's xcb and wayland plugins abort with advice about reinstalling when there is no
// display to connect to. Say instead what is missing. Platforms that draw nowhere or to
// a device of their own (offscreen, minimal, vnc, linuxfb, eglfs, …) need neither
// variable and are left to Qt. Empty: nothing to complain about.
std::string missingDisplay(const QStringList &arguments)
{
#ifdef Q_OS_MACOS
    Q_UNUSED(arguments);
    return {};
#else
    QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("-platform") || arguments.at(i) == QLatin1String("--platform"))
            platform = arguments.at(i + 1);
    }
    const bool hasX11 = isSet("DISPLAY");
    const bool hasWayland = isSet("WAYLAND_DISPLAY");
    bool wantsX11 = platform.isEmpty();
    bool wantsWayland = platform.isEmpty();
    // A list ("wayland;xcb") is tried in order: one usable entry is enough.
    for (const QString &entry : platform.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString name = entry.section(QLatin1Char(':'), 0, 0).trimmed();
        if (name == QLatin1String("xcb"))
            wantsX11 = true;
        else if (name.startsWith(QLatin1String("wayland")))
            wantsWayland = true;
        else
            return {};
    }
    if ((wantsX11 && hasX11) || (wantsWayland && hasWayland))
        return {};
    const std::string lead = "VireoToolbar needs a graphical desktop session: ";
    if (wantsX11 && wantsWayland)
        return lead + "neither DISPLAY nor WAYLAND_DISPLAY is set.";
    const std::string named = " (QT_QPA_PLATFORM is " + platform.toStdString() + ")";
    return lead + (wantsX11 ? "DISPLAY is not set" : "WAYLAND_DISPLAY is not set") + named + ".";
#endif
}

} // namespace

int main(int argc, char **argv)
{
    // The command line is read before anything touches the display, so --help and
    // --version work anywhere. Options Qt itself takes are not known yet and are left
    // for the second, strict pass once QApplication has taken them out.
    const Options options;
    const QStringList arguments = argumentsOf(argc, argv);
    {
        QCommandLineParser early;
        options.addTo(early);
        early.parse(arguments);
        const bool help = early.isSet(QStringLiteral("help"));
        const bool helpAll = early.isSet(QStringLiteral("help-all"));
        if (help || helpAll || early.isSet(QStringLiteral("version"))) {
            QCoreApplication app(argc, argv);
            describe();
            if (helpAll)
                early.process(app); // lists Qt's options too, then exits
            if (help)
                early.showHelp(0);
            early.showVersion();
        }
        if (early.isSet(options.verbose))
            QLoggingCategory::setFilterRules(QString::fromLatin1(kVerboseLoggingRules));
    }

    // A second copy for the same user hands over to the first one (which brings its
    // panel forward) and goes at once, before it touches the display.
    SingleInstance instance;
    switch (instance.tryAcquire()) {
    case SingleInstance::Result::acquired:
        break;
    case SingleInstance::Result::heldByOther: {
        std::fputs("VireoToolbar is already running.\n", stderr);
        QCoreApplication app(argc, argv);
        describe();
        SingleInstance::askRunningCopyToShow(instance.lockPath());
        return 0;
    }
    case SingleInstance::Result::unavailable:
        // Better two copies than none: run without the lock.
        std::fputs("VireoToolbar: could not take the single-instance lock; starting anyway.\n", stderr);
        break;
    }

    if (const std::string missing = missingDisplay(arguments); !missing.empty()) {
        std::fprintf(stderr, "%s\n", missing.c_str());
        instance.release();
        return 1;
    }

    QApplication app(argc, argv);
    accessibility::install();
    setStoreIdentity();
    describe();
    QGuiApplication::setDesktopFileName(QStringLiteral("vireo-toolbar"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/vireo/vireo-toolbar.png")));
    // The tray item is the program; closing the settings window must not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    {
        // Strict now: an option nobody knows ends the program with Qt's message.
        QCommandLineParser parser;
        options.addTo(parser);
        parser.process(app);
    }

    auto *shell = new VireoToolbarApp();
    // A logout, Ctrl-C or `kill` ends the program as its own Quit does.
    installQuitSignals(shell, [shell] { shell->quit(); });
    if (instance.isHeld()) {
        auto *channel = new SingleInstanceServer(shell);
        QObject::connect(channel, &SingleInstanceServer::showRequested, shell, &VireoToolbarApp::showPanel);
        channel->listen(instance.lockPath());
    }
    shell->start();
    const int status = QApplication::exec();

    // "Quit" means now. The server list was saved at each change and the store synced
    // with it, so there is nothing to tidy; a prlctl child that hangs must not hold the
    // exit. So: no destructors and no waiting; but no child outlives us either: each one
    // still running gets SIGKILL with its group.
    killAllChildProcessGroups();
    instance.release();
    std::fflush(nullptr);
    std::_Exit(status);
}
