// The device manager: the one owner of the programmer site records and their
// links. It holds the system settings, the scanned and the connected site
// lists, the operation countdown table, the brand object, the automation
// link, the MES web connector and the sound player.
//
// Lists and lock. Records live in the lists as shared references: whoever
// keeps a site beyond one call (a panel, a job) takes a SiteRef, and a
// record is freed only when its last reference goes. Every read or change
// of a list takes the list lock (m_csList), held only for the list access
// itself: no command is sent and no worker is waited for while it is held,
// so a worker that looks a site up never blocks a release that waits for it.
// Lock order: list lock, then a link's exchange lock.
#pragma once

#include "common/CLogMsg.h"
#include "AutomationPort.h"
#include "ILinkWatch.h"
#include "LinkPorts.h"
#include "common/CMultiCfg.h"
#include "common/platform/CString.h"
#include "SITEINFO.h"
#include "common/platform/Sync.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class IPlcControl;
class ISoundPlayer;
class COEMBase;
class IAutomatic;
class IMESWeb;
class CDevListBase;
class IUsbHost;
class CProjInfo;
struct CMDRESULT;

// List kinds.
constexpr int DEVLIST_SCANNED = 1;
constexpr int DEVLIST_CONNECTED = 2;

using SiteRef = std::shared_ptr<SITEINFO>;
using SiteList = std::vector<SiteRef>;

// One operation slot of the countdown table.
struct OpCountDown {
    int32_t count;
    int32_t limit;
};

// A programmer USB device present on the machine.
struct PresentUsbEntry {
    CString location;
    CString hardwareId;
};

// The brand factory of the application shell and what the manager does
// with a brand object: create it by name (none for an unknown name), hand it
// the build version, delete it.
struct OEMFactory {
    std::function<COEMBase*(const CString& brandName)> create;
    std::function<void(COEMBase*, const CString& buildVersion)> setBuildVersion;
    std::function<void(COEMBase*)> destroy;
};

// UDP end points of the network scan and of the set packet.
constexpr uint16_t kNetScanLocalPort = 61810;
constexpr uint16_t kNetScanRemotePort = 61809;
constexpr uint32_t kNetScanRecvTimeoutMs = 2000;
constexpr uint32_t kNetQuerySize = 16;
constexpr uint32_t kNetReplySize = 604;
constexpr uint32_t kDeviceRecordSize = 588;
constexpr uint32_t kNetSetPacketSize = 606;
// The most records the scanned list takes; a network scan ignores the
// answers beyond it.
constexpr size_t kMaxScannedSites = 256;
// The longest the automatic connect walk starts new connects for.
constexpr uint32_t kConnectWalkMaxMs = 60000;
// Programmer hardware id, and the size of the property buffers of a scan.
constexpr const char* kPylonUsbHardwareId = "USB\\VID_1A0A&PID_BADD";
constexpr uint32_t kUsbPropertyBufferSize = 512;

class CDevMng : public CLogMsg, public ILinkWatch {
public:
    CDevMng();
    ~CDevMng() override;
    CDevMng(const CDevMng&) = delete;
    CDevMng& operator=(const CDevMng&) = delete;

    // ---- Release of sites
    // Releases every record of the list (1 scanned, 2 connected) whose
    // serial number equals sn (case-sensitive); 1 when at least one was
    // released, 0 otherwise or for a bad list kind.
    int ReleaseDev(int listKind, const CString& sn);
    // The same in two steps: the records of that serial number leave the
    // list at once, and their releases come back to be run on any thread.
    std::vector<std::function<void()>> TakeReleasesOf(int listKind, const CString& sn);
    // Releases every record of the list; 1 for kinds 1 and 2, else 0.
    int ReleaseAllDev(int listKind);
    // The same in two steps: every record leaves the list at once, and one
    // release per record (the release command, which waits for its
    // programmer, then the link and the panel) comes back to be run on any
    // thread, each on its own. None for a bad kind or an empty list.
    std::vector<std::function<void()>> TakeReleases(int listKind);
    // Connected sites, then scanned sites, the releases side by side; returns
    // when all have ended. 1.
    int ReleaseAll();

    // ---- Adapter-notification words (under the notify mutex)
    void SetAdpNotifyPass(uint32_t pass, uint32_t exiting);
    uint32_t GetAdpNotifyPass();
    uint32_t GetAppExiting();

