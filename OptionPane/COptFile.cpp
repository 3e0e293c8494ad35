/*
 * Saves the chip options to a block file and loads them back. Save writes chip information,
 * options, voltages, times and the checksum file as separate blocks, then the directory, and keeps
 * a readable log beside the file. Load reads the first four into locals, checks the chip against
 * the database, and changes the model and the parameter record only once everything has been
 * accepted. Both methods work on the same m_model and m_para, and the block numbers and word order
 * must stay the same in both.
 */
#include "COptFile.h"

#include "COptFileBlocks.h"
#include "common/CCfgFile.h"
#include "common/CFileLog.h"
#include "common/CLogMsg.h"
#include "common/platform/MsgBoxHook.h"
#include "common/platform/TimeUtil.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// Block types as stored in the file. Changing a number makes files saved earlier unreadable.
enum : int { kChipInfo = 1, kOption = 2, kVoltage = 3, kTime = 4, kChecksumDll = 5 };

const char* OnOff(bool on) { return on ? "Enabled" : "Disabled"; }

// Copies into a fixed char array and takes its size from the type. Longer text is cut to N - 1
// bytes and still terminated.
template <size_t N> void SetText(char (&field)[N], const CString& text)
{
    std::snprintf(field, N, "%s", text.GetString());
}

// Local time to the minute: 2 March, 9:05 in 2024 gives "20240302:0905".
CString DateNow()
{
    SYSTEMTIME st;
    GetLocalTime(&st);
    CString s;
    s.Format("%04d%02d%02d:%02d%02d", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute);
    return s;
}

// The author is the machine's host name, or empty if that cannot be read. The zeroed 129th byte
// keeps a name of the full 128 bytes terminated.
CString Author()
{
    char name[129] = {};
    if (gethostname(name, 128) != 0) return CString();
    return CString(name);
}

} // namespace

// Returns true only if the blocks and the directory were all written. The outcome is shown in a
// box and the log is opened in either case.
bool COptFile::Save(const CString& path)
{
    CCfgFile file(kCfgFormatOption);
    CFileLog log;
    bool ok = file.Create(path, 6) == 0;
    if (ok) {
        log.Create(path + ".log");
        log.PrintLog(LOG_NORMAL, "<-------------This file is created automatically---------->");
        OptChipInfoBlock info;
        info.chipWord = m_model.chip.chipWord;
        // Without a parameter record the texts are left empty here; the save then fails at the
        // checksum block, which needs the record's path.
        info.chipName = m_para ? m_para->chipName : "";
        info.adapterName = m_para ? m_para->adapterName : "";
        info.checksumText = m_model.checksumText;
        info.mask = m_model.chip.operationMask;
        info.checksumPath = m_para ? m_para->checksumPath : "";
        info.author = Author();
        info.date = DateNow();
        info.version = m_para && m_para->programVersion ? m_para->programVersion : "";
        log.PrintLog(LOG_NORMAL, "ChipName        : %s", info.chipName.GetString());
        log.PrintLog(LOG_NORMAL, "AdapterName     : %s", info.adapterName.GetString());
        log.PrintLog(LOG_NORMAL, "Author          : %s", info.author.GetString());
        log.PrintLog(LOG_NORMAL, "Created Date    : %s", info.date.GetString());
        log.PrintLog(LOG_NORMAL, "Pylon Version   : %s", info.version.GetString());
        CByteBuffer buf;
        BuildOptChipInfo(info, buf);
        ok = file.AddBlock(kChipInfo, buf.Data(), buf.Unread()) == 0;

        const COptionModel& m = m_model;
        log.PrintLog(LOG_NORMAL, "Check ID        : %s", OnOff(m.checkId));
        log.PrintLog(LOG_NORMAL, "Pin Check       : %s", OnOff(m.flags & COptionModel::kPinCheck));
        log.PrintLog(LOG_NORMAL, "Master Copy     : %s", OnOff(m.flags & COptionModel::kMasterCopy));
        log.PrintLog(LOG_NORMAL, "Insertion Check : %s", OnOff(m.flags & COptionModel::kInsertion));
        log.PrintLog(LOG_NORMAL, "Auto-Sensing    : %s", OnOff(m.flags & COptionModel::kAutoSensing));
        log.PrintLog(LOG_NORMAL, "Start Address   : 0x%llX", (unsigned long long)m.start);
        log.PrintLog(LOG_NORMAL, "End Address     : 0x%llX", (unsigned long long)m.end);
        log.PrintLog(LOG_NORMAL, "CheckSum Type   : %s", m.checksumText.GetString());
        m.DumpFlows(&log);
        OptOptionBlock opt;
        opt.checkId = m.checkId;
        opt.flags = m.flags;
        opt.start = m.start;
        opt.end = m.end;
        opt.checksumIndex = m.checksumIndex;
        // The buffer is shared by the blocks, so it is emptied before each one; otherwise the
        // previous block's bytes would be stored again.
        buf.Clear();
        BuildOptOption(opt, m.operations, buf);
        // After a failure no further block is added, but the log goes on and still lists all the
        // settings.
        ok = ok && file.AddBlock(kOption, buf.Data(), buf.Unread()) == 0;

        m.DumpVoltages(&log);
        buf.Clear();
        // Plain words without a count, row by row; Load relies on this order and on exactly 30
        // words, 10 rows of 3.
        for (const auto& v : m.voltages)
            for (uint32_t w : v) buf.AppendU32(w);
        ok = ok && file.AddBlock(kVoltage, buf.Data(), buf.Unread()) == 0;
        m.DumpTimes(&log);
        buf.Clear();
        // Stored like the voltages, with 11 rows of 3, so 33 words.
        for (const auto& t : m.times)
            for (uint32_t w : t) buf.AppendU32(w);
        ok = ok && file.AddBlock(kTime, buf.Data(), buf.Unread()) == 0;
        ok = ok && m_para && file.AddBlockFromFile(kChecksumDll, m_para->checksumPath) == 0;
        // Comes last, since it can only describe blocks already added, and is skipped if one of
        // them failed.
        ok = ok && file.WriteDirectory() == 0;
    }
    const char* outcome = ok ? "Save Option file successfully" : "Save Option file failed";
    ShowMessageBox(outcome, "", ok ? MB_OK | MB_ICONINFORMATION : MB_OK | MB_ICONERROR);
    log.PrintLog(LOG_NORMAL, "%s", outcome);
    log.PrintLog(LOG_NORMAL, "<------------------------- End --------------------------->");
    log.ShowInNotepad(m_viewer);
    return ok;
}

