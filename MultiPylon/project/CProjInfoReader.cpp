// The project file reader of CProjInfo: the fixed load steps for the tags
// every project carries, the tag dispatcher, and the readers of the
// information and setting tags. Every payload is read through the byte
// stream, so a payload shorter than its fields ends its reader with -38
// instead of reading past the data.
#include "CProjInfo.h"

#include "common/CHtmlLogWriter.h"
#include "CIDataAccess.h"
#include "IReportFeed.h"
#include "common/CSerial.h"
#include "common/Checksum.h"
#include "HostLinkSetting.h"
#include "common/JsonText.h"
#include "common/RemoteOutput.h"
#include "common/ReturnCodes.h"
#include "common/ShownText.h"
#include "common/platform/MsgBoxHook.h"

#include <json/json.h>

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <memory>
#include <new>

namespace {
constexpr uint32_t kTransferSize = 32768;
// Side files stream through a piece of this size: small enough that it is
// still in the processor's cache when the CRC and the write of the
// temporary file read what the read of the project file put there.
constexpr uint32_t kStreamPiece = 1u << 18;

// The first text of a payload (a payload without its terminating zero gives
// all its bytes).
CString TakeText(CSerial& s)
{
    CString text;
    if (s.GetLength() > 0) s >> text;
    return text;
}
} // namespace

int CProjInfo::ReadTagInto(uint8_t tagId, CBinFile& file, CSerial& out)
{
    ProjTagEntry e;
    if (FindTag(tagId, e) < 0) return rcode::projread::kTagMissing;
    return GetTagData(e, file, out);
}

int CProjInfo::ReadFileTag(const ProjTagEntry& entry, CBinFile& file, int slot)
{
    // A side file (a device image may be hundreds of megabytes) goes from
    // the project file to its temporary file a piece at a time, its CRC
    // computed on the way: it is read once and never held whole in memory.
    // A temporary file that cannot be written is logged by the slot and
    // fails the load: a project without its chip files cannot set up a
    // site. A CRC mismatch removes it and fails the load.
    const uint64_t fileLength = file.GetLength();
    if (uint64_t(entry.offset) + entry.length > fileLength || !file.Seek(entry.offset))
        return rcode::projread::kShortRead;
    const uint32_t pieceSize = std::min<uint32_t>(std::max<uint32_t>(entry.length, 1), kStreamPiece);
    std::unique_ptr<uint8_t[]> piece(new (std::nothrow) uint8_t[pieceSize]);
    if (!piece) {
        PrintLog(LOG_ERROR, "GetTagData Alloc Memory Buffer Error");
        return rcode::projread::kNoMemory;
    }
    CChipCfgFiles::TmpWrite out = m_chipFiles.BeginTmpFile(slot);
    Crc32State crc{};
    for (uint32_t left = entry.length; left > 0;) {
        const uint32_t n = std::min(left, pieceSize);
        if (file.Read(piece.get(), n) != n) return rcode::projread::kShortRead;
        Crc32Update(&crc, piece.get(), n);
        m_chipFiles.AppendTmpFile(out, piece.get(), n);
        left -= n;
    }
    Crc32Final(&crc);
    if (uint32_t(crc.reg) != entry.crc) return TagCrcError(entry, uint32_t(crc.reg));
    return m_chipFiles.FinishTmpFile(out, true);
}

int CProjInfo::ReadBufferInfo(CBinFile& file)
{
    ProjTagEntry e;
    if (FindTag(PROJ_TAG_BUFFERMAP, e) < 0) return rcode::kOk;
    CSerial s;
    int rc = GetTagData(e, file, s);
    if (rc != 0) return rc;
    try {
        m_dataBuffer.SetBufferMap(TakeText(s));
    } catch (const CQJException&) {
        return rcode::projread::kRefused;
    }
    return rcode::kOk;
}