    // ---- Brand
    void SetOEMFactory(OEMFactory factory);
    // 0, or -1 when the factory knows no brand of that name.
    int CreateOEM(CString brandName);
    COEMBase* GetOEM() const { return m_pOEM; }

    // Type of the first connected site; empty when none is connected.
    CString GetConnectedSiteType();

    // ---- Lists
    // A copy of the list taken under the lock; empty for a bad kind.
    SiteList SnapshotSites(int listKind) const;
    // Connected sites whose lost programmer answered a scan and waits in the
    // scanned list to be connected again: still this program's sites, lost.
    size_t FoundAgainCount() const;
    // Appends a record to a list; false for a bad kind or no record.
    bool AddSite(int listKind, SiteRef site);
    // Takes a record out of whichever list holds it; false when none does.
    bool RemoveSite(const SITEINFO* site);
    size_t SiteCountOf(int listKind) const;
    // The shared reference of a record that is in one of the lists.
    SiteRef RefOf(const SITEINFO* site) const;

    // ---- Scans
    // Appends a record to the scanned list for every programmer USB device
    // present; no duplicate check. 1 when a device was found, else 1 when
    // the last USB error is 0, 0 when not.
    int ScanUsb();
    // Reads the site information of every USB-only scanned record, then
    // releases the records that stayed without a serial number.
    int QueryUsbSites();
    int EnumPresentUsb(std::vector<PresentUsbEntry>& list);
    static int IsUsbPresent(const std::vector<PresentUsbEntry>& list, const SITEINFO* site);
    // 0, -33 when the query could not be sent, -21 when a record could not
    // be made.
    int ScanNet();
    // A connected programmer whose link was lost answered the scan (record:
    // its device record): the same record goes back to the scanned list
    // with a new link, to be connected again.
    void FoundAgain(const SiteRef& site, const uint8_t* record);
    // The same for a USB programmer: found is the scanned record the USB
    // scan made for it (its link and location go to site, and it leaves the
    // scanned list); info the programmer's site information.
    void FoundAgainUsb(const SiteRef& site, const SiteRef& found, const CMDRESULT& info);
    // 0 when the programmer confirmed the new parameters, -34 when the
    // socket library failed, -38 otherwise.
    int SetNetParam(uint8_t netFlag, const uint8_t* deviceRecord, SITEINFO* site);
    // Delivers a device record of new settings to the site: over its open
    // link, over a short USB connection (site information, setting, release)
    // or by the network set packet. Only when that succeeded does the record
    // take the alias, the settings block and, with netChanged, the network
    // values. 0, -3 without a link, or the error of the failing step.
    int ApplySiteSetting(SITEINFO* site, const uint8_t* deviceRecord, uint8_t netChanged);
    // Its two steps: the delivery, which waits for the programmer (any
    // thread), and the record's update once it succeeded (the thread that
    // shows the record).
    int SendSiteSetting(SITEINFO* site, const uint8_t* deviceRecord, uint8_t netChanged);
    static void CommitSiteSetting(SITEINFO* site, const uint8_t* deviceRecord, uint8_t netChanged);

    // Property readers of device index of a USB host: 1 when read, else 0.
    int GetDeviceHardwareID(IUsbHost* host, int index, char* buffer, uint32_t* size);
    int GetDeviceEnumName(IUsbHost* host, int index, char* buffer, uint32_t* size);
    int GetDeviceLocation(IUsbHost* host, int index, char* buffer, uint32_t* size);
    void ReportSetupFailure(const char* operation);

    // The address the network scan sends to: [DevScan] NetBroadcastAddr,
    // or "255.255.255.255" when that is empty or no IPv4 address.
    CString GetScanBroadcastAddress() const;
    // End points of the network scan (tests and tools use free ports), the
    // time a scan waits after the last reply, and the TCP port given to the
    // records the scan creates.
    void SetNetScanPorts(uint16_t localPort, uint16_t remotePort);
    void SetNetScanTimeout(uint32_t ms) { m_netScanTimeoutMs = ms; }
    void SetNetLinkPort(uint16_t port) { m_netLinkPort = port; }

