// The serial-number step of a site job: one serial number per active socket
// from the project's generator host, downloaded to the programmer in
// MultiDirect mode before the device command, and the scan preparation
// after each job. Before a Verify, with the verification server's client
// connected, the chips' numbers are checked with the server instead and
// each socket gets the record its Verify compares against.
//
// No number is ever handed out twice, and none is lost while the program
// runs: every index taken goes back to the host's reuse queue on any way
// out before the programmer has them, and the host's break point is saved
// with the indexes already taken before they go down, so that a program
// killed at any point resumes beyond them.
#include "CSiteJob.h"

#include "ISiteJobHost.h"

#include "common/CSerial.h"
#include "common/LogFolders.h"
#include "common/ReturnCodes.h"
#include "devlink/CDevMng.h"
#include "devlink/ChipUID.h"
#include "devlink/CmdExchange.h"
#include "devlink/CPylonDev.h"
#include "devlink/ProjectDownload.h"
#include "devlink/SITEINFO.h"
#include "devlink/SNCommands.h"
#include "project/CProjInfo.h"
#include "serial/CMultiChipSN.h"
#include "serial/CSNClientMng.h"
#include "serial/CSNRecord.h"
#include "serial/SNServerReports.h"
#include "serial/SerialPorts.h"
#include "SiteJobPorts.h"

#include <chrono>
#include <cinttypes>
#include <mutex>
#include <vector>

namespace {
constexpr uint32_t kProgram = 66;
constexpr uint32_t kVerify = 67;
// The driver's serial-number capability (chip record's opCfgMask).
constexpr uint32_t kChipSNCapable = 0x8000000u;
// The most bytes of 0xFF a socket's stand-in record may hold: the server's
// group lengths come from its parameter block.
constexpr uint64_t kMaxFillBytes = 1u << 20;

// A record as the programmer takes it: u32 group count, then per group u64
// address, u32 length and the bytes.
void PutRecord(CSerial& out, const SNSocketRecord& record)
{
    out << uint32_t(record.groups.size());
    for (const SNSocketRecord::Group& g : record.groups) {
        out << g.address << uint32_t(g.bytes.size());
        if (!g.bytes.empty()) out.SerialInBuff(uint32_t(g.bytes.size()), g.bytes.data());
    }
}
} // namespace

void CSiteJob::TellSNResult(int index, int result)
{
    CMultiChipSN* sn = ProjectSNHost(m_proj);
    if (!sn || index < 0) return;
    std::lock_guard<std::recursive_mutex> l(sn->Lock());
    sn->TellSNResult(uint32_t(index), result);
}

void CSiteJob::ForgetSocketIndex(int p)
{
    SITEINFO& site = *m_site;
    const int32_t index = site.snIndex[p];
    if (index == -1) return;
    CMultiChipSN* sn = ProjectSNHost(m_proj);
    if (sn) {
        // The chip may hold the number: it must never go to another one.
        sn->Forget(uint32_t(index));
        PrintLog(1, "SN Index=%d has no result, Discards it", index);
    }
    site.snIndex[p] = -1;
}

void CSiteJob::GiveBackNumbers()
{
    SITEINFO& site = *m_site;
    CMultiChipSN* sn = ProjectSNHost(m_proj);
    bool any = false;
    for (int32_t& index : site.snIndex) {
        if (index == -1) continue;
        if (sn) {
            if (sn->PutToReuseQueue(uint32_t(index)) == 1)
                PrintLog(1, "SN Index=%d not programmed, Put it to the reused queue", index);
            else
                PrintLog(1, "SN Index=%d not programmed, Discards it", index);
            any = true;
        }
        index = -1;
    }
    if (any) sn->SaveBreakPoint();
}

void CSiteJob::DumpSNRecord(const uint8_t* record, uint32_t length)
{
    if (Cfg().DumpaSNLogEn != 1) return;
    // A damaged record is refused by the programmer; the dump shows its
    // count and no groups.
    CSNRecord walked;
    walked.Read(record, length);
    uint32_t groups = 0;
    for (uint32_t i = 0; i < 4 && i < length; ++i) groups |= uint32_t(record[i]) << (8 * i);
    PrintLog(0, "===================SN Total Group:%d==================", int(groups));
    int g = 0;
    for (const CSNRecord::Group& group : walked.Groups()) {
        PrintLog(0, "<---Group%d: StartAddress=0x%" PRIX64 ",Size=0x%X---->", g++, group.address, group.size);
        if (group.size <= 256) {
            PrintHex(0, group.data, int(group.size), 16);
        } else {
            uint32_t sum = 0;
            for (uint32_t b = 0; b < group.size; ++b) sum += group.data[b];
            PrintLog(0, "DataSize>256Bytes, Only Show ByteSum=0x%08X", sum);
        }
    }
    PrintLog(0, "=====================================================");
}