int CProjInfo::ReadChipData(CBinFile& file, int hostLink)
{
    ProjTagEntry e;
    if (FindTag(PROJ_TAG_CHIPDATA, e) < 0) return rcode::projread::kTagMissing;
    CSerial s;
    int rc = GetTagData(e, file, s);
    if (rc != 0) return rc;
    try {
        m_chipData.SerialIn(s);
    } catch (const CQJException&) {
        PrintLog(LOG_ERROR, "Chip Data Of The Project Is Damaged");
        return rcode::projread::kRefused;
    }
    m_chipData.LogSelected(m_log);

    // The chip's side files become temporary files named after the project
    // in this object's own folder under the tmp folder; their names come
    // from the file and must stay inside it.
    const ChipRecord& chip = m_chipData.m_chip;
    m_chipFiles.SetTmpFolder(m_strWorkFolder + "/tmp");
    if ((rc = m_chipFiles.SetOwnFile(CChipCfgFiles::APP, "burn.app")) != 0 ||
        (rc = m_chipFiles.SetTmpFile(CChipCfgFiles::ALGO, m_strProjName, chip.algoFile)) != 0 ||
        (rc = m_chipFiles.SetTmpFile(CChipCfgFiles::FPGA, m_strProjName, chip.fpgaFile)) != 0 ||
        (rc = m_chipFiles.SetTmpFile(CChipCfgFiles::FPGA2, m_strProjName, chip.fpgaFile2)) != 0)
        return rc;

    rc = PrepareBufferFolder();
    if (rc != 0) return rc;
    rc = m_dataBuffer.InitBuffer(chip.GetBuffSize(), 1);
    if (m_snHost) m_snHost->SetChipName(chip.name);

    if (hostLink) {
        HostLinkSetting setting;
        if (setting.Load() != 0) {
            PrintLog(LOG_NORMAL, "Load HostLink Setting Failed");
            return rcode::projread::kHostLinkUnreadable;
        }
        ChipRecord found;
        if (GetChipInfo(setting, chip.name, chip.adapter, found, &m_log) != 0) return rcode::kFailed;
        m_chipData.m_chip.sectorSize = found.sectorSize;
        PrintLog(LOG_NORMAL, "SetSectorSize: 0x%X", found.sectorSize);
    }
    return rc;
}

int CProjInfo::RestoreBuffer(CBinFile& file)
{
    std::unique_ptr<uint8_t[]> piece(new (std::nothrow) uint8_t[kTransferSize]);
    if (!piece) return rcode::projread::kNoMemory;
    ProjTagEntry e;
    if (FindTag(PROJ_TAG_BUFF, e) < 0) return rcode::projread::kTagMissing;
    IDataBuffer* buffer = &m_dataBuffer;
    if (!file.Seek(e.offset)) return rcode::projread::kShortRead;

    std::list<BufferInfo> regions;
    m_dataBuffer.GetRegionList(&regions);
    const bool compact = buffer->GetSize() > e.length;
    // Reads stay inside the tag: a piece past its end is a short read, not
    // data of whatever follows it.
    const uint64_t tagEnd = uint64_t(e.offset) + e.length;

    Crc32State crc{};
    int rc = rcode::kOk;
    for (const BufferInfo& r : regions) {
        if (r.end < r.start) continue;
        if (!compact && r.start < e.length) file.Seek(e.offset + r.start);
        uint64_t address = r.start;
        for (;;) {
            const uint64_t left = r.end - address + 1;   // at least 1
            const uint32_t want = left < kTransferSize ? uint32_t(left) : kTransferSize;
            const uint64_t pos = file.GetPosition();
            uint32_t got = 0;
            if (pos < tagEnd) {
                const uint32_t inTag = tagEnd - pos < want ? uint32_t(tagEnd - pos) : want;
                got = uint32_t(file.Read(piece.get(), inTag));
            }
            if (got != want) {
                PrintLog(LOG_ERROR,
                         "Read Data Buffer From Project Failed, BufferAddr=0x%" PRIX64 ",SizeToRead=0x%X,RealRead=0x%X",
                         address, want, got);
                rc = rcode::projread::kRefused;
                break;
            }
            Crc32Update(&crc, piece.get(), want);
            if (buffer->Write(address, piece.get(), want) != want) {
                PrintLog(LOG_ERROR, "Write Buffer Error");
                return rcode::projread::kRefused;
            }
            m_log.SetProgress(uint32_t(address), e.length);
            if (address + want - 1 >= r.end) break;
            address += want;
        }
    }
    if (e.crc != 0) {
        Crc32Final(&crc);
        const uint32_t value = uint32_t(crc.reg);
        if (value != e.crc) {
            PrintLog(LOG_ERROR, "Data Buffer Internal Checksum Compare Error, Desired:0x%08X, Really:0x%08X", e.crc,
                     value);
            return rcode::projread::kRefused;
        }
    }
    return rc;
}