    // ---- Connect and find
    // 0 with the record moved to the connected list (and shown in the site
    // list when one is given); -3 not scanned, -37 type differs from the
    // connected sites, -36 no link, not idle or the link does not open, -35
    // the link is already connected, else the failure of command 15. A site
    // that fails goes back to its place in the scanned list.
    int Connect(CDevListBase* list, const CString& sn);
    // The record of that serial number nearest the end of the list; none for
    // a bad kind or no match.
    SiteRef FindSite(int listKind, const CString& sn) const;
    // code: 0 one record, -1 several share the alias, -2 bad kind, -3 none.
    SiteRef FindSiteByAlias(int listKind, const CString& alias, int* code) const;
    int GetSiteCount(int listKind) const;
    // Connected sites by alias, plain case-sensitive order; 0.
    int SortConnectedSites();
    // Forgets which project the connected sites hold; 0.
    int ResetSitesProject();
    // No project is loaded any more: every connected site is no longer set
    // up (its set-up flag, project checksum text and path, and the reason of
    // its last failed download are cleared); 0.
    int ClearSitesSetUp();
    int ListConnectedSites(CDevListBase* list);
    int ListScannedSites(CDevListBase* list);
    // The connected sites for the automation link; 0, or -1 when none is
    // connected (out unchanged).
    int GetSiteInfoJson(CString& out);
    static int GetSiteInfoJsonChecked(CDevMng* manager, CString& out);
    // Downloads the loaded project to every connected site and tells the
    // automation link that the sites are ready; the last result. With no
    // project loaded no site is set up: each reads not set up, the log says
    // why, and the result is rcode::devmng::kNoProject.
    int InitSite(CProjInfo& project);
    // How one site gets the loaded project in full: the site operations
    // install their download at start-up; InitSite uses it.
    using ProjectDownloader = std::function<int(CPylonDev* link, CProjInfo& project)>;
    void SetProjectDownloader(ProjectDownloader fn) { m_projectDownloader = std::move(fn); }

    // ---- Operation countdown (one entry per operation slot, under the
    // list lock for the whole read-modify-write, so site jobs reserving
    // units at the same time never hand out more than the limit)
    // Stores start count and limit unchanged; 1, or 0 for a code without slot.
    int SetCountdown(uint32_t operation, int32_t count, int32_t limit);
    // Grants up to n units: min(n, limit - count), added to the count; 0
    // when nothing is left; -1 without slot or with limit 0 (no countdown).
    int ReturnCountdown(uint32_t operation, int32_t n);
    // Gives n granted units back: n, or the count when fewer were granted
    // (the count becomes 0); -1 without slot or with limit 0.
    int TakeCountdown(uint32_t operation, int32_t n);
    // {count, limit}; {0, 0} for a code without slot.
    OpCountDown GetCountdown(uint32_t operation) const;
    // 1 when every entry has limit 0 or is used up, else 0; with log 1 each
    // unfinished entry is logged.
    int IsCountdownFinished(int log);
    // Before the operation changes: an unfinished countdown asks the
    // operator first (0 when declined, nothing changed); then clears the
    // table and the statistics of every connected site. 1.
    int ConfirmCountdown();
    // Zeroes the pass and fail counters and the socket error codes of every
    // connected site. 1.
    int ResetAllStatistics();

    // ---- Adapter counter reports
    // Asks a site for its bottom board and its adapter counters (the
    // counter blocks from firmware V0.75 on, else the plain counters) and,
    // withSerials, its adapter serials; the answers land in the record, a
    // site that does not answer keeps what it had. True when the counters
    // were answered.
    bool RefreshAdapterCounters(SITEINFO& site, bool withSerials);
    // Refreshes every connected site and writes their adapter counters as
    // the run log's adapter section; nothing without a connected site. 1.
    // Once DeferAdapterCounterReport was called it only marks the report
    // due: TakeReleases of the connected list then asks each site for its
    // counters as the first step of its release, and the last release to
    // end writes the report of the sites that answered.
    int GetAdapterCounterReport();
    // For the main window's close, whose releases run off the GUI thread: a
    // programmer that does not answer holds no window while it is asked.
    void DeferAdapterCounterReport() { m_adapterReportDeferred = true; }
    // With [Automatic] AutoProtocal "HandlerLink" and [ADPNOTIFY]
    // AdpInfoSaveUnderAutoMode set: refreshes every connected site and
    // writes data/Sockets.data anew. 0.
    int SaveSocketsData();
    // The text of data/Sockets.data for these sites.
    static std::string SocketsDataText(const SiteList& sites);

