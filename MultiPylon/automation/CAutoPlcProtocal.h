// The automation link of a PLC ("EProtocal"): the PLC's data registers hold
// the state of up to eight handler modules, read and written through the
// PLC communication control that the shell hosts. Module m is the automatic
// site name 'A' + m.
#pragma once

#include "CPLCSerial.h"
#include "PlcSettings.h"
#include "common/CLogMsg.h"
#include "devlink/IAutomatic.h"

#include <atomic>
#include <utility>
#include <vector>

class IPlcControl;

class CAutoPlcProtocal : public IAutomatic, public CLogMsg {
public:
    // control: the shell's PLC control, which must outlive the link.
    explicit CAutoPlcProtocal(IPlcControl* control);

    // settings: a PlcSettings record. 0, or the control's open failure.
    int Open(int mode, const void* settings) override;
    int Close() override;
    int IsOpen() override { return m_open.load(); }
    int Reserved(int, int) override { return 0; }
    int GetICReadySiteWithICStatus(int module, uint8_t* ready, uint8_t* chipStatus) override;
    int GetICReadySite(int module, uint8_t* ready) override;
    int FillReadSite(uint32_t*, int) override { return -1; }
    int RemoveReadyFlag(int) override { return 0; }
    int GetSiteIdxByAlias(const CString& autoName) override;
    int GetAliasBySiteIdx(CString& autoName, int module) override;
    int SetDoneSite(int module, uint32_t passMask, uint32_t activeMask) override;
    int PostMsgToAutomatic(int, int, const uint8_t*) override { return 0; }
    // Reads the module enables into the link's list (they are not passed
    // to the device manager).
    int QuerySiteEn() override;
    int TellDevReady(const CString& text) override;
    int GetAutoName(int, CString& name) override
    {
        name = "Unknown";
        return 0;
    }
    int GetProtocalVersion() override { return 0; }
    int SetTask(const CString&) override { return 0; }

    // {module letter, enable mask} as the last QuerySiteEn read them.
    std::vector<std::pair<CString, int>> Enables();

private:
    // The module's enable mask, 0 when it has none; under m_lock.
    int EnableOf(int module) const;

    int m_mode = 0;
    CPLCSerial m_plc;
    PlcSettings m_settings;
    CCriticalSection m_lock;
    std::atomic<int> m_open{0};
    std::vector<std::pair<CString, int>> m_enables;   // under m_lock
};
