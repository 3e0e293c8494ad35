// What the programmer link and the log see of the remote-control server:
// the link's remote sink and the log's remote output, both passed on to the
// server's callbacks. Installed once the server listens, removed before the
// server object goes.
#pragma once

#include "common/RemoteOutput.h"
#include "devlink/IRemoteSink.h"

class CIceServerApp;

class CServerSink : public IRemoteSink, public IRemoteOutput {
public:
    explicit CServerSink(CIceServerApp& app) : m_app(app) {}

    int GetClientCharCode() override;
    void SetProgress(const CString& target, uint32_t current, uint32_t total) override;
    void SetStatus(const CString& siteSN, uint32_t mask, uint32_t socketCount) override;
    void StatusChange(const CString& siteSN, const uint8_t* data, uint32_t length) override;
    int DoCustom(const CString& siteSN, uint32_t tag, const uint8_t* data, uint32_t length,
                 std::vector<uint8_t>* reply) override;
    int UIDFetched(const CString& record) override;

    void Output(const char* target, int level, const char* text) override;
    void SetProgress(const char* target, uint32_t current, uint32_t total) override;

private:
    CIceServerApp& m_app;
};