// Returns false and leaves m_model and m_para unchanged if any step fails. The reason goes to the
// logger, if there is one, and a box reports the failure; success shows no box.
bool COptFile::Load(const CString& path)
{
    CLogMsg* lg = m_para ? m_para->logger : nullptr;
    auto log = [lg](int level, const char* text) {
        // The text goes through "%s", so a percent sign in it is not read as a format.
        if (lg) lg->PrintLog(level, "%s", text);
    };
    auto logf = [lg](int level, const char* fmt, const char* a, const char* b = "") {
        if (lg) lg->PrintLog(level, fmt, a, b);
    };
    log(LOG_NORMAL, "<==================Loading Option File===================>");
    logf(LOG_NORMAL, "Option File :%s", path.GetString());
    CCfgFile file(kCfgFormatOption);
    OptChipInfoBlock info;
    OptOptionBlock opt;
    ChipInfoRecord chip{};
    uint32_t volts[10][3], times[11][3];
    bool ok = false;
    // Runs once; a break at any failed step jumps to the Close below with ok still false.
    do {
        if (!m_para) break;
        if (file.Load(path) != 0) {
            logf(LOG_ERROR, "Open Option File Failed: %s", path.GetString());
            break;
        }
        CfgEntry e;
        CByteBuffer b;
        if (file.FindBlock(kChipInfo, &e) != 0) {
            log(LOG_ERROR, "Can't Find ChipInfo Failed");
            break;
        }
        if (file.ReadBlock(&e, b) != 0 || !ParseOptChipInfo(b, info)) {
            log(LOG_ERROR, "UnserialChipInfo Failed: Catch and exception");
            break;
        }
        logf(LOG_NORMAL, "ChipName        : %s", info.chipName.GetString());
        logf(LOG_NORMAL, "AdapterName     : %s", info.adapterName.GetString());
        logf(LOG_NORMAL, "Author          : %s", info.author.GetString());
        logf(LOG_NORMAL, "Created Date    : %s", info.date.GetString());
        logf(LOG_NORMAL, "Pylon Version   : %s", info.version.GetString());
        // The database is asked about the file's chip through a copy of the
        // record, so a refused file leaves the record as it was.
        OptDlgPara probe = *m_para;
        // The lookup must see the names from the file, not those of the chip currently selected.
        SetText(probe.chipName, info.chipName);
        SetText(probe.adapterName, info.adapterName);
        SetText(probe.checksumPath, info.checksumPath);
        // A record without a lookup function counts as a failed lookup, because the mask could not
        // be compared.
        if (!probe.chipInfo || probe.chipInfo(&probe, &chip) != 0) {
            log(LOG_ERROR, "Get Chip Information From Database Failed");
            break;
        }
        // The operation list is rebuilt from this mask, so a file made under a different one could
        // not be matched to the operations the database now gives the chip.
        if (chip.operationMask != info.mask) {
            log(LOG_ERROR, "The Option Mask in DataBase is not match with the one in Option File");
            logf(LOG_ERROR, "Please synchronize the local Pylon version(%s) with the remote one(%s)",
                 m_para->programVersion ? m_para->programVersion : "", info.version.GetString());
            break;
        }
        if (file.FindBlock(kOption, &e) != 0) {
            log(LOG_ERROR, "Can't Find Option Failed");
            break;
        }
        if (file.ReadBlock(&e, b) != 0 || !ParseOptOption(b, opt)) {
            log(LOG_ERROR, "UnserialOption Failed: Catch and exception");
            break;
        }
        // A break inside the for leaves only that loop, not the outer do, so this flag carries the
        // failure out to ok.
        bool blocks = true;
        for (int type : {kVoltage, kTime}) {
            if (file.FindBlock(type, &e) != 0) {
                log(LOG_ERROR, "Can't Find Option Failed");
                blocks = false;
                break;
            }
            // Treats the table as one flat run of words: index 4 of the voltages is row 1, column
            // 1. The counts are 10 x 3 and 11 x 3, and must follow the array sizes.
            uint32_t* words = type == kVoltage ? &volts[0][0] : &times[0][0];
            const int count = type == kVoltage ? 30 : 33;
            if (file.ReadBlock(&e, b) != 0) blocks = false;
            // Stops at the first word that cannot be read, so a block that is too short is refused
            // rather than half used.
            for (int i = 0; blocks && i < count; ++i) blocks = b.ReadU32(words[i]);
            if (!blocks) {
                log(LOG_ERROR, type == kVoltage ? "Read DrvVoltage Failed" : "Read DrvTime Failed");
                break;
            }
        }
        ok = blocks;
    } while (false);
    file.Close();

    // Nothing from here on can fail, so the record and the model change together. m_para is not
    // null, since ok is set only past that check.
    if (ok) {
        SetText(m_para->chipName, info.chipName);
        SetText(m_para->adapterName, info.adapterName);
        SetText(m_para->checksumPath, info.checksumPath);
        m_model.chip.chipWord = info.chipWord;
        m_model.chip.operationMask = info.mask;
        m_model.checksumText = info.checksumText;
        // Starts from the defaults for the mask and must come before the loop below, which only
        // fills in stored flows.
        m_model.operations = COptionModel::DefaultOperations(info.mask);
        m_model.checkId = opt.checkId;
        m_model.flags = opt.flags;
        m_model.start = opt.start;
        m_model.end = opt.end;
        m_model.checksumIndex = opt.checksumIndex;
        // A stored flow goes to the first operation of kind 7 with the same command. One without a
        // match is dropped, and operations without a stored flow keep their default.
        for (const OptOperation& stored : opt.flows)
            for (OptOperation& op : m_model.operations)
                if (op.kind == 7 && op.command == stored.command) {
                    op.flow = stored.flow;
                    break;
                }
        // The sizes are those of the local arrays, so the model's tables must have the same
        // dimensions.
        std::memcpy(m_model.voltages, volts, sizeof volts);
        std::memcpy(m_model.times, times, sizeof times);
    }
    log(LOG_NORMAL, ok ? "Load Option File Successfully" : "Load Option File Failed");
    log(LOG_NORMAL, "<==================        End        ===================>");
    if (!ok) ShowMessageBox("Load Option Failed", "", MB_OK | MB_ICONERROR);
    return ok;
}
