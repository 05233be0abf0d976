// SPDX-License-Identifier: MIT
#include "platform/QuitSignals.h"

#include "core/Logging.h"

#include <QObject>
#include <QSocketNotifier>

#include <cerrno>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

void onSignal(int number)
{
    const int saved = errno;
    const char byte = char(number);
    // Non-blocking: with the pipe full a quit is already on its way.
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

bool makeSignalPipe()
{
    if (::pipe(g_signalPipe) != 0)
        return false;
    for (int fd : g_signalPipe) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    return true;
}

} // namespace

bool installQuitSignals(QObject *context, std::function<void()> onQuit)
{
    if (g_signalPipe[0] >= 0 || !makeSignalPipe())
        return false;
    auto *notifier = new QSocketNotifier(qintptr(g_signalPipe[0]), QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [onQuit = std::move(onQuit)] {
        char bytes[64];
        int last = 0;
        for (ssize_t n; (n = ::read(g_signalPipe[0], bytes, sizeof bytes)) > 0;)
            last = static_cast<unsigned char>(bytes[n - 1]);
        qCDebug(lcApp) << "quitting on signal" << last;
        onQuit();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    bool ok = true;
    for (int number : {SIGTERM, SIGINT, SIGHUP})
        ok = ::sigaction(number, &action, nullptr) == 0 && ok;
    return ok;
}
