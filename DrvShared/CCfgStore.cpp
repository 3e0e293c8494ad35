/*
 * Writes a configuration page to a block file and reads such a file back into the driver parameter
 * record. Saving applies the page to the record first, then writes chip information, configuration
 * area, buffer map and one embedded file, and the block directory last. Loading parses the blocks
 * into local variables and changes the record only after the last check has passed. Both go
 * through the record's logger, which a save swaps for its own log file while it runs.
 */
#include "CCfgStore.h"

#include "CfgBlocks.h"
#include "DataPaneInfoList.h"
#include "DrvLog.h"
#include "common/CCfgFile.h"
#include "common/CFileLog.h"
#include "common/PathText.h"
#include "common/platform/AppDir.h"
#include "common/platform/MsgBoxHook.h"

#include <cstring>

namespace {
// Block numbers as stored in the file. Load finds blocks by them, so changing one makes files
// already saved unreadable.
enum : int { kChipInfo = 1, kConfig = 2, kBuffer = 3, kXml = 4, kDll = 5 };
}

// Only the file name of the path is used, so a folder stored in a configuration file has no
// effect: "x/chip.xml" becomes "<bin>/chip.xml".
CString CCfgStore::InBinDir(const CString& path) const
{
    CString name = GetFileNameFromPath(path);
    if (!IsBareFileName(name.str())) return CString();
    return m_binDir + "/" + name;
}

bool CCfgStore::Save(CCfgPage& page, const CString& path)
{
    if (!m_para || path.IsEmpty()) return false;
    CFileLog log;
    log.Create(path + ".log");
    // The log is a local object, so the record's own logger must be put back before returning; do
    // not add an early return between here and the end.
    CLogMsg* previous = m_para->logger;
    m_para->logger = &log;
    DrvLog(m_para, LOG_NORMAL, "<-------------This file is created automatically---------->");

    // Must come before the blocks are built, since they are filled from the record and not from
    // the page.
    bool ok = page.ApplyPage() == 1;
    if (ok) {
        CCfgFile file(kCfgFormatConfig);
        ok = file.Create(path, 6) == 0;
        if (ok) {
            const CString author = CfgAuthor(), date = CfgDateNow();
            CByteBuffer buf;
            BuildChipInfoBlock(*m_para, author, date, buf);
            DrvLog(m_para, LOG_NORMAL, "ChipName     : %s", m_para->chipName);
            DrvLog(m_para, LOG_NORMAL, "AdapterName  : %s", m_para->adapterName);
            DrvLog(m_para, LOG_NORMAL, "Author       : %s", author.GetString());
            DrvLog(m_para, LOG_NORMAL, "Created Date : %s", date.GetString());
            DrvLog(m_para, LOG_NORMAL, "PylonVersion : %s", m_para->programVersion);
            page.DumpPage();
            // The buffer map pointer is tested last in this chain, so a record without one fails
            // the save here instead of being dereferenced below.
            ok = file.AddBlock(kChipInfo, buf.Data(), buf.Unread()) == 0 &&
                 file.AddBlock(kConfig, m_para->config, sizeof m_para->config) == 0 && m_para->dataPaneInfo;
            if (ok) {
                buf.Clear();
                BuildBufferBlock(*m_para->dataPaneInfo, buf);
                ok = file.AddBlock(kBuffer, buf.Data(), buf.Unread()) == 0;
            }
            // Either the XML description or the driver library is embedded, not both; a non-empty
            // xmlPath decides.
            if (ok)
                ok = m_para->xmlPath[0] ? file.AddBlockFromFile(kXml, m_para->xmlPath) == 0
                                        : file.AddBlockFromFile(kDll, m_para->driverPath) == 0;
            ok = ok && file.WriteDirectory() == 0;
        }
    }
    const char* outcome = ok ? "Save Config file successfully" : "Save Config file failed";
    ShowMessageBox(outcome, "", ok ? MB_OK | MB_ICONINFORMATION : MB_OK | MB_ICONERROR);
    DrvLog(m_para, LOG_NORMAL, "%s", outcome);
    DrvLog(m_para, LOG_NORMAL, "<------------------------- End --------------------------->");
    m_para->logger = previous;
    log.ShowInNotepad(m_viewer);
    return ok;
}

