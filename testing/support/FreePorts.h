// Free loopback ports for the servers that tests start. They are picked at
// random outside the kernel's range for the local ports of outgoing
// connections (/proc/sys/net/ipv4/ip_local_port_range, 32768-60999 unless
// set): a port in that range, even one the kernel handed out free a moment
// ago, can be taken by any connection on the machine before the server
// binds it, which suites running side by side on a busy machine do.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <random>

namespace support {

// Whether a port of this type binds on the loopback interface now.
inline bool PortFree(int port, int type = SOCK_STREAM)
{
    const int s = ::socket(AF_INET, type, 0);
    if (s < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    const bool ok = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

// A port N with N to N + count - 1 free for this type (a server's port and
// its callbacks' beside it); 0 when none was found.
inline int FreePortRun(int count = 3, int type = SOCK_STREAM)
{
    int low = 32768, high = 60999;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low >> high;
    // Below the range when there is room there, else above it.
    int first = 10000, last = low - count;
    if (last - first < 2000) {
        first = high + 1;
        last = 65535 - count;
    }
    if (last < first) return 0;
    std::mt19937 gen(std::random_device{}());
    std::uniform_int_distribution<int> pick(first, last);
    for (int i = 0; i < 500; ++i) {
        const int port = pick(gen);
        bool free = true;
        for (int k = 0; k < count && free; ++k) free = PortFree(port + k, type);
        if (free) return port;
    }
    return 0;
}

} // namespace support