    // ---- Ports of the layers above, handed to every link the manager makes
    void SetSiteReport(ISiteReport* report) { m_ports.report = report; }
    void SetSecureCommit(ISecureCommit* secure) { m_ports.secure = secure; }
    const LinkPorts* Ports() const { return &m_ports; }

    // ---- Sites whose programmer was lost
    // A link the manager made lost its programmer (the link watch of its
    // ports): when the link serves a connected site, the site's panel shows
    // it lost and every listener hears of it, whatever exchange found it.
    void LinkLost(CPylonDev& link) override;
    // The windows that count or list the connected sites listen. fn runs on
    // the thread that found the loss, with that link's exchange lock held:
    // it only posts. The id is for RemoveSiteLostListener, after which fn
    // neither runs nor is called again.
    int AddSiteLostListener(std::function<void()> fn);
    void RemoveSiteLostListener(int id);

    // ---- Scan and connect
    // Runs the configured scans and connects every idle site found (of the
    // loaded project's device type when a project is loaded); what is left
    // scanned is released. The sites of one model connect side by side, one
    // model after another, none holding the walk for more than its share of
    // the time left. No connect starts once the walk has run for its time
    // (SetConnectWalkTimeout); the sites not tried are logged. The
    // result of the last connect tried, 0 when it succeeded or none was
    // tried. Blocking: never on the GUI thread.
    int ScanAndConnectAuto();
    void SetConnectWalkTimeout(uint32_t ms) { m_connectWalkMs = ms; }
    // The configured scans, then the scanned site of each alias in order:
    // one of another type than the loaded project's or not idle is passed
    // over, one already connected is left as it is; the first connect
    // failure ends the walk with its error, the first alias not found (or
    // found twice) with -38. Then the summary (-38 when nothing was
    // connected) and the release of what is left scanned. Blocking.
    int ScanAndConnectSites(const std::vector<CString>& aliases);

    // ---- Automation link (handler, PLC or automation application). The
    // link is held as a shared handle: a worker calls through its own copy,
    // so closing and dropping the link on the GUI thread never pulls it
    // away under a running call.
    std::shared_ptr<IAutomatic> Automatic() const;
    void SetAutomatic(std::shared_ptr<IAutomatic> link);
    std::shared_ptr<IAutomatic> TakeAutomatic();
    // The automation layer's factory and by-name functions, installed at
    // start-up.
    void SetAutomationPort(const AutomationPort& port);
    // 0 at once with AutoEn 0; an open link is closed first; -200 when no
    // link results, -1 when the task is refused, else QuerySiteEn's result.
    int ConnectAutomatic(const CString& task);
    // 0 with AutoEn 0; -201 when Close fails; then DisconnectAutomatic.
    int CloseAutomatic(int report);
    // The same in two steps: the link and the mapped sites leave the device
    // manager at once; what waits for a peer comes back, to be run off the
    // GUI thread: the link's close (CloseAutomatic's result; none without
    // AutoEn) and one release per site in releases.
    std::function<int()> TakeAutomaticClose(int report, std::vector<std::function<void()>>& releases);
    // With AutoEn and AutoScanAndConnect on, releases the connected sites
    // of the site map: 0, or -38 at the first mapped alias not connected
    // once; 1 when either switch is off. A window that shows the sites lets
    // go of their panels first. With releases, the sites only leave the
    // connected list and their releases are added there.
    int DisconnectAutomatic(int report, std::vector<std::function<void()>>* releases = nullptr);
    // End of a job: the link forgets the site's ready state.
    int AutoNotifySite(const CString& alias);
    // 1 ready (with the socket mask in chipStatus when hasStatus is 1), 0
    // not ready or not automatic, else the link's error.
    int AutoGetReadySockets(const CString& alias, uint8_t* hasStatus, uint8_t* chipStatus);
    // The job's result to the machine.
    int AutoSetDone(const CString& alias, uint32_t passMask, uint32_t activeMask);
    // {automatic site name, socket enable mask} per machine module: connects
    // the mapped sites first when some are missing and AutoScanAndConnect is
    // on, then sends each non-zero mask to its site (socket flags, the
    // record's mask, the panel). -38 when a named site is not mapped or not
    // connected, the failure of the automatic connect, else the result of
    // the last mask sent.
    int ApplyAutoAdapterEnable(const std::vector<std::pair<CString, int>>& enables);
    // 1 when every entry has a mask and its mapped site is connected, 0 when
    // not, -1 at the first automatic name missing from the site map.
    int CheckAutoAliasAdapters(const std::vector<std::pair<CString, int>>& entries);
    // The site alias mapped to an automatic name (first in map order); empty when none.
    CString FindSiteAliasByAutoAlias(const CString& autoAlias) const;
    // With AutoEn on: the configured scans, then the idle scanned site of
    // every alias of the site map is connected in map order (of the loaded
    // project's device type); what is left scanned is released. 0; -38 when
    // an alias names several sites or nothing was connected; the failure of
    // a connect (which ends the walk). Blocking.
    int AutoScanAndConnect();
    // The automatic site name of an alias; false when not mapped.
    bool AutoNameOfAlias(const CString& alias, CString& name) const;

