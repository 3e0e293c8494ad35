// Connecting scanned sites, finding sites, the order of the connected list
// and the sites' JSON for the automation link.
#include "CDevListBase.h"
#include "CDevMng.h"
#include "CDevNet.h"
#include "project/CProjInfo.h"
#include "CPylonDev.h"
#include "common/CQJException.h"
#include "common/CSerial.h"
#include "CmdExchange.h"
#include "IAutomatic.h"
#include "ProjectDownload.h"
#include "common/LogFolders.h"
#include "SiteInfoReader.h"
#include "SiteModels.h"
#include "common/ReturnCodes.h"

#include <shared_mutex>
#include <json/json.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {
// Moves sites from the scanned to the connected list and answers questions about both. Connect
// takes a site out of the scanned list, talks to it without the list lock, and either adds it to
// the connected list or puts it back. The list walks work on snapshots, so m_csList is not held
// while a device is asked or a project is sent. InitSite sends the loaded project to the connected
// sites, then tells the automation link, which can fetch their state as JSON through the callback
// it is given.
constexpr uint32_t kCmdSiteInfo = 15;
constexpr uint32_t kTagHostInfo = 0x20000000;

CString FixedText(const uint8_t* bytes, size_t size)
{
    // strnlen stops at the field's end, so a text that fills the field without a terminator is not
    // read past it.
    return CString(std::string(reinterpret_cast<const char*>(bytes), strnlen(reinterpret_cast<const char*>(bytes), size)));
}
} // namespace

// Expects sn in the scanned list; list may be null, as in the automatic connects. On each failure
// after the site was taken, putBack restores it and passes the code through.
int CDevMng::Connect(CDevListBase* list, const CString& sn)
{
    SiteRef site;
    size_t position = 0;
    bool anyConnected = false;
    CString firstType;
    {
        std::lock_guard<CCriticalSection> l(m_csList);
        for (position = 0; position < m_scanned.size(); ++position) {
            if (m_scanned[position] && m_scanned[position]->strSN == sn) {
                site = m_scanned[position];
                // Taking the site out under the lock means a second Connect for the same serial
                // cannot get it. Until the end of this method it is in neither list.
                m_scanned.erase(m_scanned.begin() + long(position));
                break;
            }
        }
        // The first connected site sets the type that a new one is compared with; with no site
        // connected there is no such check.
        if (!m_connected.empty() && m_connected.front()) {
            anyConnected = true;
            firstType = m_connected.front()->strType;
        }
    }
    if (!site) {
        PrintLog(2, "Can't find DevSN=%s at scanned queue", sn.GetString());
        return rcode::devmng::kNotScanned;
    }
    // A site that does not connect goes back where it was in the scanned
    // list, with its link: it can be tried again or released like any other.
    auto putBack = [&](int code) {
        std::lock_guard<CCriticalSection> l(m_csList);
        // The list may have shrunk while the lock was free, so the old position is capped: a site
        // taken from index 4 goes to the end of a list that now has 2 entries.
        m_scanned.insert(m_scanned.begin() + long(std::min(position, m_scanned.size())), site);
        return code;
    };
    if (anyConnected && !IsSiteTypeMatch(m_cfg, site->strType, firstType)) {
        PrintLog(2, "The %s is not %s which type is the connected", sn.GetString(), firstType.GetString());
        return putBack(rcode::devmng::kModelDiffers);
    }
    const LinkRef link = site->Link();
    if (!link || site->Status() != 0) return putBack(rcode::devmng::kLinkNotUsable);
    if (link->IsConnected()) return putBack(rcode::devmng::kAlreadyConnected);
    link->SetPorts(&m_ports);
    if (link->Connect(site.get()) != 1) return putBack(rcode::devmng::kLinkNotUsable);

    const uint8_t zero[4] = {0, 0, 0, 0};
    CMDRESULT result{};
    int ret = DoCmd(kCmdSiteInfo, link.get(), zero, sizeof zero, &result);
    // The answer is parsed even if the command returned an error. The catch lets the flow reach
    // FreeCmdResult, so the buffer is freed on this path too.
    if (result.dwDataLen && result.pData) {
        try {
            CSerial stream(result.pData, result.dwDataLen);
            ParseSiteInfo(stream, link.get(), 1);
        } catch (const CQJException&) {
            // No memory for the copy: the record keeps what the scan found.
        }
    }
    FreeCmdResult(&result);
    if (ret != 0) {
        // Without this the site would go back with an open link, and the next try would end at
        // kAlreadyConnected.
        link->Disconnect();
        return putBack(ret);
    }
    // Both values are nonzero, so a connected site fails the Status() != 0 test that Connect and
    // the automatic scans make.
    site->SetStatus((site->dwLinkFlags & 1) ? 2 : 3);
    PrintLog(0, "%s Connect, SN:%s, Firmware Version:%s, Firmware Date:%s", site->strAlias.GetString(),
             site->strSN.GetString(), site->strFwVersion.GetString(), site->strFwDate.GetString());
    CloseSiteLog(site->strAlias);

    // The address the programmer reaches this computer at is the host's
    // end of its own connection, not whatever the computer's name resolves to.
    uint8_t host[kLocalHostInfoSize];
    // The block holds the computer name in its first 64 bytes and the address in the 32 after
    // them. If it can't be filled, the site still connects, just without host details.
    if (GetLocalHostInfo(host, link->LocalAddress()) == 1) {
        site->strPCName = FixedText(host, 64);
        site->strPCIP = FixedText(host + 64, 32);
        CustomDoCmd(link.get(), kTagHostInfo, host, sizeof host);
    }
    {
        std::lock_guard<CCriticalSection> l(m_csList);
        m_foundAgain.erase(std::remove(m_foundAgain.begin(), m_foundAgain.end(), site), m_foundAgain.end());
    }
    AddSite(DEVLIST_CONNECTED, site);
    if (list) list->AddSite(site.get());
    return rcode::kOk;
}

