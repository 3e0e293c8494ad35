#include "CmdExchange.h"
#include "common/platform/LeBytes.h"
#include "BottomBoard.h"
#include "CDlgSiteBase.h"
#include "common/platform/AppDir.h"
#include "project/CProjInfo.h"
#include "common/CSerial.h"
#include "common/platform/CodePage.h"
#include "IRemoteSink.h"
#include "common/LogFolders.h"
#include "SITEINFO.h"
#include "SiteModels.h"
#include "SiteTags.h"
#include "common/ReturnCodes.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::mutex g_localLock;
std::map<uint32_t, CustomTagHandler> g_localTags;
std::atomic<SecurityRequestHandler> g_securityHandler{nullptr};


void EmptyReply(CMDMSG* reply)
{
    std::free(reply->pRet);
    if (!reply->bDataLent) std::free(reply->pData);
    reply->bDataLent = 0;
    reply->pRet = nullptr;
    reply->pData = nullptr;
    reply->byRetLen = 0;
    reply->dwDataLen = 0;
    reply->byStatus = 0;
}

void FailReply(CMDMSG* reply, uint8_t status)
{
    EmptyReply(reply);
    reply->byStatus = status;
}

// Requests whose fixed fields are read straight from the parameter refuse a
// parameter too short to hold them, rather than read past it.
bool ParamHolds(CPylonDev* link, const CMDMSG* req, uint64_t need, CMDMSG* reply)
{
    if (req->dwParamLen >= need && (need == 0 || req->pParam)) return true;
    link->PrintLog(2, "DispatchCmdMsg Error: Request %u Parameter Length %u Is Too Short", req->dwCmd,
                   req->dwParamLen);
    FailReply(reply, 1);
    return false;
}

CString SiteSN(CPylonDev* link) { return link->SiteSN(); }

// Whether the host carried out a request, from its dispatch result and its
// reply: a request not served, refused for its parameter, failed in its
// handler or ended by an exception did not, whichever status it was given.
bool RequestCarriedOut(int dispatchResult, const CMDMSG& reply)
{
    return dispatchResult == rcode::kOk && reply.byStatus == 0;
}

// A line of the programmer's log goes to the link's log at the programmer's
// level and, as plain text, into the site's own log.
void WriteSiteLine(CPylonDev* link, int level, const CString& line)
{
    const CString alias = link->SiteAlias();
    link->PrintLog(level, "[Site:%s]%s", alias.GetString(), line.GetString());
    PrintSiteLog(1, alias, "%s", line.GetString());
}

int OnReadBuffer(CPylonDev* link, CMDMSG* req, CMDMSG* reply)
{
    if (!ParamHolds(link, req, 8, reply)) return rcode::link::kBadArgument;
    const uint32_t address = Get32(req->pParam);
    const uint32_t length = Get32(req->pParam + 4);
    if (length == 0) {
        link->PrintLog(2, "ReadBuffer Can't Be Zero Byte");
        FailReply(reply, 12);
        return rcode::link::kNoMemory;
    }
    if (length > kMaxPeerRead) {
        link->PrintLog(2, "ReadBuffer Length 0x%X Is Above The Limit 0x%X", length, kMaxPeerRead);
        FailReply(reply, 12);
        return rcode::link::kNoMemory;
    }
    uint8_t* data = link->LendReplyBlock(length);
    if (!data) {
        FailReply(reply, 12);
        return rcode::link::kNoMemory;
    }
    IDataBuffer* buffer = GProjInfo().GetDataBuffer();
    uint64_t n = buffer ? buffer->Read(uint64_t(address), data, length) : 0;
    if (n < length) {
        FailReply(reply, 13);
        return rcode::link::kHostBufferReadShort;
    }
    reply->pData = data;
    reply->bDataLent = 1;
    reply->dwDataLen = length;
    reply->byStatus = 0;
    return rcode::kOk;
}

