// The master side of a pseudo-terminal in raw mode, for the simulated serial
// peers (handler, PLC): the program under test opens the slave's path as
// its serial port.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <string>
#include <termios.h>
#include <unistd.h>

// The master's descriptor (the slave's path in slave), or -1.
inline int OpenRawPty(std::string& slave)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) return -1;
    char name[128] = {0};
    if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
        close(master);
        return -1;
    }
    slave = name;
    struct termios tio;
    if (tcgetattr(master, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(master, TCSANOW, &tio);
    }
    return master;
}
