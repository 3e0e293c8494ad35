// The operation options of the project: the operations the chip offers with
// the step sequence each runs, the check-ID, pin-check and insertion-mode
// switches, the socket enable mask, the address range and the buffer
// checksum with its type. Built from the chip record at creation, adjusted
// by named properties, stored as the OPTION tag and sent to the programmers
// with the same bytes.
//
// The buffer checksum is computed by the chip's checksum plug-in
// (ChecksumPlugApi.h), loaded by its absolute path for one computation.
#pragma once

#include "CPorjIOutput.h"
#include "ChecksumExtJson.h"
#include "common/abi/ChecksumPlugApi.h"
#include "OperationEntry.h"

#include <cstdint>
#include <functional>
#include <map>

class CChipSpcBuff;
class CSerial;
class HostLinkSetting;
class IDataBuffer;
struct ChipRecord;

// Option flag bits.
constexpr uint32_t OPTFLAG_INSERTION_CHECK = 0x1;
constexpr uint32_t OPTFLAG_PIN_CHECK = 0x2;
constexpr uint32_t OPTFLAG_AUTO_SENSING = 0x4;
constexpr uint32_t OPTFLAG_HOSTLINK = 0x8;

class CChipOption {
public:
    CChipOption();
    virtual ~CChipOption() = default;
    CChipOption(const CChipOption&) = delete;
    CChipOption& operator=(const CChipOption&) = delete;

    // Everything but the checksum type selected back to 0 or empty.
    void Reset();
    // Defaults of a new project from the chip; 0.
    int InitFromChip(const HostLinkSetting& setting, const ChipRecord& chip);
    // InitFromChip, then the insertion mode of the host-link file; 0.
    int InitDefaults(const HostLinkSetting& setting, const ChipRecord& chip);
    // The operation list from the chip's operation mask and its row of the
    // extended-options database; 0, or -1 on a database error (list kept).
    int BuildOperationList(const ChipRecord& chip);

    // 0; -3 for an unknown or forbidden property or a bad value.
    int SetProperty(const CString& name, const CString& value);
    // The steps of a startable operation from "TOKEN|TOKEN|..."; 0 or -3.
    int SetSubSequence(const CString& operation, const CString& value);
    // 1 with the display texts of the operation's steps (empty when the
    // project lacks the operation), 0 when the code is no operation.
    int GetCmdSequenceText(int operation, std::vector<CString>& out) const;
    // The entry of an operation code, or null.
    const OperationEntry* FindOperation(int operation) const;

    // The OPTION payload. Serial empties the stream first; 1. UnSerial
    // throws the stream's exception on a short payload; 1.
    int Serial(CSerial& out) const { return Serial(out, m_adapterEnMask); }
    // The same payload with another adapter enable mask in it: a site's own
    // mask goes down without touching the project others read meanwhile.
    int Serial(CSerial& out, uint32_t adapterMask) const;
    int UnSerial(CSerial& in);

    // Logs "Buffer checksum : <value> - <type>" and hands both texts to the
    // report model; 1.
    int LogBufferChecksum(CLogMsg& log);
    // Where the checksum texts go when they are logged; none by default.
    void SetReportFeed(class IReportFeed* feed) { m_report = feed; }
    CString GetChecksumText() const { return m_checksumText; }
    CString GetChecksumTypeText() const { return m_checksumTypeText; }

    // The buffer checksum through the chip's plug-in
    // ("<PylonPath>/bin/<algorithm file>.chk"): 0 (also when the plug-in
    // has no DllCheckSum), -18 when it cannot be loaded.
    int CalcChecksumWithDll(const HostLinkSetting& setting, const ChipRecord& chip, CChipSpcBuff* spcBuff,
                            IDataBuffer* data, uint64_t& checksum);
    // The same with a given plug-in file (template creation).
    int CalcChecksumWithDllFile(const CString& path, const ChipRecord& chip, CChipSpcBuff* spcBuff,
                                IDataBuffer* data, uint64_t& checksum);
    // The extended checksum information of a loaded plug-in; 0, or -1.
    int GetChecksumShow(void* library, ChecksumDllPara& para);
    int ParseChecksumShow(const CString& json);
    int BuildChecksumExtendJson(CString& out) const;

    // The plug-in file of a chip: the algorithm file name lower-cased with
    // ".ko" replaced by ".chk", in the bin folder of the data folder. Empty
    // when the name is not a bare file name.
    static CString GetChecksumPluginPath(const CString& pylonPath, const CString& algoFile);

    // Fields, in payload order where they are stored.
    uint64_t m_startAddr = 0;
    uint64_t m_endAddr = 0;
    uint32_t m_checkID = 0;
    uint32_t m_flags = 0;                 // OPTFLAG_*
    uint32_t m_checksumTypeSel = 0;       // 1-based index of the plug-in's checksum
    uint32_t m_checksumType = 0;          // type of the stored checksum
    uint64_t m_checksum = 0;              // the user-buffer checksum
    uint32_t m_reserved = 0;
    uint64_t m_checksumExtra = 0;
    uint32_t m_adapterEnMask = 0;         // one bit per socket
    OperationList m_ops;
    CString m_checksumName;
    uint32_t m_checksumNameCount = 0;
    uint32_t m_checksumExtValid = 0;
    uint32_t m_checkIDSupported = 0;
    uint32_t m_pinCheckSupported = 0;
    ChecksumPairList m_checksumExtList;
    CString m_checksumExtText;

    // Where the object's lines go; also what a plug-in would log through.
    CPorjIOutput m_out;
    // Hands the "ChecksumExtend" text of a computed checksum to the remote
    // client in server mode; the project object wires it to its hook.
    std::function<void(const CString&)> m_sendChecksumExt;

private:
    enum PropId { PROP_CHECKID = 1, PROP_PINCHECK, PROP_INSERTIONMODE, PROP_CHECKSUMTYPE,
                  PROP_PROGRAM, PROP_ERASE, PROP_VERIFY, PROP_SECURE };

    int CalcWithPlugin(const CString& path, const ChipRecord& chip, CChipSpcBuff* spcBuff, IDataBuffer* data,
                       uint64_t& checksum);

    std::map<CString, int> m_props;
    std::map<CString, uint32_t> m_subOps;
    CString m_checksumText;
    CString m_checksumTypeText;

private:
    class IReportFeed* m_report = nullptr;
};

// The insertion mode of the host-link file ([Config] InsertionMode, 2 when missing).
int GetInsertionModeSetting();
// 0 "Disable", 1 "Insertion Check", 2 "Auto-Sensing", else "No Support".
CString GetInsertionModeName(int mode);
// "0x%08X", or "0x%016X" from 2^32 on.
CString FormatBufferChecksum(uint64_t checksum);
