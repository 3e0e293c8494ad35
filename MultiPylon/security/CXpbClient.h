// The provisioning-kit part of the security solution "VOZODI": the kit
// library xpb_client_api bound from the program folder's "SecuritySolution"
// folder, its one-time start-up (server connection and the CA chain), the
// device map of certificate serial numbers per programmer and socket
// position, and the programming records written after a Program job.
#pragma once

#include "common/CLogMsg.h"
#include "common/abi/XpbClientApi.h"
#include "common/platform/CString.h"
#include "common/platform/DynLib.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

// The certificate serial number last issued for each of a programmer's
// eight socket positions (all zero: none held).
struct DeviceCertRecord {
    static constexpr int kSlots = 8;
    static constexpr int kSerialSize = 10;
    uint8_t serial[kSlots][kSerialSize] = {};
};

class CXpbClient {
public:
    explicit CXpbClient(CLogMsg& log) : m_log(log) {}
    ~CXpbClient() { Release(); }
    CXpbClient(const CXpbClient&) = delete;
    CXpbClient& operator=(const CXpbClient&) = delete;

    // Binds "<program>/SecuritySolution/xpb_client_api.so" and its eight
    // entry points: 1 bound, 0 not (a library that does not load is shown).
    int AttachDll();
    // Frees the library and the chain, clears the ready flag; 1.
    int Release();
    // Connects, fetches and checks the CA chain: 0 ready, -1 .. -4 not.
    int DoInitOnce();
    // One socket's result (0 pass, 1 fail) to the kit's server: the kit's
    // result, -1 when not ready or not bound; logged either way.
    int WriteProgrammingRecord(int result, const CString& siteSN, const CString& socket);

    bool Ready() const { return m_ready.load() != 0; }
    // Chain item 0..2: its text with the terminating zero (empty: none).
    const std::vector<char>& CaChain(int item) const { return m_caChain[size_t(item)]; }

    // Held shared by every use of the kit (requests, records) and
    // exclusively by binding, start-up and release, so a project load never
    // frees the kit under a running request.
    std::shared_mutex& UseLock() { return m_use; }

    // The device map, guarded by Lock().
    std::mutex& Lock() { return m_lock; }
    // The record of a programmer, made all zero when missing. Caller holds Lock().
    DeviceCertRecord& Device(const std::string& siteSN) { return m_devices[siteSN]; }
    bool HasDevice(const std::string& siteSN) const { return m_devices.count(siteSN) != 0; }

    // Entry points (null while unbound).
    XpbGetSDKVersionFn getSDKVersion = nullptr;
    XpbSetHandlerInfoFn setHandlerInfo = nullptr;
    XpbSecureConnectInitFn secureConnectInit = nullptr;
    XpbGetCACertChainFn getCACertChain = nullptr;
    XpbVerifySHA256Fn verifySHA256 = nullptr;
    XpbWriteProgrammingRecordFn writeProgrammingRecord = nullptr;
    XpbGetTBSDataFn getTBSData = nullptr;
    XpbGetDeviceCertViaCSRFn getDeviceCertViaCSR = nullptr;

private:
    void ClearEntryPoints();
    void ReleaseHeld();

    CLogMsg& m_log;
    HMODULE m_module = nullptr;
    std::atomic<uint8_t> m_ready{0};
    std::array<std::vector<char>, 3> m_caChain;
    std::shared_mutex m_use;
    std::mutex m_lock;
    std::map<std::string, DeviceCertRecord> m_devices;
};
