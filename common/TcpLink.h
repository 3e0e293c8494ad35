// A TCP end point: the peer's (or the local) port and dotted IPv4 address
// with the socket holder of the connection. The system-event push, the
// serial-number client and the automation-application link keep their
// connections in it.
#pragma once

#include "CNetSocket.h"
#include "common/platform/CString.h"

class TcpLink {
public:
    TcpLink() = default;
    TcpLink(const char* address, int port) : m_port(port), m_address(address) {}
    // Closes the connection when one is open.
    ~TcpLink();
    TcpLink(const TcpLink&) = delete;
    TcpLink& operator=(const TcpLink&) = delete;

    // Connects the holder to the record's address and port.
    bool Connect(uint32_t timeoutMs = 0) { return m_socket.Connect(m_address, m_port, timeoutMs); }
    void Close() { m_socket.Close(); }

    int m_port = 0;
    CString m_address;
    CNetSocket m_socket;
};
