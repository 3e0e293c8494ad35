/*
 * Copies a firmware file to a connected programmer in three stages: its name, its content in
 * blocks, and an end command. DownloadFirmware reads and sends one block at a time, so the file is
 * never held in memory as a whole. The first command that fails ends the transfer, and the file
 * closes itself on every return.
 */
#include "FirmwareDownload.h"
#include "common/ReturnCodes.h"
#include "CDlgSiteBase.h"
#include "CPylonDev.h"
#include "CmdExchange.h"
#include "LinkLog.h"
#include "SITEINFO.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

CString FirmwareFileName(const CString& path)
{
    const std::string text = path.GetString();
    const size_t at = text.find_last_of("/\\");
    return CString(at == std::string::npos ? text : text.substr(at + 1));
}

int DownloadFirmware(CPylonDev* link, const CString& path)
{
    if (!link || !link->IsConnected()) {
        if (link) link->PrintLog(LOG_ERROR, "Down load firmware failed, connect it first");
        return rcode::maint::kNotConnected;
    }
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.GetString(), "rb"), &std::fclose);
    if (!file) {
        link->PrintLog(LOG_ERROR, "File %s no exist", path.GetString());
        return rcode::maint::kNoFile;
    }
    std::fseek(file.get(), 0, SEEK_END);
    const long size = std::ftell(file.get());
    std::fseek(file.get(), 0, SEEK_SET);
    // Used only for the progress display; a size that cannot be determined becomes 0.
    const uint32_t total = size > 0 ? uint32_t(size) : 0;

    const CString name = FirmwareFileName(path);
    // The + 1 sends the terminating zero too: "fw.bin" goes down as 7 bytes.
    int ret = DoCmd(CMD_FIRMWARE_BEGIN, link, reinterpret_cast<const uint8_t*>(name.GetString()),
                    uint32_t(name.GetLength()) + 1, nullptr);
    if (ret != 0) return ret;

    std::vector<uint8_t> block(kFirmwareBlockSize);
    uint32_t position = 0;
    for (;;) {
        // The last block may be short: 70000 bytes go as 32768, 32768 and 4464.
        const size_t n = std::fread(block.data(), 1, block.size(), file.get());
        if (n == 0) break;
        ret = DoCmd(CMD_FIRMWARE_BLOCK, link, block.data(), uint32_t(n), nullptr);
        if (ret != 0) return ret;
        position += uint32_t(n);
        // Site and panel are looked up again after each block, and either may be null; the
        // progress is then not shown.
        SITEINFO* site = link->GetSite();
        if (CDlgSiteBase* panel = site ? site->pDlg.load() : nullptr) panel->SetProgress(position, total);
    }
    return DoCmd(CMD_FIRMWARE_END, link, nullptr, 0, nullptr);
}
