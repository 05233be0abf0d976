// SPDX-License-Identifier: MIT
// The cheapest prlctl there is, for the soak and panel benchmarks: answers every status
// call with a running status line and a discovery with an empty list. No Qt, no
// sanitizers: what is measured is the program, not this.
#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "list") == 0) {
        std::printf("[]\n");
        return 0;
    }
    std::printf("VM %s exist running\n", argc > 2 ? argv[2] : "x");
    return 0;
}