int CProjInfo::ReadOptions(CBinFile& file, int logFlag)
{
    ProjTagEntry e;
    if (FindTag(PROJ_TAG_OPTION, e) < 0) return rcode::projread::kTagMissing;
    CSerial s;
    int rc = GetTagData(e, file, s);
    if (rc != 0) return rc;
    try {
        m_options.UnSerial(s);
    } catch (const CQJException&) {
        PrintLog(LOG_ERROR, "Option Data Of The Project Is Damaged");
        return rcode::projread::kRefused;
    }
    if (logFlag) m_options.LogBufferChecksum(m_log);
    return rcode::kOk;
}

int CProjInfo::ReadConfig(CBinFile& file)
{
    ProjTagEntry e;
    if (FindTag(PROJ_TAG_CONFIG, e) < 0) return rcode::projread::kTagMissing;
    CSerial s;
    int rc = GetTagData(e, file, s);
    if (rc != 0) return rc;
    m_spcBuff.SetFilled(1);
    if (s.GetLength() == IChipSpcBuff::kSize) m_spcBuff.Write(0, s.GetData(), IChipSpcBuff::kSize);
    return rcode::kOk;
}

int CProjInfo::DispatchTag(const ProjTagEntry& entry, CBinFile& file)
{
    auto withPayload = [&](auto&& reader) -> int {
        CSerial s;
        int rc = GetTagData(entry, file, s);
        if (rc != 0) return rc;
        try {
            return reader(s);
        } catch (const CQJException&) {
            PrintLog(LOG_ERROR, "Tag[%d] Data Is Damaged", int(entry.tagId));
            return rcode::projread::kRefused;
        }
    };

    switch (entry.tagId) {
    case PROJ_TAG_CHIPDATA:
    case PROJ_TAG_BUFF:
    case PROJ_TAG_OPTION:
    case PROJ_TAG_CONFIG:
    case PROJ_TAG_BUFFERMAP:
    case PROJ_TAG_SECURE:
    case PROJ_TAG_REMAPXML:
    case PROJ_TAG_NANDFILES:
        return rcode::kOk;
    case PROJ_TAG_ALOGFILE:
        return ReadFileTag(entry, file, CChipCfgFiles::ALGO);
    case PROJ_TAG_FPGAFILE:
        return ReadFileTag(entry, file, CChipCfgFiles::FPGA);
    case PROJ_TAG_APPFILE:
        return ReadFileTag(entry, file, CChipCfgFiles::APP);
    case PROJ_TAG_FPGAFILEG8: {
        int rc = ReadFileTag(entry, file, CChipCfgFiles::FPGA2);
        if (rc == 0) m_groupFile = 1;
        return rc;
    }
    case PROJ_TAG_ALVBUFF:
        return withPayload([&](CSerial& s) {
            m_dataBuffer.LoadALVBuff(s);
            return rcode::kOk;
        });
    case PROJ_TAG_SNCFG:
        return ReadSnConfig(entry, file);
    case PROJ_TAG_DRVVOLTAGE:
        return withPayload([&](CSerial& s) {
            m_drvVoltage.SerialIn(s);
            return rcode::kOk;
        });
    case PROJ_TAG_DRVTIME:
        return withPayload([&](CSerial& s) {
            m_drvTime.SerialIn(s);
            return rcode::kOk;
        });
    case PROJ_TAG_SYSTEM:
        return withPayload(
            [&](CSerial& s) { return m_sysCfg.SerialIn(s) == 0 ? rcode::kOk : rcode::projread::kRefused; });
    case PROJ_TAG_FACTORYMODE:
        return ReadFactoryMode(entry, file);
    case PROJ_TAG_EMMCOPTION:
        return ReadEmmcOption(entry, file);
    case PROJ_TAG_PROJINFO:
        return ReadProjBuildInfo(entry, file);
    case PROJ_TAG_CHIPCFGTEXT:
        return ReadChipConfigText(entry, file);
    case PROJ_TAG_EXTCSD:
        return withPayload([&](CSerial& s) { return m_emmcOption.SetExtCSDConfig(s.GetData(), s.GetLength()); });
    case PROJ_TAG_MULTIFILESINFO: {
        int rc = withPayload([&](CSerial& s) {
            m_dataBuffer.ReadMultiFilesInfo(s);
            m_dataBuffer.PrintMultiFilesInfo(&m_log);
            return rcode::kOk;
        });
        if (rc == 0) ReadNandInfo(file);
        return rc;
    }
    case PROJ_TAG_FILEINFO:
        return withPayload([&](CSerial& s) {
            m_dataBuffer.ReadFileInfo(s);
            m_dataBuffer.PrintFilesInfo(&m_log);
            return rcode::kOk;
        });
    case PROJ_TAG_CREATEPARA:
        return ReadCreateParam(entry, file);
    case PROJ_TAG_CHECKSUMEXT:
        return ReadChecksumExt(entry, file);
    case PROJ_TAG_SNCINFO:
        return ReadSncInfo(entry, file);
    case PROJ_TAG_DRVEXTTEXT:
        return ReadDrvExtText(entry, file);
    default:
        if (entry.IsRequired()) {
            PrintLog(LOG_WARNING, "Tag[%d] not support, you should update the software", int(entry.tagId));
            return rcode::projread::kRefused;
        }
        PrintLog(LOG_WARNING, "Tag[%d] not support, you can update the software", int(entry.tagId));
        return rcode::kOk;
    }
}