SiteRef CDevMng::FindSite(int listKind, const CString& sn) const
{
    std::lock_guard<CCriticalSection> l(m_csList);
    const SiteList* list = ListOf(listKind);
    if (!list) return nullptr;
    // Searches from the end, so with duplicate serials the later entry is returned.
    for (auto it = list->rbegin(); it != list->rend(); ++it)
        if (*it && (*it)->strSN == sn) return *it;
    return nullptr;
}

// Succeeds only on exactly one match; the whole list is counted, because an alias shared by two
// sites must give null and kAliasShared, not the first of them. An empty alias counts as not found
// even if sites without an alias exist. code may be null.
SiteRef CDevMng::FindSiteByAlias(int listKind, const CString& alias, int* code) const
{
    int dummy = 0;
    int& rc = code ? *code : dummy;
    std::lock_guard<CCriticalSection> l(m_csList);
    const SiteList* list = ListOf(listKind);
    if (!list) {
        rc = rcode::devmng::kBadListKind;
        return nullptr;
    }
    SiteRef found;
    int matches = 0;
    if (!alias.IsEmpty()) {
        for (const auto& s : *list) {
            if (s && s->strAlias == alias) {
                if (!found) found = s;
                ++matches;
            }
        }
    }
    if (matches == 0) {
        rc = rcode::devmng::kNotScanned;
        return nullptr;
    }
    if (matches > 1) {
        rc = rcode::devmng::kAliasShared;
        return nullptr;
    }
    rc = rcode::kOk;
    return found;
}

int CDevMng::GetSiteCount(int listKind) const { return int(SiteCountOf(listKind)); }

int CDevMng::SortConnectedSites()
{
    std::lock_guard<CCriticalSection> l(m_csList);
    if (m_connected.size() < 2) return 0;
    std::sort(m_connected.begin(), m_connected.end(), [](const SiteRef& a, const SiteRef& b) {
        // Empty entries sort first and two of them compare equal, which keeps the strict ordering
        // std::sort requires.
        if (!a || !b) return bool(b) && !a;
        // A byte comparison, not a numeric one: "S10" comes before "S2".
        return std::strcmp(a->strAlias.GetString(), b->strAlias.GetString()) < 0;
    });
    return 0;
}

int CDevMng::ResetSitesProject()
{
    for (const auto& s : SnapshotSites(DEVLIST_CONNECTED)) {
        if (!s) continue;
        s->strProjPath.Empty();
        s->strProjChecksum.Empty();
    }
    return 0;
}

// Goes further than ResetSitesProject: it also clears the downloaded mark, which the JSON reports
// as SiteEnvRdy, and the failure text.
int CDevMng::ClearSitesSetUp()
{
    ResetSitesProject();
    for (const auto& s : SnapshotSites(DEVLIST_CONNECTED)) {
        if (!s) continue;
        s->dwProjDownloaded = 0;
        s->strProjFailure.Empty();
    }
    return 0;
}

int CDevMng::ListConnectedSites(CDevListBase* list)
{
    if (!list) return 0;
    for (const auto& s : SnapshotSites(DEVLIST_CONNECTED))
        if (s && !s->strSN.IsEmpty()) list->AddSite(s.get());
    return 0;
}

