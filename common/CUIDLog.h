// The UID log of the loaded project: one numbered line per socket with its
// result and its UID in hexadecimal (optionally byte-swapped), in a text file
// per project load under log/UID, and the JSON record of the passed sockets'
// UIDs for the caller to send on. Site workers call SaveUID at the same
// time; one lock per file keeps each site's lines together and their
// numbers unique.
#pragma once

#include "CLogMsg.h"
#include "CNumberedLineFile.h"
#include "common/platform/CString.h"

#include <cstdint>
#include <cstdio>
#include <mutex>

class CMultiCfg;

// The project file's UID settings.
struct UIDSetting {
    int32_t enable = 0;
    int32_t mode = 0;
    int32_t endType = 0;
    int32_t swapUnit = 0;
};

class CUIDLog : public CLogMsg {
public:
    CUIDLog() = default;
    ~CUIDLog() override;
    CUIDLog(const CUIDLog&) = delete;
    CUIDLog& operator=(const CUIDLog&) = delete;

    // The settings record whose [UID] EndType and SwapUnit apply when the
    // project brings no UID settings; without one they are read from the
    // settings file. UIDContentMode is always read from the file.
    void SetCfg(const CMultiCfg* cfg) { m_cfg = cfg; }
    // The settings file (default: MultiCfg.ini in the program folder).
    void SetCfgPath(const CString& path) { m_cfgPath = path; }

    void Open(const CString& projectName);
    // 1 opened (numbering starts at 1), 0 failed.
    int OpenFile(const CString& path);
    void Close();
    bool IsOpen();
    int GetLineNumber();
    // Writes one numbered line when the file is open.
    void WriteLine(const CString& text);

    // Logs the UIDs of one site: uidData holds eight UIDs of uidLen bytes,
    // socket 0 first; bit n of the masks is socket n. When a socket passed,
    // out receives the styled JSON record {SiteAlias, SiteSN, UIDInfo} with
    // "testkeyvalue" placeholders for the caller to replace. 0, or -1 when
    // memory runs out (or there are no UID bytes).
    int SaveUID(CString& out, const char* siteName, uint16_t uidLen, uint8_t usedMask, uint8_t passMask,
                const uint8_t* uidData, int useProjectSetting, const UIDSetting& projectSetting);
    // Byte-swaps a UID text of n bytes in place: end type 1 or a unit of 0
    // or 1 leave it; a unit of at least n reverses it; otherwise each group
    // of unit bytes is reversed when n is a multiple of unit. A text shorter
    // than n bytes, or a UID that is no multiple of the unit, stays as it is.
    static void SwapUID(int n, CString& text, int endType, int unit);

private:
    CString CfgPath() const;

    CNumberedLineFile m_file;
    const CMultiCfg* m_cfg = nullptr;
    CString m_cfgPath;
};