int CProjInfo::ReadFactoryMode(const ProjTagEntry& entry, CBinFile& file)
{
    CSerial s;
    int rc = GetTagData(entry, file, s);
    if (rc != 0) return rc;
    if (s.GetLength() < 4 + sizeof m_factoryMode.passwordDigest) return rcode::projread::kRefused;
    s >> m_factoryMode.modeMask;
    s.SerialOutBuff(sizeof m_factoryMode.passwordDigest, m_factoryMode.passwordDigest);
    PrintLog(LOG_NORMAL, "This Is A Project With Factory Mode Function Configured");
    m_factoryMode.configured = 1;
    m_factoryMode.protect = 1;
    return rcode::kOk;
}

int CProjInfo::ReadEmmcOption(const ProjTagEntry& entry, CBinFile& file)
{
    CSerial s;
    int rc = GetTagData(entry, file, s);
    if (rc != 0) return rc;
    // A payload that ends inside its fields fails the load instead of
    // leaving half-read options behind.
    if (m_emmcOption.SerialIn(s) < 0) return rcode::projread::kRefused;
    // The configuration tag is read before the dispatcher, so these two
    // bytes always end up holding the eMMC value.
    const uint8_t word[2] = {uint8_t(m_emmcOption.m_fileChecksum), uint8_t(m_emmcOption.m_fileChecksum >> 8)};
    m_spcBuff.Write(IChipSpcBuff::kSize - 2, word, 2);
    return rcode::kOk;
}

int CProjInfo::ReadProjBuildInfo(const ProjTagEntry& entry, CBinFile& file)
{
    CSerial s;
    int rc = GetTagData(entry, file, s);
    if (rc != 0) return rc;
    try {
        ProjBuildInfo info;
        s >> info.BuildVersion >> info.BuildTime >> info.Author >> info.Description >> info.BuildOn;
        m_buildInfo = info;
    } catch (const CQJException&) {
        return rcode::projread::kRefused;
    }
    PrintLog(LOG_NORMAL, "Project Build version : %s", m_buildInfo.BuildVersion.GetString());
    PrintLog(LOG_NORMAL, "Project Build time : %s", m_buildInfo.BuildTime.GetString());
    PrintLog(LOG_NORMAL, "Project Author : %s", m_buildInfo.Author.GetString());
    PrintLog(LOG_NORMAL, "Project Build on : %s", m_buildInfo.BuildOn.GetString());
    PrintLog(LOG_NORMAL, "Project Description : %s", m_buildInfo.Description.GetString());
    if (m_report) m_report->SetProjectBuildInfo(m_buildInfo.BuildVersion, m_buildInfo.BuildTime, m_buildInfo.Author,
                                                 m_buildInfo.Description, m_buildInfo.BuildOn, &m_log);
    return rcode::kOk;
}

