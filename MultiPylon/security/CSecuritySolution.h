// The project's security solution: the three client parts (provisioning
// kit "VOZODI", key release "Mirvak", chip keys "QUARVEN_MET"), the start-up
// of the one a project names, the device requests they serve (to-be-signed
// data, device certificates, their serial numbers and the CA chain; the
// key-release family, spec and product data; chip keys), the signing
// request that needs no solution, and the per-socket commits after a
// Program job.
//
// The project owns one (installed at start-up); the device manager reaches
// it as its ISecureCommit port and the programmer links through the
// security request handler (OnSecureSubCmd).
#pragma once

#include "CChipKeyClient.h"
#include "CKeyIssueClient.h"
#include "CXpbClient.h"

#include "common/CLogMsg.h"
#include "common/platform/CString.h"
#include "devlink/CmdMsg.h"
#include "devlink/ISecureCommit.h"
#include "project/ISecuritySolution.h"

#include <atomic>
#include <cstdint>
#include <mutex>

class CSerial;

// Longest answer a security request carries, its length field included.
constexpr uint32_t kSecMaxAnswer = 1024;

class CSecuritySolution : public ISecuritySolution, public ISecureCommit {
public:
    explicit CSecuritySolution(CLogMsg& log);
    ~CSecuritySolution() override;
    CSecuritySolution(const CSecuritySolution&) = delete;
    CSecuritySolution& operator=(const CSecuritySolution&) = delete;

    void SetChipName(const CString& name) override;
    CString ChipName() const;
    // 1 when the named solution (letter case ignored) was started, else 0.
    int Init(const CString& name) override;
    // Releases all three parts; 0.
    int Unload();
    bool Ready() const { return m_ready.load() != 0; }
    CString SolutionName() const;

    // Registers a site in the provisioning kit's device map.
    void AddDevice(const CString& siteSN);

    // ISecureCommit: the ready flags and the two per-socket commits.
    bool LoadAndInitIsOK() override { return Ready(); }
    bool GetInitIsOK(SecureSolution solution) override;
    int WriteProgrammingRecord(const CString& siteSN, int result, const CString& socketName) override;
    int ReportKeyBurnResult(const CString& id, int slot, int result) override;

    // Device certificate requests: 0 answered (reply filled), -1 failed
    // (reply empty). A request shorter than its fields throws CQJException.
    int HandleGetTBSData(const uint8_t* data, uint32_t length, uint32_t replySize, CMDMSG* reply);
    int HandleGetDeviceCertViaCSR(const uint8_t* data, uint32_t length, uint32_t replySize, CMDMSG* reply,
                                  const CString& siteSN);
    int HandlegetDeviceCertSN(const uint8_t* data, uint32_t length, uint32_t replySize, CMDMSG* reply,
                              const CString& siteSN);
    int HandlegetCACertChain(uint32_t replySize, CMDMSG* reply);

    // The per-chip key-release requests (0x10000014 .. 0x10000025), one
    // handler over the rows of KeyReleaseTable: 0 answered, -1 failed.
    int HandleKeyRelease(uint32_t code, const uint8_t* data, uint32_t length, uint32_t replySize, CMDMSG* reply);
    int HandleGetSpecData(uint32_t replySize, CMDMSG* reply);
    int HandleGetProductData(uint32_t replySize, CMDMSG* reply);
    // One key per chip from the chip-key library: always 0; a stop answers
    // an all-zero block (its length field 0).
    int HandleGetQuarvKey(const uint8_t* data, uint32_t length, uint32_t replySize, CMDMSG* reply,
                          const CString& siteSN);
    // The data through "<program>/thirdparty/RSASign.so", loaded for this
    // request only: 0, -1 (no library or export), -13 (no memory) or the
    // library's own failure code.
    static int HandleGetRSAData(const uint8_t* data, uint32_t length, uint32_t replySize, CMDMSG* reply);

    CXpbClient& Xpb() { return m_xpb; }
    CKeyIssueClient& KeyIssue() { return m_keyIssue; }
    CChipKeyClient& ChipKey() { return m_chipKey; }

private:
    // Joins header and items into a reply of replySize bytes: 0, or -1 when
    // the answer is longer than kSecMaxAnswer or the reply size.
    int Answer(const CSerial& header, const CSerial& items, uint32_t replySize, CMDMSG* reply);

    CLogMsg& m_log;
    CXpbClient m_xpb;
    CKeyIssueClient m_keyIssue;
    CChipKeyClient m_chipKey;
    std::atomic<uint8_t> m_ready{0};
    mutable std::mutex m_textLock;
    CString m_chipName;
    CString m_solutionName;
};