    // ---- Sound player of the shell (none: no sound plays)
    std::shared_ptr<ISoundPlayer> SoundPlayer() const;
    void SetSoundPlayer(std::shared_ptr<ISoundPlayer> player);

    // ---- Members, in order
    CMultiCfg m_cfg;
    IPlcControl* m_pPLCCtrl = nullptr;  // the shell's PLC control, not owned
    COEMBase* m_pOEM = nullptr;           // owned
    IMESWeb* m_pMESWeb = nullptr;         // owned
    ProjectDownloader m_projectDownloader;
    SiteList m_scanned;                   // take m_csList for every access
    SiteList m_connected;                 // take m_csList for every access
    // Connected records whose lost programmer answered a scan: in the
    // scanned list until they connect again. Released from there, they go
    // back to the connected list (still lost) rather than lose the
    // programmer's record. Under m_csList.
    SiteList m_foundAgain;
    // The adapter counter report waits for the connected sites' releases.
    std::atomic<bool> m_adapterReportDeferred{false};
    std::atomic<bool> m_adapterReportDue{false};
    // The report's lines for these sites.
    void WriteAdapterCounterReport(const SiteList& sites);
    // Takes the found-again records out of released and back into the
    // connected list; under m_csList.
    void KeepFoundAgain(SiteList& released);
    // The common end of both: what the programmer held is forgotten and the
    // record is listed as scanned, to be connected again.
    void ListFoundAgain(const SiteRef& site);
    mutable CCriticalSection m_csList;
    OpCountDown m_countdown[kOpSlots];    // under m_csList
    LinkPorts m_ports;

private:
    mutable std::mutex m_autoMutex;
    std::shared_ptr<IAutomatic> m_automatic;   // under m_autoMutex
    AutomationPort m_autoPort;                 // under m_autoMutex
    std::shared_ptr<ISoundPlayer> m_sound;     // under m_autoMutex
    // Stops what uses the record, releases its link and deletes its panel.
    void ReleaseRecord(const SiteRef& site, const std::vector<PresentUsbEntry>& present);
    SiteList* ListOf(int listKind);
    const SiteList* ListOf(int listKind) const;
    int ReadProperty(IUsbHost* host, int index, int property, const char* name, char* buffer, uint32_t* size);
    int OpenScanSocket(uint32_t recvTimeoutMs);
    // The scan address, with a log line when the setting had to be replaced.
    CString ScanAddressLogged();
    // "SiteAlias=A,B are connected automatically" of the scans by alias.
    void LogConnectedAliases(const std::vector<CString>& connected);

    std::mutex m_lostLock;
    std::vector<std::pair<int, std::function<void()>>> m_lostListeners;   // under m_lostLock
    int m_lostListenerId = 0;                                             // under m_lostLock
    std::mutex m_notifyMutex;
    uint32_t m_adpNotifyPass = 1;
    uint32_t m_appExiting = 0;
    OEMFactory m_oemFactory;
    uint16_t m_netScanLocalPort = kNetScanLocalPort;
    uint16_t m_netScanRemotePort = kNetScanRemotePort;
    uint32_t m_netScanTimeoutMs = kNetScanRecvTimeoutMs;
    uint16_t m_netLinkPort = kPylonNetPort;
    uint32_t m_connectWalkMs = kConnectWalkMaxMs;
};

// The program's one device manager, built on first use and destroyed at exit.
CDevMng& GDevMng();
