// The device manager's scans: programmer USB devices present on the
// machine, and network programmers answering a UDP broadcast; and the set
// packet that gives a network programmer new settings.
#include "CDevMng.h"

#include <algorithm>
#include "CDevNet.h"
#include "CDevUsb.h"
#include "common/CNetSocket.h"
#include "common/CSerial.h"
#include "CUsbLibHost.h"
#include "CmdExchange.h"
#include "DeviceRecord.h"
#include "SiteInfoReader.h"
#include "SiteModels.h"
#include "common/platform/TimeUtil.h"
#include "common/ReturnCodes.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <new>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// However busy the network, a scan or a set ends within this time.
constexpr uint32_t kNetScanMaxMs = 60000;

void SetRecvTimeout(int fd, uint32_t ms)
{
    timeval tv{};
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

ssize_t RecvBounded(int fd, uint8_t* buffer, size_t size, uint64_t deadline)
{
    if (GetTickCount64() >= deadline) return 0;
    ssize_t n;
    do {
        n = recv(fd, buffer, size, 0);
    } while (n < 0 && errno == EINTR);
    return n;
}

struct ScanSocket {
    int fd = -1;
    ~ScanSocket()
    {
        if (fd >= 0) close(fd);
    }
};
} // namespace

// ---------------------------------------------------------------- USB

void CDevMng::ReportSetupFailure(const char* operation) { ReportUsbFailure(this, operation); }