int OnWriteBuffer(CPylonDev* link, CMDMSG* req, CMDMSG* reply)
{
    if (!ParamHolds(link, req, 8, reply)) return rcode::link::kBadArgument;
    const uint32_t address = Get32(req->pParam);
    const uint32_t length = Get32(req->pParam + 4);
    if (!ParamHolds(link, req, 8 + uint64_t(length), reply)) return rcode::link::kBadArgument;
    if (length == 0) return rcode::kOk;
    IDataBuffer* buffer = GProjInfo().GetDataBuffer();
    uint64_t n = buffer ? buffer->Write(uint64_t(address), req->pParam + 8, length) : 0;
    if (n < length) {
        FailReply(reply, 1);
        return rcode::link::kHostBufferWriteShort;
    }
    return rcode::kOk;
}

int OnProgress(CPylonDev* link, CMDMSG* req, CMDMSG* reply)
{
    if (!ParamHolds(link, req, 8, reply)) return rcode::link::kBadArgument;
    const uint32_t total = Get32(req->pParam);
    const uint32_t current = Get32(req->pParam + 4);
    SITEINFO* site = link->GetSite();
    if (CDlgSiteBase* panel = site ? site->pDlg.load() : nullptr) {
        if (total == 0 || current > total) return rcode::kOk;
        panel->SetProgress(current, total);
    }
    if (IRemoteSink* sink = ServerModeSink()) sink->SetProgress(SiteSN(link), current, total);
    return rcode::kOk;
}

// Returns false when a line was too long and the rest must be dropped.
bool LogOneLine(CPylonDev* link, int level, const CString& line)
{
    if (line.GetLength() > 2048) {
        WriteSiteLine(link, level, CString("LogMsg Is Too Long"));
        return false;
    }
    WriteSiteLine(link, level, line);
    return true;
}

int OnLogLines(CPylonDev* link, CMDMSG* req, CMDMSG* /*reply*/)
{
    CSerial stream;
    if (req->dwParamLen) stream.SerialInBuff(req->dwParamLen, req->pParam);
    uint32_t level = 0;
    stream >> level;
    while (stream.GetLength() > 0) {
        const uint32_t before = stream.GetLength();
        CString text;
        stream >> text;
        // A text without its zero byte takes the rest of the parameter and
        // consumes nothing: it is the last one.
        const bool last = stream.GetLength() == before;
        int start = 0;
        while (start < text.GetLength()) {
            int lf = text.Find('\n', start);
            int end = lf < 0 ? text.GetLength() : lf + 1;
            if (!LogOneLine(link, int(level), text.Mid(start, end - start))) return 0;
            start = end;
        }
        if (last) break;
    }
    return 0;
}

int OnChipSpecial(CPylonDev* link, CMDMSG* req, CMDMSG* reply)
{
    IChipSpcBuff& spc = GProjInfo().m_spcBuff;
    if (req->dwParamLen != IChipSpcBuff::kSize || !req->pParam) {
        link->PrintLog(2, "ChipSpcBuff Error: Length=%u, Need=%u", req->dwParamLen, IChipSpcBuff::kSize);
        FailReply(reply, 1);
        return rcode::link::kChipSpecialLength;
    }
    spc.Write(0, req->pParam, IChipSpcBuff::kSize);
    spc.SetFilled(1);
    return rcode::kOk;
}

// In server mode the remote client gets the sockets' results as status
// codes, two bits a socket; inactive sockets keep no result.
void ForwardSocketStatus(SITEINFO* site, const uint32_t* words, uint32_t n, bool noteInactive)
{
    IRemoteSink* sink = ServerModeSink();
    if (!sink) return;
    uint32_t mask = 0;
    if (n >= 1 && n <= kMaxSiteSockets) {
        for (uint32_t i = 0; i < n; ++i) {
            if (site->SktActive(i) == 1) {
                site->SetSktResult(int(i), words[i]);
                mask |= RemoteStatusCode(words[i]) << (2 * i);
            } else {
                site->SetSktResult(int(i), 0);
                if (noteInactive) DebugPrint("Server SKT[%d] InActive", int(i));
            }
        }
    }
    sink->SetStatus(site->strSN, mask, n);
}