int CProjInfo::ReadChipConfigText(const ProjTagEntry& entry, CBinFile& file)
{
    CSerial s;
    int rc = GetTagData(entry, file, s);
    if (rc != 0) return rc;
    const char* p = reinterpret_cast<const char*>(s.GetData());
    const uint32_t n = p ? s.GetLength() : 0;

    std::shared_ptr<CHtmlLogWriter> html = CLogMsg::GetRunLogWriter();
    m_log.EnableLogFile(0);
    if (html) CHtmlLogWriter::BeginConfigInfo();
    uint32_t at = 0;
    while (at < n) {
        uint32_t end = at;
        while (end < n && p[end] != '\n' && p[end] != '\0') ++end;
        CString line(std::string(p + at, end - at));
        if (line.GetLength() > 0 && line[line.GetLength() - 1] == '\r') line = line.Left(line.GetLength() - 1);
        // Each line is plain text, never a format.
        m_log.PrintLog(LOG_NORMAL, "%s", line.GetString());
        if (line.GetLength() == 0 || line[0] != '*') {
            if (html) WriteConfigInfoLine(line);
            m_sysLog.AddEvent(line);
        }
        if (end < n && p[end] == '\0') break;
        at = end + 1;
    }
    if (html) CHtmlLogWriter::EndConfigInfo();
    m_log.EnableLogFile(1);
    return rcode::kOk;
}

int CProjInfo::ReadCreateParam(const ProjTagEntry& entry, CBinFile& file)
{
    CSerial s;
    int rc = GetTagData(entry, file, s);
    if (rc != 0) return rc;
    try {
        if (m_createInfo.SerialIn(s) != 0) return rcode::projread::kRefused;
    } catch (const CQJException&) {
        return rcode::projread::kRefused;
    }
    PrintLog(LOG_NORMAL, "Function Mode : %s", m_createInfo.FunctionMode.GetString());
    return rcode::kOk;
}

int CProjInfo::ReadChecksumExt(const ProjTagEntry& entry, CBinFile& file)
{
    CSerial s;
    int rc = GetTagData(entry, file, s);
    if (rc != 0) return rc;
    CString json = TakeText(s);
    if (m_checksumExt.Parse(json, &m_log) == 0) return rcode::projread::kRefused;
    m_checksumExt.m_valid = 1;
    CString show;
    m_checksumExt.AppendShowText(show);
    PrintLog(LOG_NORMAL, "Checksum Extend Information : %s", show.GetString());
    CString out;
    m_checksumExt.BuildJson(out);
    if (GetServerMode() != 0 && m_hooks.checksumExtToClient) m_hooks.checksumExtToClient(out);
    return rcode::kOk;
}

int CProjInfo::ReadSncInfo(const ProjTagEntry& entry, CBinFile& file)
{
    if (m_chipSN.m_mode != 3) return rcode::kOk;
    CSerial s;
    if (GetTagData(entry, file, s) != 0 || s.GetLength() == 0) return rcode::kFailed;
    Json::Value root;
    if (!ParseJsonText(TakeText(s), root, &m_log) || !root.isObject()) {
        PrintLog(LOG_NORMAL, "Parse File TAG_SNCINFO Information Failed");
        return rcode::kFailed;
    }
    const Json::Value& dest = root["SelectDestPath"];
    const std::string path = dest.isString() ? dest.asString() : std::string();
    if (path.empty()) {
        PrintLog(LOG_NORMAL, "Parse File SncDestPath Information Failed");
        return rcode::kFailed;
    }
    if (!m_snHost) {
        PrintLog(LOG_ERROR, "SNC Mode Load SN Generator Failed");
        return rcode::kFailed;
    }
    return m_snHost->LoadSNCModeFile(CString(path));
}

int CProjInfo::ReadDrvExtText(const ProjTagEntry& entry, CBinFile& file)
{
    CSerial s;
    int rc = GetTagData(entry, file, s);
    if (rc != 0) return rc;
    m_drvExt.m_extJson = TakeText(s);
    return rcode::kOk;
}