int CDevMng::ReadProperty(IUsbHost* host, int index, int property, const char* name, char* buffer, uint32_t* size)
{
    std::string value;
    if (ReadUsbProperty(host, index, property, value, this)) {
        if (!buffer || !size || *size < value.size()) {
            PrintLog(LOG_ERROR, "%s Buffer size is too short *psize=%d,buffersize=%d", name, size ? int(*size) : 0,
                     int(value.size()));
            // The buffer holds nothing of the property: not a success.
            UsbSetLastError(USB_ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        std::memcpy(buffer, value.data(), value.size());
        *size = uint32_t(value.size());
        if (UsbGetLastError() != 0) ReportSetupFailure("Get Location Error");
    }
    return UsbGetLastError() == 0 ? 1 : 0;
}

int CDevMng::GetDeviceHardwareID(IUsbHost* host, int index, char* buffer, uint32_t* size)
{
    return ReadProperty(host, index, int(UsbProperty::HardwareId), "GetDeviceHardwareID", buffer, size);
}

int CDevMng::GetDeviceEnumName(IUsbHost* host, int index, char* buffer, uint32_t* size)
{
    return ReadProperty(host, index, int(UsbProperty::Enumerator), "GetDeviceEnumName", buffer, size);
}

int CDevMng::GetDeviceLocation(IUsbHost* host, int index, char* buffer, uint32_t* size)
{
    return ReadProperty(host, index, int(UsbProperty::Location), "GetDeviceLocation", buffer, size);
}

namespace {
// A property value as text: up to its first zero within the bytes read.
CString PropertyText(const char* buffer, uint32_t size)
{
    const void* end = std::memchr(buffer, 0, size);
    return CString(std::string(buffer, end ? size_t(static_cast<const char*>(end) - buffer) : size));
}
} // namespace

template <class Found>
static int WalkProgrammerDevices(CDevMng* mng, Found found)
{
    IUsbHost* host = GetUsbHost();
    const int count = host ? host->RefreshDevices() : -1;
    if (count < 0) {
        mng->ReportSetupFailure("GetClassDevs(All Present Devices)");
        return 0;
    }
    int hits = 0;
    for (int i = 0; i < count; ++i) {
        char ids[kUsbPropertyBufferSize];
        uint32_t idSize = sizeof ids;
        if (!mng->GetDeviceHardwareID(host, i, ids, &idSize)) continue;
        const CString firstId = PropertyText(ids, idSize);
        bool programmer = false;
        for (uint32_t at = 0; at < idSize && ids[at] != 0;) {
            const CString entry = PropertyText(ids + at, idSize - at);
            if (entry.CompareNoCase(kPylonUsbHardwareId) == 0) {
                programmer = true;
                break;
            }
            at += uint32_t(entry.GetLength()) + 1;
        }
        if (!programmer) continue;
        char name[kUsbPropertyBufferSize];
        uint32_t nameSize = sizeof name;
        if (!mng->GetDeviceEnumName(host, i, name, &nameSize)) continue;
        if (PropertyText(name, nameSize).CompareNoCase("USB") != 0) continue;
        char location[kUsbPropertyBufferSize];
        uint32_t locationSize = sizeof location;
        if (!mng->GetDeviceLocation(host, i, location, &locationSize)) continue;
        if (found(PropertyText(location, locationSize), firstId)) ++hits;
    }
    if (hits > 0) return 1;
    return UsbGetLastError() == 0 ? 1 : 0;
}

int CDevMng::ScanUsb()
{
    return WalkProgrammerDevices(this, [this](const CString& location, const CString& hardwareId) {
        auto site = std::make_shared<SITEINFO>();
        site->dwLinkFlags = 1;
        site->strUsbLocation = location;
        site->strUsbHwId = hardwareId;
        std::lock_guard<CCriticalSection> l(m_csList);
        // A programmer is one record: the device a connected site holds
        // over USB is not opened a second time to be listed again. One whose
        // link was lost is asked who it is, and gets its own record back.
        for (const SiteRef& s : m_connected)
            if (s && (s->dwLinkFlags & 1) && s->strUsbLocation == location && !s->IsLinkLost()) return false;
        site->dwScanPos = uint32_t(m_scanned.size() + 1);
        m_scanned.push_back(std::move(site));
        return true;
    });
}

int CDevMng::EnumPresentUsb(std::vector<PresentUsbEntry>& list)
{
    return WalkProgrammerDevices(this, [&list](const CString& location, const CString& hardwareId) {
        list.push_back(PresentUsbEntry{location, hardwareId});
        return true;
    });
}

int CDevMng::IsUsbPresent(const std::vector<PresentUsbEntry>& list, const SITEINFO* site)
{
    if (!site) return 0;
    for (const auto& e : list)
        if (e.location == site->strUsbLocation) return 1;
    return 0;
}

int CDevMng::QueryUsbSites()
{
    int result = 0;
    for (const SiteRef& site : SnapshotSites(DEVLIST_SCANNED)) {
        if (!site || site->dwLinkFlags != 1) continue;
        // A link left from an earlier query is not connected; it goes.
        site->SetLink(nullptr);
        LinkRef link;
        try {
            link = std::make_shared<CDevUsb>();
        } catch (const std::bad_alloc&) {
            result = rcode::link::kNoMemory;
            continue;
        }
        site->SetLink(link);
        link->SetPorts(&m_ports);
        if (link->Connect(site.get()) != 1) continue;
        const uint8_t zero[4] = {0, 0, 0, 0};
        CMDRESULT reply{};
        result = DoCmd(CMD_SITE_INFO, link.get(), zero, sizeof zero, &reply);
        if (reply.dwDataLen && reply.pData) {
            CSerial stream(reply.pData, reply.dwDataLen);
            ParseSiteInfo(stream, link.get(), 0);
        }
        // A programmer is one record, found by its serial number (its
        // device may have come back at another place): a connected one is
        // not listed again, and is not told to let go of this program; one
        // whose link was lost comes back to the scanned list with its own
        // record and this link.
        SiteRef held, again;
        if (!site->strSN.IsEmpty()) {
            std::lock_guard<CCriticalSection> l(m_csList);
            for (auto it = m_connected.begin(); it != m_connected.end(); ++it) {
                if (!*it || (*it)->strSN != site->strSN) continue;
                held = *it;
                if (held->IsLinkLost()) {
                    again = held;
                    m_connected.erase(it);
                }
                break;
            }
        }
        if (result == 0 && (!held || again)) result = DoCmd(CMD_RELEASE, link.get(), nullptr, 0, nullptr);
        link->Disconnect();
        if (again) FoundAgainUsb(again, site, reply);
        else if (held) RemoveSite(site.get());
        FreeCmdResult(&reply);
    }
    // A USB programmer that did not say who it is is no site.
    ReleaseDev(DEVLIST_SCANNED, CString());
    return result;
}

// ---------------------------------------------------------------- network

namespace {
constexpr const char* kDefaultBroadcast = "255.255.255.255";

bool IsIPv4Address(const CString& text)
{
    in_addr a{};
    return inet_pton(AF_INET, text.GetString(), &a) == 1;
}
} // namespace

CString CDevMng::GetScanBroadcastAddress() const
{
    const CString& configured = m_cfg.NetBroadcastAddr;
    return configured.IsEmpty() || !IsIPv4Address(configured) ? CString(kDefaultBroadcast) : configured;
}

CString CDevMng::ScanAddressLogged()
{
    const CString address = GetScanBroadcastAddress();
    // A mistyped setting costs the scan nothing: it goes on with the default
    // and the run log says why, without asking anybody from a worker.
    if (!m_cfg.NetBroadcastAddr.IsEmpty() && address != m_cfg.NetBroadcastAddr)
        PrintLog(LOG_WARNING, "Invalid Broadcast Address %s, Use %s Instead", m_cfg.NetBroadcastAddr.GetString(),
                 address.GetString());
    return address;
}

void CDevMng::SetNetScanPorts(uint16_t localPort, uint16_t remotePort)
{
    m_netScanLocalPort = localPort;
    m_netScanRemotePort = remotePort;
}

int CDevMng::OpenScanSocket(uint32_t recvTimeoutMs)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    SetRecvTimeout(fd, recvTimeoutMs);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(m_netScanLocalPort);
    // Without the usual port the replies still come back to whatever port
    // the system picks for the query.
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
        PrintLog(LOG_WARNING, "Bind UDP Port %u Failed, ErrNo=%d", unsigned(m_netScanLocalPort), errno);
    return fd;
}

namespace {
bool SendTo(int fd, const CString& address, uint16_t port, const std::vector<uint8_t>& packet)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    if (inet_pton(AF_INET, address.GetString(), &to.sin_addr) != 1) return false;
    ssize_t n = sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    return n == ssize_t(packet.size());
}
} // namespace

