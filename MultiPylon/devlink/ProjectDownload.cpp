/*
 * Sends the parts of a project to one site. The usual path is to check the link, gather the data
 * in a buffer, pass it to DoCmd and turn a nonzero answer into a logged failure. A part the
 * project does not have counts as success and sends nothing. Apart from the commands, the chip
 * data step resets the link's m_dwSNMode, and the option step updates the site's active sockets
 * and its panel. IsProjectDownloadNeeded decides by comparing checksum texts.
 */
#include "ProjectDownload.h"
#include "CDlgSiteBase.h"
#include "CPylonDev.h"
#include "project/CProjInfo.h"
#include "common/CSerial.h"
#include "CmdExchange.h"
#include "common/LogFolders.h"
#include "common/platform/MappedFile.h"
#include "SITEINFO.h"
#include "common/ReturnCodes.h"

#include <cstdarg>
#include <cstdio>
#include <memory>

namespace {
// The failure text on the link's log at level 2 and in the site's log at
// level 1; always -38 for the caller's convenience.
int Fail(CPylonDev* link, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// The link is used without a check, so callers test it first. Text beyond 2047 characters is cut.
int Fail(CPylonDev* link, const char* fmt, ...)
{
    char text[2048];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    link->PrintLog(LOG_ERROR, "%s", text);
    PrintSiteLog(LOG_WARNING, link->SiteAlias(), "%s", text);
    return rcode::download::kFailed;
}

int Send(CPylonDev* link, uint32_t cmd, const CSerial& param)
{
    return DoCmd(cmd, link, param.GetData(), param.GetLength(), nullptr);
}

} // namespace

// The 0 for an unknown kind is read by DownloadDeviceFile as nothing to send.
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

// Hands back DoCmd's own code, without the failure text and the -38 that the downloads give.
int SendCmd31(CPylonDev* link)
{
    const uint8_t zero[12] = {};
    return DoCmd(CMD_31, link, zero, sizeof zero, nullptr);
}

int DownloadDeviceFile(int kind, CPylonDev* link, CProjInfo& project, const CString& displayName)
{
    if (!link) return rcode::download::kFailed;
    const uint32_t cmd = DeviceFileCommand(kind);
    const CString path = project.m_chipFiles.GetFile(kind);
    // An unknown kind or a missing file is a success, so a caller can run through the kinds
    // without asking which ones the project has.
    if (cmd == 0 || path.IsEmpty()) return rcode::kOk;
    const CString alias = link->SiteAlias();
    // The file is sent from the project's shared read-only mapping: sites
    // downloading together read it once, and no site copies it.
    MappedFile::Status status = MappedFile::MAP_OK;
    int cause = 0;
    // The shared pointer keeps the mapping alive until DoCmd has returned, as the command reads
    // straight from it.
    std::shared_ptr<const MappedFile> file = project.m_chipFiles.MapFile(path, &status, &cause);
    if (!file) {
        if (status == MappedFile::MAP_OPEN_FAILED) {
            Fail(link, "[Site:%s]Download %s Error[%d]: Open File:%s", alias.GetString(), displayName.GetString(),
                 cause, path.GetString());
            // The -38 from Fail is dropped here and below, so the caller can tell the file errors
            // from a failed command.
            return rcode::download::kFileOpenFailed;
        }
        if (status == MappedFile::MAP_NO_MEMORY) {
            Fail(link, "[Site:%s]Download %s Error: Memory Alloc", alias.GetString(), displayName.GetString());
            return rcode::download::kNoMemory;
        }
        Fail(link, "[Site:%s]Download %s Error: Read File", alias.GetString(), displayName.GetString());
        return rcode::download::kFileReadShort;
    }
    const int r = DoCmd(cmd, link, file->Data(), file->Size(), nullptr);
    if (r != 0)
        return Fail(link, "[Site:%s]Download %s Error: Command Execute, Errcode=%d", alias.GetString(),
                    displayName.GetString(), r);
    return rcode::kOk;
}

int DownloadChipData(CPylonDev* link, CProjInfo& project)
{
    if (!link) return rcode::download::kFailed;
    // Reset before the data is sent, so the mode is 0 even when the download then fails.
    link->m_dwSNMode = 0;
    CSerial param;
    int r;
    try {
        project.m_chipData.Serial(param);
        r = Send(link, CMD_DOWNLOAD_CHIPDATA, param);
    } catch (const CQJException&) {
        r = rcode::link::kSerialFailed;
    }
    if (r != 0)
        return Fail(link, "[Site:%s]Download ChipData Error: Command Execute, ErrCode=%d", link->SiteAlias().GetString(), r);
    return rcode::kOk;
}

int DownloadALV(CProjInfo& project, CPylonDev* link)
{
    if (!link) return rcode::download::kFailed;
    CSerial param;
    if (project.m_dataBuffer.SerialALVBuff(param, project.m_chipData.m_chip.sectorSize) != 0)
        return Fail(link, "[Site:%s]Download ALV Error: Get ALV Error", link->SiteAlias().GetString());
    // An empty map is a success and no command goes out.
    if (param.GetLength() == 0) return rcode::kOk;
    const int r = Send(link, CMD_DOWNLOAD_ALV, param);
    if (r != 0)
        return Fail(link, "[Site:%s]Download ALV Error: Command Execute, ErrCode=%d", link->SiteAlias().GetString(), r);
    return rcode::kOk;
}

int DownloadChipConfig(CPylonDev* link, CProjInfo& project)
{
    if (!link) return rcode::download::kFailed;
    // The full 1024 bytes are sent whatever the project's buffer delivers. The zero fill gives the
    // bytes it leaves alone a fixed value.
    uint8_t block[kChipConfigSize] = {};
    project.m_spcBuff.Read(0, block, sizeof block);
    const int r = DoCmd(CMD_DOWNLOAD_CONFIG, link, block, sizeof block, nullptr);
    if (r != 0)
        return Fail(link, "[Site:%s]Download Config Data Error: Command Execute, ErrCode=%d",
                    link->SiteAlias().GetString(), r);
    return rcode::kOk;
}

int DownloadChipOption(CPylonDev* link, CProjInfo& project)
{
    return DownloadChipOption(link, project, project.m_options.m_adapterEnMask);
}

int DownloadChipOption(CPylonDev* link, CProjInfo& project, uint32_t mask)
{
    if (!link) return rcode::download::kFailed;
    const CString alias = link->SiteAlias();
    CSerial param;
    int written = 0;
    try {
        // Only 1 means the options were written. An exception is turned into 0, so both kinds of
        // failure end in the same message.
        written = project.m_options.Serial(param, mask);
    } catch (const CQJException&) {
        written = 0;
    }
    if (written != 1) return Fail(link, "[Site:%s]Download ChipOption Error: Get Option", alias.GetString());
    const int r = Send(link, CMD_DOWNLOAD_OPTION, param);
    if (r != 0) return Fail(link, "[Site:%s]Download ChipOption Error: Command Execute, ErrCode=%d", alias.GetString(), r);
    // Done only after the programmer took the options, so a failed download leaves the old active
    // sockets in place. A link without a site record still succeeds.
    if (SITEINFO* site = link->GetSite()) {
        // Every socket is set, not just the chosen ones: mask 0x05 makes sockets 0 and 2 active
        // and the other six inactive.
        for (int i = 0; i < kMaxSiteSockets; ++i) site->SetSktActive(i, (mask >> i) & 1 ? 1 : 0);
        if (CDlgSiteBase* panel = site->pDlg.load()) panel->PostAdpEnable(mask);
    }
    return rcode::kOk;
}

// Voltage and time go down as two commands with the same number. If sending the voltage fails, the
// time record is still sent and the failure is returned at the end. A record that cannot be
// serialized ends the function at once.
int DownloadDriverParam(CPylonDev* link, CProjInfo& project)
{
    if (!link) return rcode::download::kFailed;
    const CString alias = link->SiteAlias();
    int result = rcode::kOk;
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
        // The buffer may still hold the voltage record, which must not go out again with the time
        // record.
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
    if (!link) return rcode::download::kFailed;
    const CString alias = link->SiteAlias();
    CMDRESULT reply{};
    const int r = DoCmd(CMD_QUERY_SOCKET, link, nullptr, 0, &reply);
    // Frees the reply's contents on every way out below, including a failed command. The reply
    // itself lives on the stack.
    std::unique_ptr<CMDRESULT, void (*)(CMDRESULT*)> freeReply(&reply, FreeCmdResult);
    if (r != 0) return Fail(link, "[Site:%s]QuerySocket Error: Command Execute, ErrCode=%d", alias.GetString(), r);
    // The size must match exactly, because the copy below takes that many bytes from the reply
    // without looking at its length.
    if (reply.dwDataLen != kQuerySocketReplySize || !reply.pData)
        return Fail(link, "[Site:%s]QuerySocket: Return size failed, SizeReturn=%d, SizeNeed=%d", alias.GetString(),
                    int(reply.dwDataLen), int(kQuerySocketReplySize));
    try {
        out.SerialInBuff(kQuerySocketReplySize, reply.pData);
    } catch (const CQJException&) {
        // This failure gives -38 without a log entry.
        return rcode::download::kFailed;
    }
    return rcode::kOk;
}

CString GetProjectChecksumText(const CProjInfo& project)
{
    const unsigned long long sum = project.m_options.m_checksum;
    CString text;
    // 0x1234 becomes "0x00001234", while 0x100000000 needs the long form "0x0000000100000000".
    if (sum > 0xFFFFFFFFull) text.Format("0x%016llX", sum);
    else text.Format("0x%08llX", sum);
    // The extension is part of the text that IsProjectDownloadNeeded compares, so a change in it
    // alone makes a site need the project again.
    project.m_checksumExt.AppendShowText(text);
    return text;
}

int IsProjectDownloadNeeded(CProjInfo& project, CPylonDev* link)
{
    // A 0 here means that no download can be started now, not that the site holds the current
    // project.
    if (project.m_strProjFilePath.IsEmpty() || !link || link->IsConnected() != 1) return 0;
    SITEINFO* site = link->GetSite();
    if (!site) return 0;
    // A site reset to defaults has an empty checksum text. The project's text starts with "0x", so
    // the two differ and a download is needed.
    if (GetProjectChecksumText(project).CompareNoCase(site->strProjChecksum.GetString()) == 0) return 0;
    if (CDlgSiteBase* panel = site->pDlg.load()) {
        // The panel's operation is switched off before the answer 1 is given, and this function
        // does not switch it on again.
        panel->EnableOperation(0);
        panel->Print(0, "Downloading Project...");
    }
    return 1;
}
