// The network programmer: a second front end of the simulated programmer's
// engine. It keeps project files on a card, loads one, and runs jobs on the
// sockets of its engine site (chips, scripted failures and tallies as the
// host protocol sees them), speaking the named-message protocol of the
// network command tool: a 36-byte header (name, zero-padded to 32 bytes;
// u32 payload size) and the payload. One connection at a time.
//
// Requests: GetProgrammerInfo, GetProjectInfo, GetAdapterEn, GetFileList,
// DeleteAllFiles, DeleteFile, LoadProject, OpenFile/WriteData/CloseFile,
// SetAdapterEn, EnableSN, SetSN, DoJob. Each is answered by its information
// message where it has one, then SetResult (0 done; kNetNoFile, kNetNoProject,
// kNetBadRequest, kNetJobFailed). A job sends SetLogMsg and SetProgress
// lines, then JobResult with one word per socket (0 pass, else the code).
#pragma once

#include "ProgSim.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace progsim {

constexpr uint32_t kNetNoFile = 0x3001;       // the card holds no such file
constexpr uint32_t kNetNoProject = 0x3002;    // a job or project query without a loaded project
constexpr uint32_t kNetBadRequest = 0x3003;   // a payload the request cannot have, an unknown job
constexpr uint32_t kNetJobFailed = 0x3004;    // a job that failed on at least one socket

// One request as it arrived; the payload kept up to the record limit.
struct NetRequest {
    std::string name;
    uint32_t size = 0;
    std::vector<uint8_t> payload;
};

class NetProg {
public:
    NetProg(const SimConfig& cfg = SimConfig());
    ~NetProg();
    NetProg(const NetProg&) = delete;
    NetProg& operator=(const NetProg&) = delete;

    // Listens on address:port (0: an ephemeral port); false with the reason.
    bool Start(const std::string& address, uint16_t port, std::string* error = nullptr);
    void Stop();
    uint16_t Port() const { return m_port; }

    // The engine: chips, failures (FailOperation with the host's op codes),
    // active mask, tallies.
    SimSite& Engine() { return m_engine; }

    std::map<std::string, std::vector<uint8_t>> CardFiles() const;
    void PutCardFile(const std::string& name, const std::vector<uint8_t>& bytes);
    std::string LoadedProject() const;
    std::vector<NetRequest> Requests() const;
    void ClearRequests();
    // Requests keep at most this many payload bytes in the record; files
    // written beyond it are counted, not kept (for large downloads).
    void SetRecordLimit(size_t bytes);
    // Sizes of the written files whose bytes were not kept.
    std::map<std::string, uint64_t> FileSizes() const;
    // The last SetSN payload and EnableSN state.
    std::vector<uint8_t> SNPayload() const;
    bool SNEnabled() const;
    uint32_t AdapterMask() const;

    // Scripting, each for the next request of that name: answer SetResult
    // with this code instead of doing it; or send these raw bytes (whole or
    // partial messages) in its place, then close the link when closeAfter.
    void FailRequest(const std::string& name, uint32_t code);
    void ScriptRaw(const std::string& name, std::vector<uint8_t> bytes, bool closeAfter = false);

    // A message of the protocol (exposed for tests that forge device messages).
    static std::vector<uint8_t> Encode(const std::string& name, const std::vector<uint8_t>& payload);

private:
    void Run();
    void Serve(int fd);
    bool ReadAll(int fd, uint8_t* p, size_t n);
    void Send(int fd, const std::string& name, const std::vector<uint8_t>& payload);
    void Result(int fd, uint32_t code);
    void Handle(int fd, const std::string& name, const std::vector<uint8_t>& payload, uint32_t size);
    void RunJob(int fd, const std::string& job);
    std::string FileListText() const;

    SimSite m_engine;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    uint16_t m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};

    mutable std::mutex m_mx;
    std::map<std::string, std::vector<uint8_t>> m_files;
    std::map<std::string, uint64_t> m_sizes;
    std::string m_open;        // file being written, empty when none
    bool m_openKept = true;
    std::string m_loaded;
    std::vector<NetRequest> m_requests;
    size_t m_recordLimit = SIZE_MAX;
    std::vector<uint8_t> m_snPayload;
    bool m_snEnabled = false;
    std::map<std::string, uint32_t> m_failNext;
    struct Raw {
        std::vector<uint8_t> bytes;
        bool close = false;
    };
    std::map<std::string, Raw> m_rawNext;
};

} // namespace progsim
