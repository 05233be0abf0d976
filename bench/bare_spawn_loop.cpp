// SPDX-License-Identifier: MIT
// The baseline of the whole-program pass (bench/program.sh): the least a program can do to
// ask `prlctl status` about COUNT servers one after another. posix_spawn of the child with
// its output and errors on one pipe, read to the end, waitpid; no event loop, no library.
// Prints its own CPU for the loop (user + system, this process only, not the children) in
// microseconds.
//
//   bare_spawn_loop PRLCTL COUNT [NAME_PREFIX]   (names "NAME_PREFIX1" … default "bench vm ")
#include "BareSpawn.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool statusOf(const char *prlctl, const std::string &name)
{
    char *argv[] = {const_cast<char *>("prlctl"), const_cast<char *>("status"), const_cast<char *>(name.c_str()),
                    nullptr};
    return bareSpawnAndDrain(prlctl, argv, [](const char *, std::size_t) {});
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
    const double start = selfCpuMicroseconds();
    for (int i = 1; i <= count; ++i) {
        if (!statusOf(argv[1], prefix + std::to_string(i))) {
            std::fprintf(stderr, "could not run %s\n", argv[1]);
            return 1;
        }
    }
    std::printf("%.0f\n", selfCpuMicroseconds() - start);
    return 0;
}