int CProjInfo::ReadSnConfig(const ProjTagEntry& entry, CBinFile& file)
{
    CSerial s;
    int rc = GetTagData(entry, file, s);
    if (rc != 0) return rc;
    try {
        m_chipSN.SerialIn(s);
    } catch (const CQJException&) {
        return rcode::projread::kRefused;
    }
    if (m_chipSN.m_mode == 0) return rcode::kOk;

    const int handle = Settings().SNCfgInProjectHandle;
    if (handle == 0) {
        PrintLog(LOG_ERROR, "Project Include SN Config, It Is Not Allow To Load Project Like This");
        return rcode::projread::kRefused;
    }
    if (handle == 1) {
        PrintLog(LOG_WARNING, "Project Include SN Config, It Will Not Work Well When More Than One Sites Connected");
        return rcode::kOk;
    }
    if ((m_chipData.m_chip.opCfgMask & 0x8000000u) == 0) {
        PrintLog(LOG_WARNING, "工程中的驱动不支持序列号烧录，但是工程中又包含了序列号信息，请确认");
        return rcode::projread::kRefused;
    }
    PrintLog(LOG_WARNING, "Project Include SN Config, Save It In Outside SNC File");
    ISNHost* host = m_snHost.get();
    // One file per record: the projects that hold it give out the same
    // numbers, wherever they lie and whatever their name.
    const CString name = host ? host->LegacySNCFileName(m_chipData.m_chip.name, m_chipSN) : CString();
    if (name.IsEmpty()) {
        if (m_chipSN.m_mode == 3) {
            PrintLog(LOG_WARNING, "This is SNC Mode");
            return rcode::kOk;
        }
        PrintLog(LOG_WARNING, "Save SNC File Fail");
        return rcode::projread::kRefused;
    }
    CString path;
    path.Format("%s/tmp/%s", m_strWorkFolder.GetString(), name.GetString());
    // One issuer per file: held before its progress is read or it is
    // written, so that no other program is half-way through it, nor takes
    // numbers from it after this one read them.
    if (host->HoldSNCFile(path) == 0) {
        PrintLog(LOG_ERROR, "Load SNC File Failed");
        return rcode::projread::kRefused;
    }
    // Logged, and in the window told to the operator as well.
    auto refuseDamaged = [&](const CString& file) {
        const char* damaged =
            SHOWN_TEXT("SNC File %s is damaged, the SN progress of this project is unknown; check it, or remove it to start from index 1");
        PrintLog(LOG_ERROR, damaged, file.GetString());
        if (GetServerMode() == 0) PrintMsgBox(MB_OK | MB_ICONERROR, damaged, file.GetString());
        PrintLog(LOG_ERROR, "Load SNC File Failed");
        return rcode::projread::kRefused;
    };
    // The file of an earlier load of the same record holds the progress
    // (break point and reuse queue): written again it would hand out every
    // number from index 1 a second time. A damaged one holds progress that
    // is not known, so it is not written anew either: the load is refused,
    // and the file stays for the operator to look at.
    LegacySNCFile earlier = host->MatchLegacySNCFile(path, m_chipData.m_chip.name, m_chipSN);
    if (earlier == LegacySNCFile::kDamaged) return refuseDamaged(path);
    if (earlier == LegacySNCFile::kNone) {
        // Converted files were once named by the project's title alone; one
        // made from this record goes on under the record's name, so that an
        // upgraded line does not number from 1 again. One of another record
        // stays where it is; a damaged one may be this record's progress.
        CString former;
        former.Format("%s/tmp/%s_SNAuto.snc", m_strWorkFolder.GetString(), m_strProjName.GetString());
        switch (host->TakeOverFormerSNCFile(former, path, m_chipData.m_chip.name, m_chipSN)) {
        case FormerSNCFile::kNone: break;
        case FormerSNCFile::kTaken:
            PrintLog(LOG_WARNING, "SNC File %s was made from this SN config, it goes on as SNC File %s",
                     former.GetString(), path.GetString());
            earlier = LegacySNCFile::kSame;
            break;
        case FormerSNCFile::kDamaged: return refuseDamaged(former);
        case FormerSNCFile::kRefused: PrintLog(LOG_ERROR, "Load SNC File Failed"); return rcode::projread::kRefused;
        }
    }
    if (earlier == LegacySNCFile::kSame) {
        PrintLog(LOG_NORMAL, "SNC File %s was made from this SN config, programming goes on from its break point",
                 path.GetString());
    } else {
        if (earlier == LegacySNCFile::kChanged)
            PrintLog(LOG_WARNING, "SNC File %s was made from another SN config, it is written anew from index 1",
                     path.GetString());
        if (host->CreateSNCFile(path, m_chipData.m_chip.name, m_chipSN) == 0) {
            PrintLog(LOG_WARNING, "Save SNC File Fail");
            return rcode::projread::kRefused;
        }
        PrintLog(LOG_WARNING, "Save SNC File Pass : %s", path.GetString());
    }
    if (host->LoadLegacySNCFile(path) == 0) {
        PrintLog(LOG_ERROR, "Load SNC File Failed");
        return rcode::projread::kRefused;
    }
    if (host->LoadSNGenerator(host->GetGeneratorName()) == 0) {
        PrintLog(LOG_ERROR, "Load SN Generator Failed");
        return rcode::kFailed;
    }
    if (m_hooks.showSNCfgDialog) {
        host->SaveSNGerCtrlsValue();
    } else if (host->PrepareWindowless() != 0) {
        // Nobody to open its settings (server mode): the project still
        // loads, and a job that needs numbers says why it has none.
        PrintLog(LOG_WARNING, "SN generator %s is not ready without its settings window",
                 host->GetGeneratorName().GetString());
    }
    PrintLog(LOG_NORMAL, "Load SNC File Pass");
    if (m_hooks.showSNCfgDialog) m_hooks.showSNCfgDialog();
    m_chipSN.m_mode = 0;
    return rcode::kOk;
}

