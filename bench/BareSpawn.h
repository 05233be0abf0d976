// SPDX-License-Identifier: MIT
#pragma once
// The least any program must do to run a child and take its answer, the baseline the runner
// (bench_runner) and the whole program (bare_spawn_loop) are measured against: posix_spawn
// with one pipe for both its output and its errors, read to end of file, waitpid. Plain
// POSIX, no Qt, so that a program built from it carries no library of ours either.
#include <cerrno>
#include <cstddef>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

// CPU time in microseconds (user + system) of this process, every thread, not the children.
inline double selfCpuMicroseconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto us = [](const timeval &t) { return double(t.tv_sec) * 1e6 + double(t.tv_usec); };
    return us(usage.ru_utime) + us(usage.ru_stime);
}

// Runs path with argv (null-terminated) and hands each piece it writes to
// take(const char *data, std::size_t size). False when it could not be started.
template <typename Take> bool bareSpawnAndDrain(const char *path, char *const argv[], Take &&take)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, path, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (error != 0) {
        close(fds[0]);
        return false;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n > 0)
            take(buffer, std::size_t(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}