int CDevMng::ScanNet()
{
    const CString address = ScanAddressLogged();
    PrintLog(LOG_NORMAL, "Use Broadcast Address %s For Net Scanning", address.GetString());
    ScanSocket sock;
    sock.fd = OpenScanSocket(m_netScanTimeoutMs);
    if (sock.fd < 0 || !SendTo(sock.fd, address, m_netScanRemotePort, BuildScanQuery())) {
        MsgBox(0, "Search programmer error: Send UDP package error!");
        return rcode::devmng::kScanSendFailed;
    }
    int result = 0;
    bool full = false;
    const uint64_t deadline = GetTickCount64() + kNetScanMaxMs;
    uint8_t reply[kNetReplySize];
    for (;;) {
        const ssize_t n = RecvBounded(sock.fd, reply, sizeof reply, deadline);
        if (n <= 0) break;
        if (!IsScanReply(reply, size_t(n))) continue;
        const uint8_t* record = ScanReplyRecord(reply);
        const CString sn = DeviceRecordSN(record, kDeviceRecordSize);
        size_t listed = 0;
        SiteRef again;
        {
            std::lock_guard<CCriticalSection> l(m_csList);
            bool known = false;
            for (const SiteRef& s : m_scanned) {
                if (s && s->strSN == sn) {
                    // Found on the network as well; a second network answer
                    // says nothing about USB.
                    if (s->dwLinkFlags & 1) s->dwLinkFlags = 3;
                    known = true;
                }
            }
            if (known) continue;
            // A programmer is one record, found by its serial number: a
            // connected one is not listed again, and one whose link was
            // lost comes back to the scanned list with its own record.
            for (auto it = m_connected.begin(); it != m_connected.end(); ++it) {
                if (!*it || (*it)->strSN != sn) continue;
                known = true;
                if ((*it)->IsLinkLost()) {
                    again = *it;
                    m_connected.erase(it);
                }
                break;
            }
            if (known && !again) continue;
            listed = m_scanned.size();
        }
        if (again) {
            FoundAgain(again, record);
            continue;
        }
        // More answers than a line has programmers are not programmers: the
        // list stays as it is and the rest is only received.
        if (listed >= kMaxScannedSites) {
            if (!full) PrintLog(LOG_WARNING, "Scanned list is full with %u sites, further answers are ignored",
                                unsigned(listed));
            full = true;
            continue;
        }
        SiteRef site;
        try {
            site = std::make_shared<SITEINFO>();
        } catch (const std::bad_alloc&) {
            result = rcode::link::kNoMemory;
            break;
        }
        LinkRef link;
        try {
            link = std::make_shared<CDevNet>();
            link->SetPorts(&m_ports);
        } catch (const std::bad_alloc&) {
            result = rcode::link::kNoMemory;
        }
        site->Reset();
        site->SetLink(std::move(link));
        ParseDeviceRecord(record, kDeviceRecordSize, site.get());
        site->dwLinkFlags = 2;
        site->sktCount = GetSiteSocketCount(site.get());
        site->wNetPort = m_netLinkPort;
        std::lock_guard<CCriticalSection> l(m_csList);
        site->dwScanPos = uint32_t(m_scanned.size() + 1);
        m_scanned.push_back(std::move(site));
    }
    return result;
}