int CSiteJob::FetchSerialNumbers(uint32_t operation)
{
    SITEINFO* site = m_site;
    const LinkRef held = site ? site->Link() : nullptr;
    CPylonDev* link = held.get();
    if (!site || !link) return rcode::kOk;
    link->m_mapSktChip.clear();
    {
        // Items of the last job's chips that did not pass are not written.
        std::lock_guard<std::mutex> l(m_labelLock);
        m_labelItems.clear();
    }
    const CMultiCfg& cfg = Cfg();
    if (cfg.SysLogEnable == 1) GetSocketUIDList(link, site, 0, 0, true);
    if (m_proj.m_strProjName.IsEmpty() || site->dwProjDownloaded == 0) return rcode::kOk;
    CMultiChipSN* sn = ProjectSNHost(m_proj);
    const CString generator = sn ? sn->GetGeneratorName() : CString("Disable");
    const bool scanUID = sn && sn->IsScanNeedUID();
    if (generator == "SNScan" && !scanUID) return rcode::kOk;
    const int verified = VerifySNWithServer(operation);
    for (int32_t& index : site->snIndex) index = -1;
    if (verified != 0) {
        // A Verify whose numbers the server did not check fails every socket.
        ReportCmdFailToSite(link);
        return verified;
    }
    const bool capable = (m_proj.m_chipData.m_chip.opCfgMask & kChipSNCapable) != 0;
    if (operation != kProgram || !capable) return rcode::kOk;
    if (generator == "Disable" || !sn) {
        if (link->m_dwSNMode == SN_MODE_MULTIDIRECT) {
            const int r = SetMultiDirectMode(link, 0);
            if (r != 0) {
                m_host.Print(2, "Set SNMultiDirect Mode failed, Ret=%d", r);
                return r;
            }
        }
        return rcode::kOk;
    }
    if (m_proj.m_chipSN.m_mode != 0) {
        PrintLog(2, "Sorry, The project is configured as SN enabled, Can't used Multi SN");
        return rcode::site::kSerialConflict;
    }
    if (link->m_dwSNMode != SN_MODE_MULTIDIRECT) {
        const int r = SetMultiDirectMode(link, 1);
        if (r != 0) {
            m_host.Print(2, "Set SNMultiDirect Mode failed, Ret=%d", r);
            return r;
        }
    }
    if (scanUID) {
        CSerial uids;
        FetchAllSKTChipUID(link, &uids);
    }

    CString requester;
    requester.Format("%s(%s)", site->strSN.GetString(), site->strAlias.GetString());
    CSerial body;
    uint8_t count = 0;
    uint32_t active = 0, numbered = 0;
    int failures = 0;
    for (int i = 0; i < site->sktCount && i < kMaxSiteSockets; ++i) {
        if (site->sktActive[i] != 1) continue;
        active |= 1u << i;
        uint32_t index = 0;
        CSerial record;
        const int r = sn->GetSNForSocket(index, requester, uint32_t(i), record);
        if (r == rcode::site::kNoSerialNumber) {
            if (scanUID) {
                ++failures;
                continue;
            }
            m_host.Print(1, "Get SN value failed, ProgramIdx:%d, SKTIdx:%d, DevSN:%s", int(index), i + 1,
                         site->strSN.GetString());
            GiveBackNumbers();
            return rcode::site::kNoSerialNumber;
        }
        if (r == rcode::site::kSerialEnd) {
            m_host.Print(2, "SN Max Reach");
            PrintLog(2, "SN Index up to max=%d, Disable the adapter automatically", int(index));
            continue;
        }
        if (r != 0) continue;
        site->snIndex[i] = int32_t(index);
        numbered |= 1u << i;
        ++count;
        body << uint8_t(i) << index;
        body.SerialInBuff(record.GetLength(), record.GetData());
        PrintLog(0, "SN Index=%d is fetched, Write at %s SKT[%d]", int(index), site->strAlias.GetString(), i + 1);
        DumpSNRecord(record.GetData(), record.GetLength());
        if (cfg.SysLogEnable == 1) GetSocketUIDList(link, site, i, int(index), false);
        if (m_ports->SNServerConnected() && !scanUID) {
            // The item the data file and the server get once the chip passed.
            SNDataItem item;
            item.block1.assign(record.GetData(), record.GetData() + record.GetLength());
            item.index = int32_t(index);
            item.info.Clear();
            item.info.ProgramIndex = index;
            StoreSNDataItem(LabelOf(i, index), std::move(item));
        }
    }

    if (scanUID && active && failures == __builtin_popcount(active)) {
        m_host.Print(2, "All Socket fetch SN Failed");
        ReportCmdFailToSite(link);
        GiveBackNumbers();
        return rcode::site::kNoSerialNumber;
    }
    if (link->m_bDetached) {
        m_host.Print(2, "[Site:%s]Communication Failed", site->strAlias.GetString());
        PrintSiteLog(2, site->strAlias, "[Site:%s]Communication Failed", site->strAlias.GetString());
        GiveBackNumbers();
        return rcode::site::kLinkLost;
    }
    if (count == 0) return rcode::site::kSerialEnd;

    // Write-ahead: the host's progress with these numbers taken is on the
    // disk before any of them can reach a chip.
    if (sn->SaveBreakPoint() != 1) {
        m_host.Print(2, "Save SN break point failed, the job does not start");
        GiveBackNumbers();
        return rcode::kOperationFailed;
    }
    if (link->m_dwSNMode != SN_MODE_MULTIDIRECT) {
        GiveBackNumbers();
        return rcode::site::kSerialConflict;
    }
    CSerial stream;
    stream << count;
    stream.SerialInBuff(body.GetLength(), body.GetData());
    int r = DownloadMultiDirectSN(stream, link);
    if (r != 0) {
        GiveBackNumbers();
        return r;
    }
    if (!scanUID && numbered != active) {
        if (site->dwProjDownloaded) {
            PrintLog(1, "Not all the activated adapters needed, disable some adapter automatically");
            r = DownloadChipOption(link, m_proj, numbered);
            if (r != 0) {
                GiveBackNumbers();
                return r;
            }
        }
        site->dwAdpEnMask = numbered;
        UpdateAdapterArea();
    }
    return rcode::kOk;
}