int CProjInfo::ReadNandInfo(CBinFile& file)
{
    ProjTagEntry e;
    if (FindTag(PROJ_TAG_NANDFILES, e) < 0) return rcode::projread::kTagMissing;
    CSerial s;
    int rc = GetTagData(e, file, s);
    if (rc != 0 || s.GetLength() == 0) return rc;
    Json::Value root;
    if (!ParseJsonText(TakeText(s), root, &m_log) || !root.isObject()) {
        PrintLog(LOG_NORMAL, "Parse File Imported Information Failed");
        return rcode::kOk;
    }
    PrintLog(LOG_NORMAL, "===========NAND Imported File Information============");
    const Json::Value& platform = root["Platform"];
    PrintLog(LOG_NORMAL, "NAND Platform: %s", platform.isString() ? platform.asCString() : "");
    const Json::Value& files = root["NandFileImports"];
    if (files.isArray()) {
        int i = 0;
        for (const auto& f : files) {
            ++i;
            if (!f.isObject()) continue;
            const Json::Value& attr = f["FileAttr"];
            const Json::Value& name = f["FileName"];
            PrintLog(LOG_NORMAL, "File[%d] %-18s, Path:%s", i, attr.isString() ? attr.asCString() : "",
                     name.isString() ? name.asCString() : "");
        }
    }
    PrintLog(LOG_NORMAL, "%s", std::string(53, '=').c_str());
    return rcode::kOk;
}

int CProjInfo::ReadBufferPatches(CBinFile& file)
{
    ProjTagEntry e;
    if (FindTag(PROJ_TAG_BUFFPATCH, e) < 0) return rcode::projread::kTagMissing;
    CSerial s;
    if (GetTagData(e, file, s) != 0) return rcode::kFailed;
    IDataBuffer* buffer = GetDataBuffer();
    try {
        uint32_t count = 0;
        s >> count;
        for (uint32_t i = 0; i < count; ++i) {
            uint64_t address = 0;
            uint32_t length = 0;
            s >> address >> length;
            if (length > 256) return rcode::kFailed;
            uint8_t bytes[256];
            s.SerialOutBuff(length, bytes);
            if (buffer) buffer->Write(address, bytes, length);
        }
    } catch (const CQJException&) {
        return rcode::kFailed;
    }
    return rcode::kOk;
}

int CProjInfo::ReadRemapTag(CBinFile& file)
{
    m_remap.Reset();
    ProjTagEntry e;
    if (FindTag(PROJ_TAG_REMAPXML, e) < 0) return rcode::kOk;
    CSerial s;
    int rc = GetTagData(e, file, s);
    if (rc != 0) return rc;
    return m_remap.LoadFromText(TakeText(s));
}