bool CCfgStore::Load(const CString& path)
{
    if (!m_para) return false;
    DrvLog(m_para, LOG_NORMAL, "<==================Loading Config File===================>");
    DrvLog(m_para, LOG_NORMAL, "Config File :%s", path.GetString());
    CCfgFile file(kCfgFormatConfig);
    CfgChipInfo info;
    // The parsed data is held in locals until the end, so a bad block leaves the record's fields
    // as they were.
    uint8_t config[1024];
    DataPaneInfoList list;
    CString xmlTarget;
    bool ok = false;
    // Runs once; each break leads to the common end, where the file is closed and the list freed.
    do {
        if (file.Load(path) != 0) {
            DrvLog(m_para, LOG_ERROR, "Open Config File Failed: %s", path.GetString());
            break;
        }
        CfgEntry entry;
        CByteBuffer buf;
        if (file.FindBlock(kChipInfo, &entry) != 0) {
            DrvLog(m_para, LOG_ERROR, "Can't Find ChipInfo Failed");
            break;
        }
        if (file.ReadBlock(&entry, buf) != 0 || !ParseChipInfoBlock(buf, info)) {
            DrvLog(m_para, LOG_ERROR, "Read ChipInfo Failed");
            break;
        }
        DrvLog(m_para, LOG_NORMAL, "ChipName     : %s", info.chipName.GetString());
        DrvLog(m_para, LOG_NORMAL, "AdapterName  : %s", info.adapterName.GetString());
        DrvLog(m_para, LOG_NORMAL, "Author       : %s", info.author.GetString());
        DrvLog(m_para, LOG_NORMAL, "Created Date : %s", info.date.GetString());
        DrvLog(m_para, LOG_NORMAL, "PylonVersion : %s", info.version.GetString());
        if (file.FindBlock(kConfig, &entry) != 0) {
            DrvLog(m_para, LOG_ERROR, "Can't Find Config Failed");
            break;
        }
        // The block must be exactly 1024 bytes; a shorter or longer one is refused, not padded or
        // cut.
        if (entry.length != sizeof config || file.ReadBlock(&entry, buf) != 0 || !buf.ReadBytes(config, sizeof config)) {
            DrvLog(m_para, LOG_ERROR, "Read Config Failed");
            break;
        }
        if (file.FindBlock(kBuffer, &entry) != 0) {
            DrvLog(m_para, LOG_ERROR, "Can't Find Config Failed");
            break;
        }
        if (file.ReadBlock(&entry, buf) != 0 || !ParseBufferBlock(buf, list)) {
            DrvLog(m_para, LOG_ERROR, "Read Buffer Failed");
            break;
        }
        // This block is optional. Without it xmlTarget stays empty, which clears the record's
        // xmlPath and marks the chip as one with a driver library. Extraction comes last because
        // it writes to disk, so a file with a bad earlier block leaves nothing in the bin folder.
        if (file.FindBlock(kXml, &entry) == 0) {
            xmlTarget = InBinDir(info.xmlPath);
            if (xmlTarget.IsEmpty()) {
                DrvLog(m_para, LOG_ERROR, "Invalid XML File Name: %s", info.xmlPath.GetString());
                break;
            }
            if (file.ExtractBlock(&entry, xmlTarget) != 0) {
                DrvLog(m_para, LOG_ERROR, "Extract XML File Failed: %s", xmlTarget.GetString());
                break;
            }
        }
        ok = true;
    } while (false);
    file.Close();

    if (ok) {
        m_para->algorithm = info.algorithm;
        // The 64-bit size is split into two halves: 0x100000200 gives 0x200 low and 1 high.
        m_para->userBufferSizeLo = uint32_t(info.userBufferSize);
        m_para->userBufferSizeHi = uint32_t(info.userBufferSize >> 32);
        SetField(m_para->chipName, info.chipName);
        SetField(m_para->adapterName, info.adapterName);
        SetField(m_para->driverPath, info.driverPath.IsEmpty() ? CString() : InBinDir(info.driverPath));
        SetField(m_para->xmlPath, xmlTarget);
        SetField(m_para->helpTopic, info.helpTopic);
        SetField(m_para->helpFile, info.helpFile.IsEmpty() ? CString() : InBinDir(info.helpFile));
        std::memcpy(m_para->config, config, sizeof config);
        if (m_para->dataPaneInfo) {
            // The old entries are freed before the swap hands the parsed ones to the record.
            FreeDataPaneList(*m_para->dataPaneInfo);
            m_para->dataPaneInfo->swap(list);
        }
    }
    // Frees the parsed entries if the load failed or the record has no map to take them; after a
    // swap, list holds only what the record's freed list left.
    FreeDataPaneList(list);
    DrvLog(m_para, LOG_NORMAL, ok ? "Load Config File Successfully" : "Load Config File Failed");
    DrvLog(m_para, LOG_NORMAL, "<==================        End        ===================>");
    return ok;
}