int CSiteJob::PrepareSNScan(uint32_t operation)
{
    SITEINFO* site = m_site;
    CMultiChipSN* sn = ProjectSNHost(m_proj);
    if (!site || !sn || m_proj.m_strProjName.IsEmpty() || sn->GetGeneratorName() != "SNScan") return rcode::kOk;
    for (int32_t& index : site->snIndex) index = -1;
    const bool capable = (m_proj.m_chipData.m_chip.opCfgMask & kChipSNCapable) != 0;
    if (operation != kProgram || !capable) return rcode::kOk;
    if (m_proj.m_chipSN.m_mode != 0) {
        PrintLog(2, "Sorry, The project is configured as SN enabled, Can't used Multi SN");
        return rcode::site::kSerialConflict;
    }
    CString requester;
    requester.Format("%s(%s)", site->strSN.GetString(), site->strAlias.GetString());
    m_proj.m_lock.Lock();
    for (int i = 0; i < site->sktCount && i < kMaxSiteSockets; ++i) {
        if (site->sktActive[i] != 1) continue;
        const int r = sn->FetchScannedSN(requester, uint32_t(i));
        if (r == -47) {
            m_host.Print(2, "Fetching SN Scan failed, Adapter Index=%d, DevSN=%s", i + 1, site->strSN.GetString());
            break;
        }
        if (r == -48)
            m_host.Print(1, "Cancel fetching SN Scan, Adapter Index=%d, DevSN=%s", i + 1, site->strSN.GetString());
    }
    m_proj.m_lock.Unlock();
    return rcode::kOk;
}

