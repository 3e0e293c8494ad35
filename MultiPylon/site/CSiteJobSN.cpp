// The serial-number step of a site job: one serial number per active socket
// from the project's generator host, downloaded to the programmer in
// MultiDirect mode before the device command, and the scan preparation
// after each job.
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
#include "serial/CSNRecord.h"
#include "serial/SerialPorts.h"

#include <cinttypes>
#include <mutex>
#include <vector>

namespace {
constexpr uint32_t kProgram = 66;
// The driver's serial-number capability (chip record's opCfgMask).
constexpr uint32_t kChipSNCapable = 0x8000000u;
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
    const CMultiCfg& cfg = Cfg();
    if (cfg.SysLogEnable == 1) GetSocketUIDList(link, site, 0, 0, true);
    if (m_proj.m_strProjName.IsEmpty() || site->dwProjDownloaded == 0) return rcode::kOk;
    CMultiChipSN* sn = ProjectSNHost(m_proj);
    const CString generator = sn ? sn->GetGeneratorName() : CString("Disable");
    const bool scanUID = sn && sn->IsScanNeedUID();
    if (generator == "SNScan" && !scanUID) return rcode::kOk;
    for (int32_t& index : site->snIndex) index = -1;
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
