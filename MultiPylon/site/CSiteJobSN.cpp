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
// killed at any point resumes beyond them. Once the command has gone out,
// a number goes back only for a chip the programmer itself reported
// failed; any other chip may hold it, and it is never handed out again.
#include "CSiteJob.h"

#include "ISiteJobHost.h"

#include "common/CSerial.h"
#include "common/JsonText.h"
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

#include <json/json.h>

#include <chrono>
#include <cinttypes>
#include <mutex>
#include <thread>
#include <vector>

namespace {
constexpr uint32_t kProgram = 66;
constexpr uint32_t kVerify = 67;
// The driver's serial-number capability (chip record's opCfgMask).
constexpr uint32_t kChipSNCapable = 0x8000000u;
// The most bytes of 0xFF a socket's stand-in record may hold: the server's
// group lengths come from its parameter block.
constexpr uint64_t kMaxFillBytes = 1u << 20;
// Tells the programmer that a Verify of scanned numbers follows.
constexpr uint32_t kTagScanVerify = 0x20000120;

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

void CSiteJob::ReleaseSocketNumber(int p)
{
    SITEINFO& site = *m_site;
    if (site.snIndex[p] == -1) return;
    CMultiChipSN* sn = ProjectSNHost(m_proj);
    if (!sn || sn->GetGeneratorName() == "Disable") {
        site.snIndex[p] = -1;
        return;
    }
    // Only the programmer's own failure report says the number may go to
    // another chip. A failure the host wrote (a command whose results never
    // came: its link lost, its programmer frozen, its answer garbled) or put
    // over a pass (the serial-number server refused the record) leaves a
    // chip that may hold it, as does a socket left busy or without a word.
    const uint32_t w = site.SktResult(p);
    if (!(w & 3) && (w & 4) && (site.ReportedFailures() & (1u << p)))
        ReturnFailedNumber(*sn, p);
    else
        ForgetSocketIndex(p);
}

void CSiteJob::ForgetSocketIndex(int p)
{
    SITEINFO& site = *m_site;
    const int32_t index = site.snIndex[p];
    if (index == -1) return;
    if (CMultiChipSN* sn = ProjectSNHost(m_proj)) {
        // The chip may hold the number: it must never go to another one.
        sn->Forget(uint32_t(index));
        PrintLog(1, "SN Index=%d may be on its chip, the programmer reported no failure, Discards it", index);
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

int CSiteJob::FetchSerialNumbers(uint32_t operation) { return FetchNumbers(operation, false); }

int CSiteJob::FetchSNForRemoteJob(uint32_t operation) { return FetchNumbers(operation, true); }

int CSiteJob::FetchNumbers(uint32_t operation, bool remote)
{
    SITEINFO* site = m_site;
    const LinkRef held = site ? site->Link() : nullptr;
    CPylonDev* link = held.get();
    if (!site || !link) return rcode::kOk;
    if (!remote) {
        link->m_mapSktChip.clear();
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
    const bool capable = (m_proj.m_chipData.m_chip.opCfgMask & kChipSNCapable) != 0;
    if (generator == "SNScan" && !scanUID) {
        // Scanned numbers are fetched between a panel's jobs, from the
        // operator. A remote job has nobody to scan them: its chips would be
        // programmed without their numbers, so it programs none (unless the
        // project numbers its chips itself).
        if (remote && operation == kProgram && capable && m_proj.m_chipSN.m_mode == 0) {
            m_host.Print(2, "[Site:%s] SNScan numbers are scanned by the operator, a remote job scans none",
                         site->strAlias.GetString());
            return rcode::site::kNoSerialNumber;
        }
        return rcode::kOk;
    }
    int verified = VerifyScanSNs(operation);
    if (verified == 0) verified = VerifySNWithServer(operation);
    for (int32_t& index : site->snIndex) index = -1;
    if (verified != 0) {
        // A Verify whose numbers could not be given to the programmer, or
        // that the server did not check, fails every socket.
        ReportCmdFailToSite(link);
        return verified;
    }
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
    if (remote && !sn->IsPrepared()) {
        // Only its settings window would set it up, and a remote job has no
        // operator to open it.
        m_host.Print(2, "[Site:%s] SN generator %s is not set up without its window, no SN for a remote job",
                     site->strAlias.GetString(), generator.GetString());
        return rcode::site::kNoSerialNumber;
    }
    if (link->m_dwSNMode != SN_MODE_MULTIDIRECT) {
        const int r = SetMultiDirectMode(link, 1);
        if (r != 0) {
            m_host.Print(2, "Set SNMultiDirect Mode failed, Ret=%d", r);
            return r;
        }
    }
    uint32_t repeated = 0;
    if (scanUID) {
        CSerial uids;
        FetchAllSKTChipUID(link, &uids);
    } else if (!remote && m_ports->SNServerConnected()) {
        const int r = CheckRepeatUIDs(link, repeated);
        if (r != 0) return r;
    }

    NumberRound round;
    const bool keepItems = !remote && !scanUID && m_ports->SNServerConnected();
    if (TakeSocketNumbers(*sn, link, scanUID, repeated, keepItems, round) != 0) {
        GiveBackNumbers();
        return rcode::site::kNoSerialNumber;
    }
    const uint8_t count = round.count;
    const uint32_t active = round.active, numbered = round.numbered;
    const int failures = round.failures;
    CSerial& body = round.body;

    if (scanUID && active && failures == __builtin_popcount(active)) {
        if (remote) {
            m_host.Print(2, "[Site:%s] All Socket fetch SN Failed", site->strAlias.GetString());
            PrintSiteLog(2, site->strAlias, "[Site:%s] All Socket fetch SN Failed", site->strAlias.GetString());
        } else {
            m_host.Print(2, "All Socket fetch SN Failed");
        }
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
    if (remote && scanUID && numbered != active) {
        // A panel's job programs the chips that got no number by their UID
        // without one, before the operator's eyes; a remote job programs
        // no chip of the site rather than these without their numbers.
        m_host.Print(2, "[Site:%s] SKT mask 0x%02X got no SN, a remote job programs no chip without its SN",
                     site->strAlias.GetString(), active & ~numbered);
        PrintSiteLog(2, site->strAlias,
                     "[Site:%s] SKT mask 0x%02X got no SN, a remote job programs no chip without its SN",
                     site->strAlias.GetString(), active & ~numbered);
        GiveBackNumbers();
        return rcode::site::kNoSerialNumber;
    }
    if (count == 0) return rcode::site::kSerialEnd;

    // Write-ahead: the host's progress with these numbers taken is on the
    // disk before any of them can reach a chip. A number another program of
    // the folder gave out meanwhile is out no longer (the ledger took it
    // back from whichever job's break point met it): it must not reach a
    // chip either.
    const bool saved = sn->SaveBreakPoint() == 1;
    bool lost = false;
    for (int32_t& index : site->snIndex) {
        if (index == -1 || sn->IsOut(uint32_t(index))) continue;
        m_host.Print(2, "SN Index=%d was given out by another program meanwhile, the job does not start", index);
        index = -1;
        lost = true;
    }
    if (!saved || lost) {
        // Every chip of the job fails under this reason, in the panel as in
        // a remote job's results.
        if (!saved) m_host.Print(2, "Save SN break point failed, the job does not start");
        ReportCmdFailToSite(link);
        GiveBackNumbers();
        return rcode::site::kBreakPointNotSaved;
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

int CSiteJob::TakeSocketNumbers(CMultiChipSN& sn, CPylonDev* link, bool scanUID, uint32_t skip, bool keepItems,
                                NumberRound& round)
{
    SITEINFO* site = m_site;
    CString requester;
    requester.Format("%s(%s)", site->strSN.GetString(), site->strAlias.GetString());
    const CMultiCfg& cfg = Cfg();
    for (int i = 0; i < site->sktCount && i < kMaxSiteSockets; ++i) {
        if (site->SktActive(i) != 1) continue;
        round.active |= 1u << i;
        if (skip & (1u << i)) {
            m_host.Print(2, "Server return uid check result,there is a repeat, skt=%d", i);
            continue;
        }
        uint32_t index = 0;
        CSerial record;
        const int r = sn.GetSNForSocket(index, requester, uint32_t(i), record);
        if (r == rcode::site::kNoSerialNumber) {
            if (scanUID) {
                ++round.failures;
                continue;
            }
            m_host.Print(1, "Get SN value failed, ProgramIdx:%d, SKTIdx:%d, DevSN:%s", int(index), i + 1,
                         site->strSN.GetString());
            return rcode::site::kNoSerialNumber;
        }
        if (r == rcode::site::kSerialEnd) {
            m_host.Print(2, "SN Max Reach");
            PrintLog(2, "SN Index up to max=%d, Disable the adapter automatically", int(index));
            continue;
        }
        if (r != 0) continue;
        site->snIndex[i] = int32_t(index);
        round.numbered |= 1u << i;
        ++round.count;
        round.body << uint8_t(i) << index;
        round.body.SerialInBuff(record.GetLength(), record.GetData());
        PrintLog(0, "SN Index=%d is fetched, Write at %s SKT[%d]", int(index), site->strAlias.GetString(), i + 1);
        DumpSNRecord(record.GetData(), record.GetLength());
        if (cfg.SysLogEnable == 1) GetSocketUIDList(link, site, i, int(index), false);
        if (keepItems) {
            // The item the data file and the server get once the chip passed.
            SNDataItem item;
            item.block1.assign(record.GetData(), record.GetData() + record.GetLength());
            item.index = int32_t(index);
            item.info.Clear();
            item.info.ProgramIndex = index;
            StoreSNDataItem(LabelOf(i, index), std::move(item));
        }
    }
    return rcode::kOk;
}

int CSiteJob::VerifyScanSNs(uint32_t operation)
{
    if (operation != kVerify || !m_site || m_proj.m_chipSN.m_mode == 0 || m_ports->SNServerConnected())
        return rcode::kOk;
    CMultiChipSN* sn = ProjectSNHost(m_proj);
    if (!sn || sn->GetGeneratorName() != "SNScan") return rcode::kOk;
    SITEINFO* site = m_site;
    const LinkRef held = site->Link();
    CPylonDev* link = held.get();
    if (!link) return rcode::kOk;
    const bool scanUID = sn->IsScanNeedUID();
    const uint8_t on[4] = {1, 0, 0, 0};
    CustomDoCmd(link, kTagScanVerify, on, sizeof on);
    {
        CSerial uids;
        FetchAllSKTChipUID(link, &uids);
    }
    NumberRound round;
    int result = TakeSocketNumbers(*sn, link, scanUID, 0, false, round);
    if (result == 0 && scanUID && round.active && round.failures == __builtin_popcount(round.active)) {
        m_host.Print(2, "All Socket fetch SN Failed");
        result = rcode::site::kNoSerialNumber;
    }
    if (result == 0 && link->m_bDetached) {
        m_host.Print(2, "[Site:%s]Communication Failed", site->strAlias.GetString());
        PrintSiteLog(2, site->strAlias, "[Site:%s]Communication Failed", site->strAlias.GetString());
        result = rcode::site::kLinkLost;
    }
    if (result == 0 && round.count > 0 && link->m_dwSNMode == SN_MODE_MULTIDIRECT) {
        CSerial stream;
        stream << round.count;
        stream.SerialInBuff(round.body.GetLength(), round.body.GetData());
        result = DownloadMultiDirectSN(stream, link);
    }
    // A scanned number belongs to the chip it was scanned for: checking it
    // uses it up, whatever the check gives.
    for (int32_t& index : site->snIndex) {
        if (index != -1) sn->Forget(uint32_t(index));
        index = -1;
    }
    return result;
}

int CSiteJob::CheckRepeatUIDs(CPylonDev* link, uint32_t& repeated)
{
    repeated = 0;
    const CString alias = m_site->strAlias;
    CString uids[kMaxSiteSockets];
    uint8_t mask = 0;
    if (FetchSocketUIDTexts(link, uids, &mask) != 0) return rcode::kOk;
    Json::Value list(Json::arrayValue);
    for (int i = 0; i < kMaxSiteSockets; ++i) {
        if (!(mask & (1u << i))) continue;
        Json::Value e(Json::objectValue);
        e["skt_idx"] = i;
        e["UID"] = uids[i].str();
        list.append(e);
    }
    if (list.empty()) return rcode::kOk;
    Json::Value root(Json::objectValue);
    root["Cur_Dev"] = alias.str();
    root["List"] = list;
    CSNClientMng& client = CSNClientMng::GetInstance();
    // A late answer to an earlier check of this site is not this one's.
    CString reply;
    client.TakeRepeatUIDResult(alias, reply);
    if (ServerCheckRepeatUID(*this, CString(Json::FastWriter().write(root))) != 0) {
        m_host.Print(2, "check uid repeat: the request could not be sent");
        return rcode::site::kUIDNotChecked;
    }
    bool answered = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_snCheckWaitMs);
    while (!(answered = client.TakeRepeatUIDResult(alias, reply)) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!answered) {
        // Programming chips the server could not check might give a UID
        // a second number.
        m_host.Print(2, "check uid repeat: the server did not answer");
        return rcode::site::kUIDNotChecked;
    }
    if (reply.IsEmpty()) {
        m_host.Print(2, "check uid repeat: server return null");
        return rcode::kOk;
    }
    m_host.Print(0, "Client recv check_repeat_json=%s", reply.GetString());
    Json::Value answer;
    if (!ParseJsonText(reply, answer, this) || !answer.isObject()) {
        m_host.Print(2, "check uid repeat: is not json");
        return rcode::kOk;
    }
    const Json::Value& entries = answer["List"];
    if (!entries.isArray()) return rcode::kOk;
    for (const Json::Value& e : entries) {
        if (!e.isObject() || !e["skt_idx"].isIntegral() || !e["Repeat_Ret"].isIntegral()) continue;
        const int position = e["skt_idx"].asInt();
        if (position >= 0 && position < kMaxSiteSockets && e["Repeat_Ret"].asInt() != 0) repeated |= 1u << position;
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
        if (site->SktActive(i) != 1) continue;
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
    if (byUID) {
        // The link's UID texts, socket numbers 1 to 8, for the programmer's
        // read-back of this Verify.
        CString uids[kMaxSiteSockets];
        FetchSocketUIDTexts(link, uids, nullptr);
        link->m_mapUID.clear();
        for (int i = 0; i < kMaxSiteSockets; ++i) link->m_mapUID[uint32_t(i + 1)] = uids[i];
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
        if (site.SktActive(i) != 1) continue;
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