int OnSocketResults(CPylonDev* link, CMDMSG* req, CMDMSG* /*reply*/)
{
    const uint32_t n = req->dwParamLen / 4;
    std::vector<uint32_t> words(n);
    for (uint32_t i = 0; i < n; ++i) words[i] = Get32(req->pParam + 4 * i);
    SITEINFO* site = link->GetSite();
    if (!site) return 0;
    if (link->m_jobCodes && n >= 1 && n <= kMaxSiteSockets) {
        // A job's own command: the programmer's own verdicts, kept apart
        // from the words the host writes when the command is cut short. Its
        // last word for a socket holds.
        uint32_t failed = site->ReportedFailures();
        for (uint32_t i = 0; i < n; ++i) {
            const bool fail = !(words[i] & 3) && (words[i] & 4);
            failed = fail ? failed | (1u << i) : failed & ~(1u << i);
        }
        site->SetReportedFailures(failed);
    }
    int32_t result = 0;
    if (CDlgSiteBase* panel = site->pDlg.load()) {
        result = panel->SetSktResult(words.data(), n);
        if (result != 0)
            link->PrintLog(1, "[Site:%s] Socket results refused by the site panel, Ret=%d",
                           site->strAlias.GetString(), result);
    }
    ForwardSocketStatus(site, words.data(), n, true);
    return result;
}

// The folder of the loaded project, resolved; empty when no project is loaded.
std::string ProjectFolder()
{
    std::string path = ToNativePath(GProjInfo().m_strProjFilePath.str());
    if (path.empty()) return std::string();
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash ? slash : 1);
    char resolved[PATH_MAX];
    if (!realpath(folder.c_str(), resolved)) return std::string();
    return resolved;
}

