// The small FTP client of the program: the URL
// "ftp://user:password@host:port/path" is split into the server parameters;
// one file is fetched to disk (a temporary file renamed into place) or into
// a sink, in active mode (the server connects back to us), with its progress
// reported through the logger and its length checked against the SIZE reply.
#pragma once

#include "common/CLogMsg.h"
#include "common/platform/CString.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

struct FtpServerPara {
    CString host;
    CString user;
    CString password;
    int port = 21;          // 0: the standard FTP port
    CString folder;         // remote folder, for the callers that keep one
    ~FtpServerPara();
};

class CFTPReader : public CLogMsg {
public:
    // Largest file fetched; a larger SIZE reply refuses the transfer.
    static constexpr uint64_t kMaxFileSize = 1ull << 32;
    // Bytes read and handed on at a time.
    static constexpr uint32_t kChunkSize = 32768;

    // Where ReadFile puts the bytes; false stops the transfer.
    using Sink = std::function<bool(const uint8_t* data, size_t length)>;

    CFTPReader() = default;
    ~CFTPReader() override;
    CFTPReader(const CFTPReader&) = delete;
    CFTPReader& operator=(const CFTPReader&) = delete;

    // 0, or -1 for a URL not of the form (logged, without its password).
    int GetFtpPara(const CString& url, FtpServerPara& para, CString& remotePath);
    // Control connection and login; 0, or -1 with "FTP Error: %s" in error
    // (also logged).
    int FTPConnect(const FtpServerPara& para, CString& error);
    // The remote file stored as <local folder>/<its file name>, through a
    // temporary file in that folder renamed over the target; 0 or -1 (no
    // partial file left behind).
    int GetFile(const CString& remotePath, const CString& localFolder);
    // The remote file into the sink, its size taken from the server; 0 or -1.
    int ReadFileToSink(const CString& remotePath, const Sink& sink);
    // Exactly size bytes of the remote file into the sink; 0, or -1 when the
    // file cannot be opened, the sink refuses or the server sends fewer or
    // more bytes than size.
    int ReadFile(uint64_t size, const CString& remotePath, const Sink& sink);
    // The whole remote file into memory (ReadFileToSink into data); 0 or -1.
    int DownloadFile(const CString& remotePath, std::vector<uint8_t>& data);
    int FTPClose();

    // Seconds a reply, the server's data connection or a data read may take.
    void SetTimeout(int seconds) { m_timeout = seconds; }

private:
    // One reply (multi-line replies joined); its code, or -1.
    int ReadReply(CString& text);
    int Command(const CString& line, CString& reply);
    // The size of the remote file from the SIZE reply; false when the server
    // knows no such file.
    bool RemoteSize(const CString& remotePath, uint64_t& size);
    // False (logged) for a file over kMaxFileSize.
    bool SizeAllowed(uint64_t size);
    // Sends PORT and RETR and takes the server's data connection, from the
    // control connection's peer only; the data socket, or -1.
    int OpenRetrieve(const CString& remotePath);

    int m_ctrl = -1;
    int m_timeout = 30;
    std::vector<char> m_pending;   // bytes of the control connection read past a reply
};
