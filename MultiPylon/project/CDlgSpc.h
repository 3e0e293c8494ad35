// The program's side of the chip configuration held by DrvShared: loads the
// library, owns one driver parameter record filled from the loaded project,
// shows DrvShared's configuration container, applies named configuration
// properties during project creation and hands the 1,024 configuration
// bytes back. One object per use; the window itself is DrvShared's.
#pragma once

#include "ChipRecord.h"
#include "common/CLogMsg.h"
#include "common/abi/DrvParaApi.h"
#include "common/platform/CString.h"
#include "common/platform/DynLib.h"

#include <cstdint>

class CProjInfo;
class CSerial;

class CDlgSpc {
public:
    static constexpr const char* kLibName = "DrvShared.dll";

    // Loads DrvShared and fills the record from the project (logger, data
    // buffer, driver files, the special buffer's bytes). A failed load is
    // logged and leaves the module null.
    explicit CDlgSpc(CProjInfo& project);
    ~CDlgSpc();
    CDlgSpc(const CDlgSpc&) = delete;
    CDlgSpc& operator=(const CDlgSpc&) = delete;

    bool IsLoaded() const { return m_module != nullptr; }
    // An export of DrvShared, or null.
    void* GetExport(const char* name) const;

    // The record of the chip configuration command: a configuration space of
    // 0xFF bytes, the chip typed in the container and looked up through
    // PrepareDrvPara, the container shown modally.
    void PrepareChipSelection();
    // DrvShared's configuration container for the record; 0 or -41.
    int ShowConfigDialog();
    // One configuration property: "sram[first-last]", "dram[first-last]"
    // (hexadecimal), "SRAMOrgChkSum", "DRAMOrgChkSum"; the value is
    // hexadecimal pairs. 0, -3, -13 or -101.
    int SetConfigProperty(CString name, CString value);
    // Appends the 1,024 configuration bytes; 0 or -38.
    int GetConfigData(CSerial& out) const;

    DrvPara& Para() { return m_para; }
    const DrvPara& Para() const { return m_para; }

    static void SetText(char* field, size_t size, const CString& text);

private:
    int LoadDrvShared();
    void Log(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    CProjInfo& m_project;
    HMODULE m_module = nullptr;
    DrvPara m_para;
};

// The host callback of the record: looks the record's chip name and
// adapter up in the chip database and fills the record's driver files,
// algorithm, help and size. 0, -301 (settings unreadable), -304 (neither a
// driver XML nor a driver library) or the lookup's code.
int PrepareDrvPara(DrvPara* para, ChipInfoRecord* info);
