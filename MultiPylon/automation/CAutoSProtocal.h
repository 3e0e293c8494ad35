// The automation link of an automation application on the same workstation
// ("SProtocal"): "SA" frames over loopback TCP. The link keeps a table of
// the machine's sites, tells the application which sites are initialised
// and which adapters they hold (PD63), takes its notices that chips are in
// place (0xE6), reports each job's result (PD67), answers its chip-status
// queries (0xE8 -> PD68) and hands it the production task text over a
// separate plain connection.
#pragma once

#include "common/HostLinkTcp.h"
#include "common/TcpLink.h"
#include "devlink/IAutomatic.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

class CDevMng;

// The TCP record the link is opened with.
struct SProtocalSettings {
    CString address;                         // [SProtocal] IPAddr: the task endpoint
    int port = 0;                            // [SProtocal] Port
    int dumpEn = 0;                          // [SProtocal] DumpPackEn (not used by the link)
    CString machType;                        // [SProtocal] MachType
    std::vector<CString> needTaskMachTypes;  // [SProtocal] NeedTransTaskDataMachType
};

class CAutoSProtocal : public IAutomatic, public CLogMsg {
public:
    static constexpr uint8_t kPD63 = 0x63, kPD67 = 0x67, kPD68 = 0x68, kPD70 = 0x70;
    // A received frame holds at most 251 data bytes.
    static constexpr int kMaxPD63Sites = 251;
    static constexpr int kStatusCount = 8;

    struct SiteRecord {
        CString alias;          // the programmer's alias
        uint8_t index = 0;      // the application's site number
        CString indexText;      // "%d" of index: the automatic site name
        int enableMask = 0;     // last 0xE4 mask
        int chipMask = 0;       // sockets holding chips, last 0xE6
        int chipReady = 0;      // 1 after 0xE6, 0 after RemoveReadyFlag
        CString siteSN;
        int envReady = 0;       // 1 when the site is initialised
        uint8_t adapterInput = 0;
    };

    // manager receives the site enables of QuerySiteEn (none: not applied).
    explicit CAutoSProtocal(CDevMng* manager);
    ~CAutoSProtocal() override;

    int Open(int mode, const void* settings) override;
    int Close() override;
    int IsOpen() override { return m_open.load(); }
    int Reserved(int, int) override { return 0; }
    int GetICReadySiteWithICStatus(int siteIndex, uint8_t* ready, uint8_t* chipStatus) override;
    int GetICReadySite(int siteIndex, uint8_t* ready) override;
    int FillReadSite(uint32_t*, int) override { return -1; }
    int RemoveReadyFlag(int siteIndex) override;
    int GetSiteIdxByAlias(const CString& autoName) override;
    int GetAliasBySiteIdx(CString& autoName, int) override
    {
        autoName.Empty();
        return 0;
    }
    int SetDoneSite(int siteIndex, uint32_t passMask, uint32_t activeMask) override;
    int PostMsgToAutomatic(int siteIndex, int length, const uint8_t* bytes) override;
    int QuerySiteEn() override;
    int TellDevReady(const CString& text) override;
    int GetAutoName(int, CString& name) override
    {
        name = m_machName;
        return 0;
    }
    int GetProtocalVersion() override;
    int SetTask(const CString& task) override;

    // 1 when the machine type is one of the list, compared exactly; the
    // shell asks it before it connects.
    static int IsNeedTransTaskDataMachType(const std::vector<CString>& list, const CString& machType);
    int IsNeedTransTaskDataMachType(const CString& machType) const;

    // The site map text into records: 0, or -1 on an unclosed entry or one
    // without a ',' or with an empty part.
    static int ParseSiteMap(const CString& text, std::vector<SiteRecord>& records);
    // The sites' JSON into the table: 0, or -1 (bad JSON, unmapped alias).
    int ParseSiteJson(const CString& json);

    // The transport (tests point its endpoints elsewhere before Open).
    HostLinkTcp& Transport() { return m_transport; }
    std::vector<SiteRecord> Sites();
    int IsSwapped() const { return m_swap.load(); }
    const CString& Task() const { return m_task; }

private:
    void ReadConfig();
    int TellAutoSiteReady();
    int SetTaskToAutoApp();
    int AutoSetResult(int siteIndex, uint32_t mask);
    int AutoTellICStatus(int siteIndex, int count, const uint8_t* status);
    // One client exchange: connect, send, acknowledgement, close, 100 ms.
    // 0, or -1 with the failure text.
    int Exchange(uint8_t command, int length, const uint8_t* data, const char* sendFail, const char* ackFail,
                 CString& failure);
    uint8_t SwapOf(uint8_t value);
    SiteRecord* FindByIndex(int siteIndex);

    bool OnSiteEnable(PackMsg* msg);
    bool OnChipsReady(PackMsg* msg);
    bool OnStatusQuery(PackMsg* msg);

    CDevMng* m_manager;
    std::atomic<int> m_open{0};
    CString m_machName;
    TcpLink m_taskLink;
    HostLinkTcp m_transport;
    SProtocalSettings m_settings;
    CString m_task;

    std::mutex m_tableLock;
    std::vector<SiteRecord> m_sites;   // under m_tableLock
    std::atomic<int> m_swap{0};

    int m_waitCylinderUp = 200;
    int m_swapEn = 1;
    int m_maxSiteNum = 9;
    CString m_siteMap;

    std::recursive_mutex m_opLock;
    std::mutex m_clientLock;   // one exchange on the transport's client connection
    std::mutex m_taskLock;     // one task hand-over at a time
};
