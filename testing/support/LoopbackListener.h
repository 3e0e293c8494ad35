// A plain listener on 127.0.0.1 with an ephemeral port, for tests that play
// the peer a client connects to (or, once destroyed, a port nobody serves).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace support {

struct LoopbackListener {
    int fd = -1;
    int port = 0;
    LoopbackListener() : LoopbackListener("127.0.0.1", 0) {}
    // On a loopback address and port of the test's choosing; a listener
    // that is never asked to accept plays a peer that takes the connection
    // and never answers. fd is -1 when the address cannot be had.
    LoopbackListener(const char* address, int wantedPort)
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(uint16_t(wantedPort));
        if (::inet_pton(AF_INET, address, &sa.sin_addr) != 1 || (ntohl(sa.sin_addr.s_addr) >> 24) != 127 ||
            ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
            ::close(fd);
            fd = -1;
            return;
        }
        ::listen(fd, 4);
        socklen_t len = sizeof sa;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
        port = ntohs(sa.sin_port);
    }
    ~LoopbackListener()
    {
        if (fd >= 0) ::close(fd);
    }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;
    // The next peer's descriptor.
    int Accept() { return ::accept(fd, nullptr, nullptr); }
};

} // namespace support
