// SPDX-License-Identifier: MIT
// The baseline of the whole-program pass (bench/program.sh): the least a program can do to
// ask `prlctl status` about COUNT servers one after another. posix_spawn of the child with
// its output and errors on one pipe, read to the end, waitpid; no event loop, no library.
// Prints its own CPU for the loop (user + system, this process only, not the children) in
// microseconds.
//
//   bare_spawn_loop PRLCTL COUNT [NAME_PREFIX]   (names "NAME_PREFIX1" … default "bench vm ")
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

double cpuMicroseconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto us = [](const timeval &t) { return double(t.tv_sec) * 1e6 + double(t.tv_usec); };
    return us(usage.ru_utime) + us(usage.ru_stime);
}

bool statusOf(const char *prlctl, const std::string &name)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    char *argv[] = {const_cast<char *>("prlctl"), const_cast<char *>("status"), const_cast<char *>(name.c_str()),
                    nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, prlctl, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        return false;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n > 0)
            continue;
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: bare_spawn_loop PRLCTL COUNT [NAME_PREFIX]\n");
        return 2;
    }
    const int count = std::atoi(argv[2]);
    const std::string prefix = argc > 3 ? argv[3] : "bench vm ";
    const double start = cpuMicroseconds();
    for (int i = 1; i <= count; ++i) {
        if (!statusOf(argv[1], prefix + std::to_string(i))) {
            std::fprintf(stderr, "could not run %s\n", argv[1]);
            return 1;
        }
    }
    std::printf("%.0f\n", cpuMicroseconds() - start);
    return 0;
}
