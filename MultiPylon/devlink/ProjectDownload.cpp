#include "ProjectDownload.h"
#include "CDlgSiteBase.h"
#include "CPylonDev.h"
#include "project/CProjInfo.h"
#include "common/CSerial.h"
#include "CmdExchange.h"
#include "common/LogFolders.h"
#include "SITEINFO.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {
// The failure text on the link's log at level 2 and in the site's log at
// level 1; always -38 for the caller's convenience.
int Fail(CPylonDev* link, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int Fail(CPylonDev* link, const char* fmt, ...)
{
    char text[2048];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    link->PrintLog(LOG_ERROR, "%s", text);
    PrintSiteLog(LOG_WARNING, link->SiteAlias(), "%s", text);
    return -38;
}

int Send(CPylonDev* link, uint32_t cmd, const CSerial& param)
{
    return DoCmd(cmd, link, param.GetData(), param.GetLength(), nullptr);
}

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
} // namespace

uint32_t DeviceFileCommand(int kind)
{
    switch (kind) {
    case DEVFILE_APP: return CMD_DOWNLOAD_APP;
    case DEVFILE_FPGA: return CMD_DOWNLOAD_FPGA;
    case DEVFILE_FPGA_GANG8: return CMD_DOWNLOAD_FPGA_GANG8;
    case DEVFILE_DRIVER: return CMD_DOWNLOAD_DRIVER;
    default: return 0;
    }
}

int SendCmd31(CPylonDev* link)
{
    const uint8_t zero[12] = {};
    return DoCmd(CMD_31, link, zero, sizeof zero, nullptr);
}

int DownloadDeviceFile(int kind, CPylonDev* link, CProjInfo& project, const CString& displayName)
{
    if (!link) return -38;
    const uint32_t cmd = DeviceFileCommand(kind);
    const CString path = project.m_chipFiles.GetFile(kind);
    if (cmd == 0 || path.IsEmpty()) return 0;
    const CString alias = link->SiteAlias();
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.GetString(), "rb"));
    if (!file) {
        const int cause = errno;
        Fail(link, "[Site:%s]Download %s Error[%d]: Open File:%s", alias.GetString(), displayName.GetString(), cause,
             path.GetString());
        return -29;
    }
    long length = -1;
    if (std::fseek(file.get(), 0, SEEK_END) == 0) length = std::ftell(file.get());
    std::rewind(file.get());
    if (length < 0 || uint64_t(length) > 0xFFFFFFFFull) {
        Fail(link, "[Site:%s]Download %s Error: Read File", alias.GetString(), displayName.GetString());
        return -30;
    }
    std::unique_ptr<uint8_t, FreeDeleter> bytes(static_cast<uint8_t*>(std::malloc(size_t(length) ? size_t(length) : 1)));
    if (!bytes) {
        Fail(link, "[Site:%s]Download %s Error: Memory Alloc", alias.GetString(), displayName.GetString());
        return -21;
    }
    if (std::fread(bytes.get(), 1, size_t(length), file.get()) != size_t(length)) {
        Fail(link, "[Site:%s]Download %s Error: Read File", alias.GetString(), displayName.GetString());
        return -30;
    }
    const int r = DoCmd(cmd, link, bytes.get(), uint32_t(length), nullptr);
    if (r != 0)
        return Fail(link, "[Site:%s]Download %s Error: Command Execute, Errcode=%d", alias.GetString(),
                    displayName.GetString(), r);
    return 0;
}

int DownloadChipData(CPylonDev* link, CProjInfo& project)
{
    if (!link) return -38;
    link->m_dwSNMode = 0;
    CSerial param;
    int r;
    try {
        project.m_chipData.Serial(param);
        r = Send(link, CMD_DOWNLOAD_CHIPDATA, param);
    } catch (const CQJException&) {
        r = -15;
    }
    if (r != 0)
        return Fail(link, "[Site:%s]Download ChipData Error: Command Execute, ErrCode=%d", link->SiteAlias().GetString(), r);
    return 0;
}

int DownloadALV(CProjInfo& project, CPylonDev* link)
{
    if (!link) return -38;
    CSerial param;
    if (project.m_dataBuffer.SerialALVBuff(param, project.m_chipData.m_chip.sectorSize) != 0)
        return Fail(link, "[Site:%s]Download ALV Error: Get ALV Error", link->SiteAlias().GetString());
    if (param.GetLength() == 0) return 0;
    const int r = Send(link, CMD_DOWNLOAD_ALV, param);
    if (r != 0)
        return Fail(link, "[Site:%s]Download ALV Error: Command Execute, ErrCode=%d", link->SiteAlias().GetString(), r);
    return 0;
}

