// The key-release part of the security solution "Mirvak": the key-issue
// client library KEYISSUEAPI bound from "<program>/SecuritySolution/CUS_01"
// with its fourteen entry points, and the start-up check that makes the
// part ready: the mother card the key server reports must be of a kind that
// may serve the loaded chip (the list file KEYISSUEAPI.json beside the
// library), and the operator gives its PIN, the initial serial number and
// the initial validity. The product-data requests then hand out and advance
// that serial number and validity.
#pragma once

#include "common/CLogMsg.h"
#include "common/abi/KeyIssueApi.h"
#include "common/platform/CString.h"
#include "common/platform/DynLib.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <shared_mutex>

// What the operator types at the key-release start-up.
struct PinAnswer {
    CString pin, initSerial, initValidity;
};
// Asks the operator: false when the question was left without an answer
// (Esc). The GUI installs a dialog; without one the question counts as left.
using PinAsker = std::function<bool(PinAnswer& answer)>;

// One product-data step: the texts handed out by this request.
struct ProductStep {
    CString serialNumber, validity;
};

class CKeyIssueClient {
public:
    // The two mother-card kinds the key server names (UTF-8 here; compared in
    // the local code page).
    static constexpr const char* kHostCard = "主端SE发卡母卡";
    static constexpr const char* kRibbonCard = "耗材端SE发卡母卡";

    explicit CKeyIssueClient(CLogMsg& log) : m_log(log) {}
    ~CKeyIssueClient() { Release(); }
    CKeyIssueClient(const CKeyIssueClient&) = delete;
    CKeyIssueClient& operator=(const CKeyIssueClient&) = delete;

    // 1 bound, 0 not (a library that does not load is shown).
    int AttachDll();
    void Release();
    bool Ready() const { return m_ready.load() != 0; }
    bool Bound() const { return m_module != nullptr && getMacData != nullptr; }

    // Mother card, chip list and PIN: 0 accepted (the part is ready), -1 not.
    int VerifyParentCard(CString chipName);
    void SetPinAsker(PinAsker asker) { m_asker = std::move(asker); }

    CString ReleaseId() const;
    CString SerialNumber() const;
    CString Validity() const;
    // Takes the current serial number and validity and advances both by one
    // as one step: 0, or -1 (nothing taken, nothing advanced) when the serial
    // number is empty, when either next value would leave the signed 32-bit
    // range, or when accept refuses the step (it builds the answer).
    int TakeProductStep(const std::function<bool(const ProductStep&)>& accept);

    // Held shared by every request that calls into the library and
    // exclusively while it is freed.
    std::shared_mutex& UseLock() { return m_use; }

    KeyIssueGetParentCardInfoFn getParentCardInfo = nullptr;
    KeyIssueVerifyPINFn verifyPIN = nullptr;
    KeyIssueScpFn getDefaultScpAuth = nullptr;
    KeyIssueChipFn getUpdateScpKey = nullptr;
    KeyIssueScpFn getDiversifyScpAuth = nullptr;
    KeyIssueChipFn getRootExternalAuthKey = nullptr;
    KeyIssueChipFn getRootInternalAuthKey = nullptr;
    KeyIssueChipFn getRootTransferKey = nullptr;
    KeyIssueChipFn getSubExternalAuthKey = nullptr;
    KeyIssueChipFn getSubInternalAuthKey = nullptr;
    KeyIssueChipFn getSubTransferKey = nullptr;
    KeyIssueEncryptFn getEncryptFileData = nullptr;
    KeyIssueDecryptFn getDecryptFileData = nullptr;
    KeyIssueMacFn getMacData = nullptr;

private:
    // The list member of the card kind (null: neither kind).
    const char* ListOf(const CString& cardName) const;
    int ChipInList(const CString& chipName, const CString& cardName, const char* member);

    CLogMsg& m_log;
    HMODULE m_module = nullptr;
    std::atomic<uint8_t> m_ready{0};
    PinAsker m_asker;
    std::shared_mutex m_use;
    mutable std::mutex m_state;
    CString m_releaseId, m_serialNumber, m_validity;
};

// The value a serial number or validity advances to: its leading decimal
// number (blanks skipped, a sign allowed; none counts as 0) plus one, as
// "%d". False when that leaves the signed 32-bit range.
bool NextProductNumber(const CString& text, CString& next);
