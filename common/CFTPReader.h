// Fetching a project file from an FTP server: the URL
// "ftp://user:password@host:port/path" is split into the server parameters,
// the file is read over a passive data connection into memory, and the
// project reader works on that memory file.
#pragma once

#include "CLogMsg.h"
#include "common/platform/CString.h"

#include <cstdint>
#include <vector>

struct FtpServerPara {
    CString host;
    CString user;
    CString password;
    int port = 21;
    CString reserved;
    ~FtpServerPara();
};

class CFTPReader : public CLogMsg {
public:
    // Largest file fetched into memory; a server that sends more is cut off.
    static constexpr uint64_t kMaxFileSize = 1ull << 32;

    CFTPReader() = default;
    ~CFTPReader() override;
    CFTPReader(const CFTPReader&) = delete;
    CFTPReader& operator=(const CFTPReader&) = delete;

    // 0, or -1 for a URL not of the form (logged, without its password).
    int GetFtpPara(const CString& url, FtpServerPara& para, CString& remotePath);
    // Control connection and login; 0, or -1 with "FTP Error: %s" in error.
    int FTPConnect(const FtpServerPara& para, CString& error);
    // The whole remote file into data; 0 or -1.
    int DownloadFile(const CString& remotePath, std::vector<uint8_t>& data);
    void FTPClose();

    // Seconds a reply or a data read may take.
    void SetTimeout(int seconds) { m_timeout = seconds; }

private:
    // One reply (multi-line replies joined); its code, or -1.
    int ReadReply(CString& text);
    int Command(const CString& line, CString& reply);
    int OpenDataConnection(CString& error);

    int m_ctrl = -1;
    int m_timeout = 30;
    CString m_host;
    std::vector<char> m_pending;   // bytes of the control connection read past a reply
};
