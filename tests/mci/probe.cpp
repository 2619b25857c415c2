// Sends each argument as one command and prints the result codes, so that a
// test can see what the service answers to another user.
#include "mci/mci.h"

#include <cstdio>
#include <span>

int main(int argc, char* argv[]) {
    for (const char* command : std::span(argv, static_cast<std::size_t>(argc)).subspan(1)) {
        std::printf("%u\n", mciSendStringA(command, nullptr, 0, nullptr));
    }
    return 0;
}
