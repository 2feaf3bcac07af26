/*
 * Finds the password switch in the argument strings and zeroes whatever follows it, leaving the
 * switch readable.
 */
#include "app/CommandLinePassword.h"

#include <cstring>

void WipeCommandLinePassword(int argc, char **argv)
{
    static const char kSwitch[] = "/password:";
    bool wiping = false;
    for (int i = 1; i < argc; ++i) {
        char *arg = argv[i];
        if (!arg)
            continue;
        if (wiping) {
            std::memset(arg, 0, std::strlen(arg));
            continue;
        }
        if (char *at = std::strstr(arg, kSwitch)) {
            // sizeof counts the terminating zero, hence the -1: for "/password:ab", value points
            // at "ab".
            char *value = at + sizeof(kSwitch) - 1;
            std::memset(value, 0, std::strlen(value));
            wiping = true;
        }
    }
}
