// The automation link of an automatic chip handler on a serial port
// ("HandlerLink"): its modules are named by letters ('A' is module 0x0A),
// it tells which modules are enabled, places chips, and takes each module's
// result. Ready queries are asked only after TellDevReady and only of
// enabled modules.
#pragma once

#include "common/CModBus.h"
#include "devlink/IAutomatic.h"

#include <atomic>
#include <utility>
#include <vector>

class CDevMng;

class CAutoHandlerLink : public IAutomatic, public CLogMsg {
public:
    // manager: receives the enables (none: they are only kept); dumpEn
    // switches the trace lines on; negotiate asks the handler's version at
    // Open.
    CAutoHandlerLink(CDevMng* manager, int dumpEn, int negotiate);
    ~CAutoHandlerLink() override;

    int Open(int mode, const void* settings) override;
    int Close() override;
    int IsOpen() override { return m_open; }
    int Reserved(int, int) override { return 0; }
    int GetICReadySiteWithICStatus(int siteIndex, uint8_t* ready, uint8_t* chipStatus) override;
    int GetICReadySite(int siteIndex, uint8_t* ready) override;
    int FillReadSite(uint32_t*, int) override { return -38; }
    int RemoveReadyFlag(int) override { return 0; }
    int GetSiteIdxByAlias(const CString& autoName) override;
    int GetAliasBySiteIdx(CString& autoName, int siteIndex) override;
    int SetDoneSite(int siteIndex, uint32_t passMask, uint32_t activeMask) override;
    int PostMsgToAutomatic(int, int, const uint8_t*) override { return 0; }
    int QuerySiteEn() override;
    int TellDevReady(const CString& text) override;
    int GetAutoName(int, CString& name) override
    {
        name = "Unknown";
        return 0;
    }
    int GetProtocalVersion() override;
    int SetTask(const CString&) override { return 0; }

    // The serial line under the link (tests point it at a port table).
    CModBus& Bus() { return m_bus; }
    // The module enables as the handler gave them, in module order.
    std::vector<std::pair<CString, int>> Enables();
    int IsReadyTold();

private:
    // The site's enable mask, 0 when it has none; under m_opLock.
    int EnableOf(int siteIndex) const;

    CDevMng* m_manager;
    std::vector<std::pair<CString, int>> m_enables;   // under m_opLock
    int m_mode = 0;
    CModBus m_bus;
    UartSettings m_settings;
    CCriticalSection m_opLock;
    int m_readyTold = 0;                              // under m_opLock
    int m_dumpEn;
    int m_negotiate;
    std::atomic<int> m_open{0};
};