int CSiteJob::VerifySNWithServer(uint32_t operation)
{
    if (operation != kVerify || !m_site || !m_ports->SNServerConnected()) return rcode::kOk;
    SITEINFO& site = *m_site;
    const LinkRef held = site.Link();
    CPylonDev* link = held.get();
    if (!link) return rcode::kOk;
    CSNClientMng& client = CSNClientMng::GetInstance();
    const bool byUID = client.GetCheckMode() == "1";
    if (!client.ParamsReceived()) {
        PrintLog(2, "the network return value is not correct, please check it");
        return rcode::site::kSerialNotVerified;
    }
    // Asked before anything goes to the server: a check the chip cannot use
    // would mark its number verified for nothing.
    if ((m_proj.m_chipData.m_chip.opCfgMask & kChipSNCapable) == 0) {
        PrintLog(2, "the driver not support sn verify, please check");
        return rcode::kOk;
    }
    const std::vector<SNBatchParam> groups = client.GetBatchParams();
    const int sent = byUID ? RequestServerCheckSNByUID(link) : SendSNVerifyList(groups, link);
    // Taken whatever the request gave, so that a check begun for this site
    // never holds up the others.
    SNCheckResult result;
    const bool replied = client.TakeCheckResult(link, result, std::chrono::milliseconds(m_snCheckWaitMs));
    if (sent != 0 || !replied) {
        m_host.Print(2, "[Site:%s] the serial numbers were not checked with the server", site.strAlias.GetString());
        return rcode::site::kSerialNotVerified;
    }
    PrintLog(0, "write sn data");

    // A socket the server did not match gets the batch's groups filled with
    // 0xFF: its Verify fails.
    SNSocketRecord unmatched;
    uint64_t fill = 0;
    for (const SNBatchParam& g : groups) {
        fill += g.words[2];
        if (fill > kMaxFillBytes) {
            m_host.Print(2, "[Site:%s] the server's serial-number groups are too large", site.strAlias.GetString());
            return rcode::site::kSerialNotVerified;
        }
        unmatched.groups.push_back({uint64_t(g.words[0]) | uint64_t(g.words[1]) << 32,
                                    std::vector<uint8_t>(g.words[2], 0xFF)});
    }

    std::vector<CString> tokens;
    {
        const std::string reply = result.reply.str();
        size_t at = 0;
        for (size_t bar; (bar = reply.find('|', at)) != std::string::npos; at = bar + 1)
            tokens.emplace_back(reply.substr(at, bar - at));
    }
    size_t next = 0;
    CSerial body;
    uint8_t count = 0;
    for (int i = 0; i < site.sktCount && i < kMaxSiteSockets; ++i) {
        if (site.sktActive[i] != 1) continue;
        const uint32_t counter = ++client.m_verifyCounter;
        bool matched = false;
        const SNSocketRecord* own = nullptr;
        if (result.mask & (1u << i)) {
            const CString token = next < tokens.size() ? tokens[next] : CString();
            ++next;
            if (token == "-99") PrintLog(2, "the count of the pass is too much, please check");
            for (size_t k = 0; k < result.sockets.size() && k < result.records.size(); ++k)
                if (result.sockets[k] == i + 1) own = &result.records[k];
            // A match without the chip's own record cannot be verified.
            matched = token == "1" && own;
        }
        body << uint8_t(i) << counter;
        if (matched) {
            PrintLog(0, "skt[%d]match ret pass", i + 1);
            PutRecord(body, *own);
        } else {
            PutRecord(body, unmatched);
            m_host.Print(2, "SKT[%d]:verify failed, is not matched in database", i + 1);
        }
        ++count;
    }
    if (count == 0) return rcode::kOk;
    if (link->m_dwSNMode != SN_MODE_MULTIDIRECT) {
        const int r = SetMultiDirectMode(link, 1);
        if (r != 0) {
            m_host.Print(2, "==================Set SNMultiDirect Mode failed, Ret=%d", r);
            return r;
        }
    }
    PrintLog(0, "sn group cnt=%d", int(count));
    CSerial stream;
    stream << count;
    stream.SerialInBuff(body.GetLength(), body.GetData());
    return DownloadMultiDirectSN(stream, link);
}

CString CSiteJob::LabelOf(int position, uint32_t index) const
{
    CString label;
    label.Format("%s_sktidx=%d_labid=%u", m_site ? m_site->strAlias.GetString() : "", position, index);
    return label;
}

void CSiteJob::StoreSNDataItem(const CString& label, SNDataItem item)
{
    std::lock_guard<std::mutex> l(m_labelLock);
    m_labelItems[label] = std::move(item);
}

bool CSiteJob::TakeSNDataItem(const CString& label, SNDataItem& item)
{
    std::lock_guard<std::mutex> l(m_labelLock);
    auto it = m_labelItems.find(label);
    if (it == m_labelItems.end()) return false;
    item = std::move(it->second);
    m_labelItems.erase(it);
    return true;
}