int DownloadChipConfig(CPylonDev* link, CProjInfo& project)
{
    if (!link) return -38;
    uint8_t block[kChipConfigSize] = {};
    project.m_spcBuff.Read(0, block, sizeof block);
    const int r = DoCmd(CMD_DOWNLOAD_CONFIG, link, block, sizeof block, nullptr);
    if (r != 0)
        return Fail(link, "[Site:%s]Download Config Data Error: Command Execute, ErrCode=%d",
                    link->SiteAlias().GetString(), r);
    return 0;
}

int DownloadChipOption(CPylonDev* link, CProjInfo& project)
{
    return DownloadChipOption(link, project, project.m_options.m_adapterEnMask);
}

int DownloadChipOption(CPylonDev* link, CProjInfo& project, uint32_t mask)
{
    if (!link) return -38;
    const CString alias = link->SiteAlias();
    CSerial param;
    int written = 0;
    try {
        written = project.m_options.Serial(param, mask);
    } catch (const CQJException&) {
        written = 0;
    }
    if (written != 1) return Fail(link, "[Site:%s]Download ChipOption Error: Get Option", alias.GetString());
    const int r = Send(link, CMD_DOWNLOAD_OPTION, param);
    if (r != 0) return Fail(link, "[Site:%s]Download ChipOption Error: Command Execute, ErrCode=%d", alias.GetString(), r);
    if (SITEINFO* site = link->GetSite()) {
        for (int i = 0; i < kMaxSiteSockets; ++i) site->sktActive[i] = (mask >> i) & 1 ? 1 : 0;
        if (site->pDlg) site->pDlg->PostAdpEnable(mask);
    }
    return 0;
}

int DownloadDriverParam(CPylonDev* link, CProjInfo& project)
{
    if (!link) return -38;
    const CString alias = link->SiteAlias();
    int result = 0;
    CSerial param;
    if (project.m_drvVoltage.m_present) {
        int written = 0;
        try {
            written = project.m_drvVoltage.Serial(param);
        } catch (const CQJException&) {
            written = 0;
        }
        if (written != 1)
            return Fail(link, "[Site:%s]Download Driver Voltage Config Data Error: Get Config Data", alias.GetString());
        const int r = Send(link, CMD_DOWNLOAD_DRVPARAM, param);
        if (r != 0)
            result = Fail(link, "[Site:%s]Download Driver Voltage Config Data Error: Command Execute, ErrCode=%d",
                          alias.GetString(), r);
    }
    if (project.m_drvTime.m_present) {
        param.Clear();
        int written = 0;
        try {
            written = project.m_drvTime.Serial(param);
        } catch (const CQJException&) {
            written = 0;
        }
        if (written != 1)
            return Fail(link, "[Site:%s]Download Driver Time Config Data Error: Get Config Data", alias.GetString());
        const int r = Send(link, CMD_DOWNLOAD_DRVPARAM, param);
        if (r != 0)
            result = Fail(link, "[Site:%s]Download Driver Time Config Data Error: Command Execute, ErrCode=%d",
                          alias.GetString(), r);
    }
    return result;
}

int QuerySocket(CPylonDev* link, CSerial& out)
{
    if (!link) return -38;
    const CString alias = link->SiteAlias();
    CMDRESULT reply{};
    const int r = DoCmd(CMD_QUERY_SOCKET, link, nullptr, 0, &reply);
    std::unique_ptr<CMDRESULT, void (*)(CMDRESULT*)> freeReply(&reply, FreeCmdResult);
    if (r != 0) return Fail(link, "[Site:%s]QuerySocket Error: Command Execute, ErrCode=%d", alias.GetString(), r);
    if (reply.dwDataLen != kQuerySocketReplySize || !reply.pData)
        return Fail(link, "[Site:%s]QuerySocket: Return size failed, SizeReturn=%d, SizeNeed=%d", alias.GetString(),
                    int(reply.dwDataLen), int(kQuerySocketReplySize));
    try {
        out.SerialInBuff(kQuerySocketReplySize, reply.pData);
    } catch (const CQJException&) {
        return -38;
    }
    return 0;
}

CString GetProjectChecksumText(const CProjInfo& project)
{
    const unsigned long long sum = project.m_options.m_checksum;
    CString text;
    if (sum > 0xFFFFFFFFull) text.Format("0x%016llX", sum);
    else text.Format("0x%08llX", sum);
    project.m_checksumExt.AppendShowText(text);
    return text;
}

int IsProjectDownloadNeeded(CProjInfo& project, CPylonDev* link)
{
    if (project.m_strProjFilePath.IsEmpty() || !link || link->IsConnected() != 1) return 0;
    SITEINFO* site = link->GetSite();
    if (!site) return 0;
    if (GetProjectChecksumText(project).CompareNoCase(site->strProjChecksum.GetString()) == 0) return 0;
    if (site->pDlg) {
        site->pDlg->EnableOperation(0);
        site->pDlg->Print(0, "Downloading Project...");
    }
    return 1;
}