int CDevMng::ListScannedSites(CDevListBase* list)
{
    if (!list) return 0;
    int count = 0;
    for (const auto& s : SnapshotSites(DEVLIST_SCANNED)) {
        if (!s || s->strSN.IsEmpty()) continue;
        list->AddSite(s.get());
        ++count;
    }
    MsgBox(0, "Scan completed, %d Sites be scanned!", count);
    return 0;
}

// On an empty connected list it returns kFailed and leaves out unchanged.
int CDevMng::GetSiteInfoJson(CString& out)
{
    // The records stay alive through the snapshot while their links are
    // asked for adapter counters, whatever a release does meanwhile.
    const SiteList sites = SnapshotSites(DEVLIST_CONNECTED);
    if (sites.empty()) return rcode::kFailed;
    Json::Value root(Json::objectValue);
    {
        // Asked for by the automation link while the sites are set up for
        // the project; that thread holds the project already, and any other
        // waits for a load under way.
        CProjInfo& project = GProjInfo();
        std::shared_lock<CProjUseLock> use(project.m_useLock);
        root["ProjInfo"]["AdapterNum"] = project.m_groupFile ? 8 : 1;
    }
    Json::Value ready(Json::arrayValue);
    for (const auto& s : sites) {
        if (!s) continue;
        Json::Value site(Json::objectValue);
        site["SiteSN"] = s->strSN.str();
        site["SiteAlias"] = s->strAlias.str();
        site["SiteEnvRdy"] = Json::UInt(s->dwProjDownloaded);
        uint32_t mask = 0;
        if (s->dwProjDownloaded == 1) {
            // The counters are asked for first, because the answer updates the record that
            // Adapters() then reads. A site that is not set up is not asked and reports "00".
            if (const LinkRef link = s->Link()) CustomDoCmd(link.get(), TAG_ADP_COUNTER, nullptr, 0);
            const AdapterTable adapters = s->Adapters();
            // A limit of 0xFFFFFFFF leaves the socket's bit clear. If only sockets 0 and 2 have
            // another limit, the mask is 0x05 and SKTRdy reads "05".
            for (int i = 0; i < kMaxSiteSockets; ++i)
                if (adapters.records[i].limit != 0xFFFFFFFFu) mask |= 1u << i;
        }
        CString text;
        text.Format("%02X", mask);
        site["SKTRdy"] = text.str();
        ready.append(site);
    }
    root["SiteReady"] = ready;
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "   ";
    out = CString(Json::writeString(writer, root));
    return rcode::kOk;
}

// Has the form of a plain callback: InitSite registers it together with the manager pointer, which
// comes back here as the first argument.
int CDevMng::GetSiteInfoJsonChecked(CDevMng* manager, CString& out)
{
    if (!manager) return rcode::kFailed;
    return manager->GetSiteInfoJson(out);
}

int CDevMng::InitSite(CProjInfo& project)
{
    // The project sent to the sites stays the same until all have it.
    std::shared_lock<CProjUseLock> use(project.m_useLock);
    const SiteList sites = SnapshotSites(DEVLIST_CONNECTED);
    if (project.m_strProjFilePath.IsEmpty()) {
        // A site still marked from a project that is gone (a later load
        // failed) would read set up for nothing: a client that checks the
        // set-up would start a lot on a line without a project.
        ClearSitesSetUp();
        PrintLog(2, "Init Site Failed, No project is loaded, Please load project first!");
        for (const auto& s : sites)
            if (s && s->Link())
                PrintLog(2, "%s[%s] Initialized: Fail", s->strSN.GetString(), s->strAlias.GetString());
        return rcode::devmng::kNoProject;
    }
    if (sites.empty()) return 0;
    for (const auto& s : sites)
        if (const LinkRef link = s ? s->Link() : nullptr) IsProjectDownloadNeeded(project, link.get());
    int result = 0;
    for (const auto& s : sites)
        if (const LinkRef link = s ? s->Link() : nullptr) {
            if (!m_projectDownloader) {
                PrintLog(2, "%s[%s] No project download installed", s->strSN.GetString(), s->strAlias.GetString());
                result = rcode::devmng::kFailed;
                continue;
            }
            result = m_projectDownloader(link.get(), project);
        }
    if (auto link = Automatic()) {
        // Must be set before TellDevReady, so that the link can fetch the sites' JSON as soon as
        // it is told they are ready.
        link->SetSiteInfoCallback(&CDevMng::GetSiteInfoJsonChecked, this);
        result = link->TellDevReady(CString());
    }
    for (const auto& s : sites) {
        if (!s || !s->Link()) continue;
        // Pass or Fail comes from each site's own downloaded mark, not from the result code.
        PrintLog(0, "%s[%s] Initialized: %s", s->strSN.GetString(), s->strAlias.GetString(),
                 s->dwProjDownloaded ? "Pass" : "Fail");
    }
    return result;
}