void CDevMng::FoundAgain(const SiteRef& site, const uint8_t* record)
{
    PrintLog(LOG_WARNING, "DevSN=%s(%s) answers again, its lost link is replaced", site->strSN.GetString(),
             site->strAlias.GetString());
    LinkRef link;
    try {
        link = std::make_shared<CDevNet>();
        link->SetPorts(&m_ports);
    } catch (const std::bad_alloc&) {
        link = nullptr;
    }
    // The lost link goes with its last holder (a job that has not ended yet).
    site->SetLink(std::move(link));
    ParseDeviceRecord(record, kDeviceRecordSize, site.get());
    site->dwLinkFlags = 2;
    site->sktCount = GetSiteSocketCount(site.get());
    site->wNetPort = m_netLinkPort;
    ListFoundAgain(site);
}

void CDevMng::FoundAgainUsb(const SiteRef& site, const SiteRef& found, const CMDRESULT& info)
{
    PrintLog(LOG_WARNING, "DevSN=%s(%s) answers again, its lost link is replaced", site->strSN.GetString(),
             site->strAlias.GetString());
    RemoveSite(found.get());
    site->SetLink(found->TakeLink());
    if (info.dwDataLen && info.pData) {
        CSerial stream(info.pData, info.dwDataLen);
        ParseSiteInfoInto(stream, site.get(), 0);
    }
    site->dwLinkFlags = 1;
    site->strUsbLocation = found->strUsbLocation;
    site->strUsbHwId = found->strUsbHwId;
    ListFoundAgain(site);
}

void CDevMng::ListFoundAgain(const SiteRef& site)
{
    // What the programmer held may be gone with the connection: the project
    // goes down again once it is connected. Why a download failed went with
    // the lost link too: the site is told anew by the next one.
    site->dwProjDownloaded = 0;
    site->strProjPath.Empty();
    site->strProjChecksum.Empty();
    site->strProjFailure.Empty();
    std::lock_guard<CCriticalSection> l(m_csList);
    site->dwScanPos = uint32_t(m_scanned.size() + 1);
    m_scanned.push_back(site);
    if (std::find(m_foundAgain.begin(), m_foundAgain.end(), site) == m_foundAgain.end()) m_foundAgain.push_back(site);
}

int CDevMng::SetNetParam(uint8_t netFlag, const uint8_t* deviceRecord, SITEINFO* site)
{
    if (!NetStartup()) return rcode::devmng::kNetStartupFailed;
    if (!deviceRecord) return rcode::devmng::kFailed;
    ScanSocket sock;
    sock.fd = OpenScanSocket(m_netScanTimeoutMs);
    if (sock.fd < 0 || !SendTo(sock.fd, ScanAddressLogged(), m_netScanRemotePort,
                               BuildSetPacket(netFlag, deviceRecord))) {
        MsgBox(0, "Setting programmer: send UDP package error!");
        return rcode::devmng::kFailed;
    }
    SITEINFO sent;
    ParseDeviceRecord(deviceRecord, kDeviceRecordSize, &sent);
    const uint64_t deadline = GetTickCount64() + kNetScanMaxMs;
    uint8_t reply[kNetReplySize];
    for (;;) {
        const ssize_t n = RecvBounded(sock.fd, reply, sizeof reply, deadline);
        if (n <= 0) return rcode::devmng::kFailed;
        if (!IsScanReply(reply, size_t(n))) continue;
        SITEINFO got;
        ParseDeviceRecord(ScanReplyRecord(reply), kDeviceRecordSize, &got);
        if (got.strSN != sent.strSN) continue;
        if (got.strAlias != sent.strAlias || got.settings.backlight != sent.settings.backlight ||
            got.settings.buzzer != sent.settings.buzzer || got.settings.showTime != sent.settings.showTime)
            return rcode::devmng::kFailed;
        if (netFlag == 0) return rcode::kOk;
        if (got.dwDHCP != 0) {
            // The programmer took its addresses from DHCP: they are news.
            if (site) {
                site->strIP = got.strIP;
                site->strNetMask = got.strNetMask;
                site->strGateway = got.strGateway;
                site->strDNS = got.strDNS;
            }
            return rcode::kOk;
        }
        if (got.strIP != sent.strIP || got.strGateway != sent.strGateway || got.strDNS != sent.strDNS ||
            got.strNetMask != sent.strNetMask)
            return rcode::devmng::kFailed;
        return rcode::kOk;
    }
}
