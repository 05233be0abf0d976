// The cheapest prlctl there is, for the soak benchmark: answers every call with a running
// status line. No Qt, no sanitizers: what is measured is the program, not this.
#include <cstdio>

int main(int argc, char **argv)
{
    std::printf("VM %s exist running\n", argc > 2 ? argv[2] : "x");
    return 0;
}
