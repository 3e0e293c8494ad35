// The network programmer's TCP link. Connecting waits at most 3 seconds;
// a send gives up after 1 second without progress; keep-alive probes every
// second notice a programmer that went away while a read waits (reads have
// no time-out of their own: a job may run for minutes).
#pragma once

#include "CPylonLogger.h"
#include "IDevCtrl.h"

#include <string>

class CTcpCtrl : public IDevCtrl {
public:
    explicit CTcpCtrl(CPylonLogger& log) : m_log(log) {}
    ~CTcpCtrl() override;
    CTcpCtrl(const CTcpCtrl&) = delete;
    CTcpCtrl& operator=(const CTcpCtrl&) = delete;

    bool Connect(const std::string& address, int port);
    bool IsConnected() const { return m_connected; }
    int Read(void* buffer, uint32_t count, uint32_t* done) override;
    int Write(const void* data, uint32_t count, uint32_t* done) override;

private:
    void Close();

    CPylonLogger& m_log;
    bool m_connected = false;
    int m_socket = -1;
};