// The programmer names a file of the project. The name may only reach a
// file inside the loaded project's folder: absolute names, ".." and links
// out of the folder are refused like a file that does not exist.
int OpenProjectFile(CPylonDev* link, const CString& rawName)
{
    std::string given = ToNativePath(rawName.str());
    if (given.empty() || given[0] == '/') {
        link->PrintLog(2, "ReadFile Error: File %s Is Outside The Project", rawName.GetString());
        return -1;
    }
    CString replaced(given);
    GProjInfo().ReplacePathVars(replaced);
    std::string name = ToNativePath(replaced.str());
    size_t pos = 0;
    while (pos <= name.size()) {
        size_t next = name.find('/', pos);
        if (next == std::string::npos) next = name.size();
        if (name.compare(pos, next - pos, "..") == 0 && next - pos == 2) {
            link->PrintLog(2, "ReadFile Error: File %s Is Outside The Project", rawName.GetString());
            return -1;
        }
        pos = next + 1;
    }
    const std::string folder = ProjectFolder();
    if (folder.empty()) return -1;
    std::string candidate = name[0] == '/' ? name : folder + "/" + name;
    char resolved[PATH_MAX];
    if (!realpath(candidate.c_str(), resolved)) return -1;
    std::string real(resolved);
    if (real.size() <= folder.size() || real.compare(0, folder.size(), folder) != 0 ||
        (folder != "/" && real[folder.size()] != '/')) {
        link->PrintLog(2, "ReadFile Error: File %s Is Outside The Project", rawName.GetString());
        return -1;
    }
    int fd = open(real.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

int OnReadFile(CPylonDev* link, CMDMSG* req, CMDMSG* reply)
{
    CSerial stream;
    if (req->dwParamLen) stream.SerialInBuff(req->dwParamLen, req->pParam);
    CString name;
    uint32_t offset = 0, length = 0;
    stream >> name >> offset >> length;
    int fd = OpenProjectFile(link, name);
    if (fd < 0) {
        FailReply(reply, 11);
        return rcode::kOk;
    }
    struct stat st{};
    fstat(fd, &st);
    const uint64_t size = uint64_t(st.st_size);
    if (uint64_t(offset) >= size) {
        close(fd);
        FailReply(reply, 13);
        return rcode::link::kProjectFileOffset;
    }
    uint64_t want = std::min<uint64_t>({uint64_t(length), size - offset, uint64_t(kMaxPeerRead)});
    uint8_t* data = nullptr;
    if (want) {
        data = static_cast<uint8_t*>(std::malloc(size_t(want)));
        if (!data) {
            close(fd);
            FailReply(reply, 12);
            return rcode::link::kNoMemory;
        }
    }
    uint64_t got = 0;
    while (got < want) {
        ssize_t r = pread(fd, data + got, size_t(want - got), off_t(offset + got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += uint64_t(r);
    }
    close(fd);
    if (got == 0) {
        std::free(data);
        data = nullptr;
    }
    reply->pData = data;
    reply->dwDataLen = uint32_t(got);
    reply->byStatus = 0;
    return rcode::kOk;
}

// Texts of the status-change tag go to a client in its own character set:
// a count byte, then count texts of 64 bytes each, each converted in place.
std::vector<uint8_t> ConvertForClient(uint32_t tag, const uint8_t* data, uint32_t length, int charCode)
{
    std::vector<uint8_t> out(data, data + length);
    if (tag != TAG_STATUS_CHANGE || (charCode != 1 && charCode != 2) || length == 0) return out;
    const uint32_t count = out[0];
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = 1 + size_t(i) * 64;
        if (at + 64 > out.size()) break;
        uint8_t* field = out.data() + at;
        std::string text(reinterpret_cast<const char*>(field), strnlen(reinterpret_cast<const char*>(field), 64));
        std::string conv;
        if (charCode == 1) {
            if (!cp::LocalToUtf8(text, conv)) continue;
            conv.push_back('\0');
            size_t n = conv.size() <= 64 ? conv.size() : 63;
            std::memset(field, 0, 64);
            std::memcpy(field, conv.data(), n);
        } else {
            if (!cp::LocalToUtf16LE(text, conv)) continue;
            conv.append(2, '\0');
            size_t n = conv.size() <= 64 ? conv.size() : 62;
            std::memset(field, 0, 64);
            std::memcpy(field, conv.data(), n);
        }
    }
    return out;
}

int32_t ForwardToClient(IRemoteSink* sink, SITEINFO* site, uint32_t tag, uint32_t length, const uint8_t* data)
{
    std::vector<uint8_t> bytes = ConvertForClient(tag, data, length, sink->GetClientCharCode());
    return sink->DoCustom(site->strSN, tag, bytes.data(), uint32_t(bytes.size()), nullptr);
}

int32_t StatusChangeLocal(CPylonDev*, void*, uint32_t, uint32_t, const uint8_t*) { return 0; }

// Caller holds g_localLock.
void InstallLocalDefaults()
{
    g_localTags[TAG_STATUS_CHANGE] = StatusChangeLocal;
    g_localTags[TAG_UID_DATA] = OnUIDTagRequest;
    g_localTags[TAG_SKT_ERROR_CODES] = OnSktErrorCodes;
    g_localTags[TAG_ADP_COUNTER] = OnAdapterCounters;
    g_localTags[TAG_ADP_COUNTER_BLOCKS] = OnAdapterInfoBlocks;
    g_localTags[TAG_ADP_SERIALS] = OnAdapterSerials;
}

int32_t LocalTagHandling(CPylonDev* link, SITEINFO* site, uint32_t tag, uint32_t length, const uint8_t* data)
{
    CustomTagHandler handler = nullptr;
    {
        std::lock_guard<std::mutex> l(g_localLock);
        if (g_localTags.empty()) InstallLocalDefaults();
        auto it = g_localTags.find(tag);
        if (it != g_localTags.end()) handler = it->second;
    }
    if (!handler) return rcode::kFailed;
    // The UID-data reply handler takes no site context.
    return handler(link, tag == TAG_UID_DATA ? nullptr : site, tag, length, data);
}

} // namespace

uint32_t RemoteStatusCode(uint32_t word)
{
    if (word & 1) return 1;
    if (word & 2) return 2;
    return 3;
}

void SetLocalTagHandling(uint32_t tag, CustomTagHandler handler)
{
    std::lock_guard<std::mutex> l(g_localLock);
    if (g_localTags.empty()) InstallLocalDefaults();
    if (handler) g_localTags[tag] = handler;
    else g_localTags.erase(tag);
}

void SetSecurityRequestHandler(SecurityRequestHandler handler) { g_securityHandler = handler; }

int RegisterCustomTagHandler(CPylonDev* link, uint32_t tag, void* context, CustomTagHandler handler)
{
    if (!link || !handler) return rcode::link::kBadArgument;
    return link->SetCustomTag(tag, handler, context);
}

int UnregisterCustomTagHandler(CPylonDev* link)
{
    if (link) link->RemoveCustomTag(TAG_EMMC_EXTCSD);
    return 0;
}

void RegisterDefaultTagHandlers(CPylonDev* link)
{
    static const uint32_t kTags[] = {TAG_SECURITY_EVENT,     TAG_STATUS_CHANGE, TAG_ADP_COUNTER,
                                     TAG_ADP_COUNTER_BLOCKS, TAG_SKT_ERROR_CODES, TAG_ADP_SERIALS,
                                     TAG_UID_DATA,           TAG_UID_REPORT,    TAG_SN_CHECK};
    for (uint32_t tag : kTags) RegisterCustomTagHandler(link, tag, link->GetSite(), OnDeviceCustomTag);
}

int32_t OnDeviceCustomTag(CPylonDev* link, void* context, uint32_t tag, uint32_t length, const uint8_t* data)
{
    auto* site = static_cast<SITEINFO*>(context);
    if (!site) return rcode::link::kOperationFailed;
    IRemoteSink* sink = ServerModeSink();
    if (!sink) return LocalTagHandling(link, site, tag, length, data);
    switch (tag) {
    case TAG_STATUS_CHANGE:
        sink->StatusChange(site->strSN, data, length);
        return ForwardToClient(sink, site, tag, length, data);
    case TAG_ADP_COUNTER:
    case TAG_ADP_COUNTER_BLOCKS: {
        int32_t local = LocalTagHandling(link, site, tag, length, data);
        if (site->dwCounterRequest) {
            site->dwCounterRequest = 0;
            return local;
        }
        return ForwardToClient(sink, site, tag, length, data);
    }
    case TAG_SKT_ERROR_CODES:
    case TAG_ADP_SERIALS:
    case TAG_UID_REPORT:
    case TAG_SN_CHECK:
        LocalTagHandling(link, site, tag, length, data);
        return ForwardToClient(sink, site, tag, length, data);
    case TAG_UID_DATA:
    case TAG_SECURITY_EVENT:
        return ForwardToClient(sink, site, tag, length, data);
    default:
        return LocalTagHandling(link, site, tag, length, data);
    }
}

int HandleCustomDoCmd(CPylonDev* link, CMDMSG* request, CMDMSG* reply)
{
    EmptyReply(reply);
    CSerial stream;
    if (request->dwParamLen) stream.SerialInBuff(request->dwParamLen, request->pParam);
    uint32_t tag = 0, length = 0;
    stream >> tag >> length;
    if (length > stream.GetLength()) {
        link->PrintLog(2, "CustomDoCmd Tag=0x%08X Length=%u, but only %u bytes follow", tag, length,
                       stream.GetLength());
        reply->byStatus = 1;
        return rcode::link::kSerialFailed;
    }
    // The tag's bytes stay in the request; the length is checked above.
    const uint8_t* data = length ? request->pParam + 8 : nullptr;
    int32_t result;
    CustomTagEntry entry{};
    if (link->FindCustomTag(tag, &entry)) {
        result = entry.handler(link, entry.context, tag, length, data);
    } else if (IRemoteSink* sink = ServerModeSink()) {
        std::vector<uint8_t> bytes = ConvertForClient(tag, data, length, sink->GetClientCharCode());
        result = sink->DoCustom(link->SiteSN(), tag, bytes.data(), uint32_t(bytes.size()), nullptr);
    } else {
        link->PrintLog(1, "CustomTagID=0x%08X is not support", tag);
        result = rcode::kFailed;
    }
    reply->byStatus = uint8_t(result & 0xFF);
    if (result != 0) {
        link->PrintLog(1, "CustomDoCmd Tag=0x%08X Failed", tag);
        return rcode::link::kCustomTagFailed;
    }
    return rcode::kOk;
}

int DispatchCmdMsg(CMDMSG* reply, CMDMSG* request, CPylonDev* link)
{
    EmptyReply(reply);
    try {
        switch (request->dwCmd) {
        case REQ_READ_BUFFER: return OnReadBuffer(link, request, reply);
        case REQ_WRITE_BUFFER: return OnWriteBuffer(link, request, reply);
        case REQ_PROGRESS: return OnProgress(link, request, reply);
        case REQ_LOG: return OnLogLines(link, request, reply);
        case REQ_CHIP_SPECIAL: return OnChipSpecial(link, request, reply);
        case REQ_SKT_RESULT: return OnSocketResults(link, request, reply);
        case REQ_IGNORED:
        case REQ_NOP: return rcode::kOk;
        case REQ_READ_FILE: return OnReadFile(link, request, reply);
        case REQ_CUSTOM: return HandleCustomDoCmd(link, request, reply);
        case REQ_SECURITY:
            if (SecurityRequestHandler h = g_securityHandler.load()) return h(link, request, reply);
            break;
        default: break;
        }
        reply->byStatus = 2;
        return rcode::link::kRequestNotServed;
    } catch (const CQJException&) {
        link->PrintLog(2, "DispatchCmdMsg Error: Catch An Exception");
    } catch (...) {
        link->PrintLog(2, "DispatchCmdMsg Error: Undefined Exception Happened");
    }
    return rcode::link::kSerialFailed;
}

int ReportCmdFailToSite(CPylonDev* link)
{
    SITEINFO* site = link ? link->GetSite() : nullptr;
    const uint32_t n = GetSiteSocketCount(site);
    std::vector<uint32_t> words(n, 4);
    int32_t result = 0;
    if (CDlgSiteBase* panel = site ? site->pDlg.load() : nullptr) result = panel->SetSktResult(words.data(), n);
    if (site) ForwardSocketStatus(site, words.data(), n, false);
    return result;
}

int DoCmd(uint32_t cmd, CPylonDev* link, const uint8_t* param, uint32_t paramLen, CMDRESULT* result)
{
    if (result) std::memset(result, 0, sizeof *result);
    if (!link || (paramLen && !param)) return rcode::link::kBadArgument;

    // Everything of the exchange, its command number and tag handlers
    // included, belongs to the thread that holds the link.
    std::lock_guard<CCriticalSection> lock(link->m_csExchange);
    if (link->IsReleased()) {
        link->PrintLog(1, "DoCmd Cmd=%u Refused: The Link Is Released", cmd);
        return rcode::link::kReleased;
    }
    link->m_dwCurCmd = cmd;
    RegisterDefaultTagHandlers(link);
    if (const uint32_t stale = link->DrainInput())
        link->PrintLog(2, "DevSN=%s DoCmd=%u: %u Bytes Left From An Earlier Exchange Were Dropped",
                       link->SiteSN().GetString(), cmd, stale);
    CMDMSG out{}, in{};
    out.dwCmd = cmd;
    out.dwParamLen = paramLen;
    // The parameter goes out from where the caller keeps it: a device file
    // of many megabytes is not copied for the message. The message only
    // borrows it, so it is taken back before the message is freed.
    out.pParam = paramLen ? const_cast<uint8_t*>(param) : nullptr;

    link->m_iLastError = 0;
    link->HoldDeadline(false);
    int ret = link->SendCmdMsg(&out);
    if (ret != 0) {
        link->PrintLog(2, "DoCmd SendCmdMsg Failed,iRtn:%d", ret);
        link->m_iLastError = rcode::link::kLastErrorSend;
    }
    out.pParam = nullptr;
    FreeCmdMsg(&out);
    while (ret == 0) {
        int r = link->ReceiveCmdMsg(&in);
        if (r != 0) {
            link->PrintLog(2, "DoCmd ReceiveCmdMsg Failed,iRtn:%d", r);
            link->m_iLastError = rcode::link::kLastErrorReceive;
            ret = r;
            break;
        }
        if (in.dwCmd == 0 || in.byStatus != 0) {
            ret = in.byStatus;
            break;
        }
        CMDMSG reply{};
        reply.dwCmd = in.dwCmd;
        int e = DispatchCmdMsg(&reply, &in, link);
        if (e != 0 && !(e == rcode::link::kHostBufferReadShort && in.dwCmd == REQ_READ_BUFFER))
            link->PrintLog(2, "DispatchCmdMsg Error: DoCmd=%d, ErrCode=%d", int(in.dwCmd), e);
        // Only a request the host carried out moves the command on; any
        // other gives the programmer no new deadline.
        link->HoldDeadline(!RequestCarriedOut(e, reply));
        FreeCmdMsg(&in);
        r = link->SendCmdMsg(&reply);
        FreeCmdMsg(&reply);
        if (r != 0) {
            link->PrintLog(2, "DoCmd SendCmdMsg Failed,iRtn:%d", r);
            link->m_iLastError = rcode::link::kLastErrorSend;
            ret = r;
            break;
        }
    }
    link->TrimReplyBlock();
    // A transport that failed has closed the link: the programmer is lost
    // until the site is connected again, and the link says so at once
    // rather than try every later command on a dead connection.
    if (link->m_iLastError != 0 && !link->IsConnected()) link->Detach();
    // The programmer's socket error codes count only for a command that
    // got its answer; one cut short fails every socket (below).
    HandOverCodeReports(link, link->m_iLastError == 0);
    if (link->m_iLastError != 0) ReportCmdFailToSite(link);
    if (ret >= 0 && result && CopyCmdResult(&in, result) != 0) {
        link->PrintLog(2, "DoCmd CopyCmdResult Failed, DataLen:0x%X", in.dwDataLen);
        ret = rcode::link::kNoMemory;
    }
    FreeCmdMsg(&in);
    return ret;
}

int CustomDoCmd(CPylonDev* link, uint32_t tag, const uint8_t* data, uint32_t length)
{
    if (!link) return rcode::link::kBadArgument;
    // The tag's request is built in a block the thread keeps: the blocks of
    // several megabytes a master card is written in are then neither
    // allocated nor cleared for every command. DoCmd is done with it once
    // the request is sent, so a tag handler running inside may use it again.
    constexpr size_t kKeptBlock = 16u << 20;
    thread_local std::vector<uint8_t> block;
    if (length > UINT32_MAX - 8) {
        link->PrintLog(2, "CustomDoCmd Error: Tag=0x%08X", tag);
        return rcode::link::kSerialFailed;
    }
    try {
        block.resize(8 + size_t(length));
        Put32(block.data(), tag);
        Put32(block.data() + 4, length);
        if (length) {
            if (data) std::memcpy(block.data() + 8, data, length);
            else std::memset(block.data() + 8, 0, length);
        }
    } catch (const std::bad_alloc&) {
        link->PrintLog(2, "CustomDoCmd Error: Tag=0x%08X", tag);
        return rcode::link::kSerialFailed;
    }
    const int r = DoCmd(REQ_CUSTOM, link, block.data(), uint32_t(block.size()), nullptr);
    if (block.capacity() > kKeptBlock) std::vector<uint8_t>().swap(block);
    return r;
}
