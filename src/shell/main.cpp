// SPDX-License-Identifier: MIT
#include "core/Logging.h"
#include "core/Translations.h"
#include "platform/Process.h"
#include "platform/QuitSignals.h"
#include "platform/SingleInstance.h"
#include "platform/UserDefaults.h"
#include "shell/MissingDisplay.h"
#include "shell/VireoToolbarApp.h"
#include "ui/Accessibility.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QIcon>
#include <QLoggingCategory>
#include <QStringList>

#include <cstdio>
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
    // Our own -h/--help rather than Qt's, which also offers --help-all: that one lists
    // Qt's options only once an application object of the Gui module exists, and the
    // command line is answered before that.
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                            QStringLiteral("Displays help on commandline options.")};
    QCommandLineOption verbose{QStringLiteral("verbose"),
                               QStringLiteral("Log every prlctl child, libvirt call, store write, launch and "
                                              "failure to standard error.")};

    void addTo(QCommandLineParser &parser) const
    {
        parser.setApplicationDescription(
            QStringLiteral("Tray utility that starts, stops and reaches development servers in Parallels Desktop "
                           "or libvirt virtual machines."));
        // Qt's own options (-platform, -display, …) are single-dash words.
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser.addOption(help);
        parser.addVersionOption();
        parser.addOption(verbose);
        addQtOptions(parser);
    }

    // The options QGuiApplication, QApplication and the xcb platform take out of the
    // command line, known here (unlisted) so that the one pass before QApplication can
    // refuse everything else, before a second copy hands over to the first.
    static void addQtOptions(QCommandLineParser &parser)
    {
        static const char *const withValue[] = {"platform",      "platformpluginpath",
                                                "platformtheme", "plugin",
                                                "qmljsdebugger", "qwindowgeometry",
                                                "qwindowicon",   "qwindowtitle",
                                                "session",       "display",
                                                "geometry",      "name",
                                                "title",         "visual",
                                                "style",         "stylesheet"};
        static const char *const flags[] = {"reverse", "widgetcount", "sync", "nograb", "dograb"};
        for (const char *name : withValue) {
            QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
            option.setFlags(QCommandLineOption::HiddenFromHelp);
            parser.addOption(option);
        }
        for (const char *name : flags) {
            QCommandLineOption option(QString::fromLatin1(name));
            option.setFlags(QCommandLineOption::HiddenFromHelp);
            parser.addOption(option);
        }
    }
};

QStringList argumentsOf(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

} // namespace

int main(int argc, char **argv)
{
    // The command line is read before anything touches the display, so --help and
    // --version work anywhere, and a wrong one ends the program before a second copy
    // would hand over to the first. Status 1 for an unknown option or any argument that
    // is not an option, as for Qt's own parser.
    installLogFormat();
    const Options options;
    const QStringList arguments = argumentsOf(argc, argv);
    {
        QCommandLineParser parser;
        options.addTo(parser);
        if (!parser.parse(arguments)) {
            std::fprintf(stderr, "vireo-toolbar: %s\nTry 'vireo-toolbar --help'.\n", qPrintable(parser.errorText()));
            return 1;
        }
        if (parser.isSet(options.help) || parser.isSet(QStringLiteral("version"))) {
            QCoreApplication app(argc, argv);
            describe();
            if (parser.isSet(options.help))
                parser.showHelp(0);
            parser.showVersion();
        }
        if (const QStringList extra = parser.positionalArguments(); !extra.isEmpty()) {
            std::fprintf(stderr,
                         "vireo-toolbar: unexpected argument '%s': the program takes options only.\n"
                         "Try 'vireo-toolbar --help'.\n",
                         qPrintable(extra.first()));
            return 1;
        }
        if (parser.isSet(options.verbose))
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
    // Before any window or backend exists: their texts are translated as they are made.
    installTranslations();
    QGuiApplication::setDesktopFileName(QStringLiteral("vireo-toolbar"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/vireo/vireo-toolbar.png")));
    // The tray item is the program; closing the settings window must not end it.
    QApplication::setQuitOnLastWindowClosed(false);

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
