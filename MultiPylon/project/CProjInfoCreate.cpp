// The project object's part of project creation: the appliers of the
// creation properties, the payload producers of a new project file and the
// preparation of the new project's data buffer.
#include "CDlgSpc.h"
#include "CFileALVInfo.h"
#include "CFormatDeckLib.h"
#include "CProjFile.h"
#include "CProjInfo.h"
#include "ChipInfoExt.h"
#include "CreateProjParam.h"
#include "HostLinkSetting.h"
#include "NandDataFile.h"
#include "PartitionCsv.h"
#include "common/CSerial.h"
#include "common/ReturnCodes.h"
#include "common/platform/AppDir.h"
#include "common/platform/IniFile.h"
#include "common/platform/LeBytes.h"

#include <cinttypes>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// True only for a regular file. stat follows symbolic links, so a link to a regular file passes,
// while a folder or a path that can't be read gives false.
bool IsFile(const CString& path)
{
    struct stat st {};
    return stat(path.GetString(), &st) == 0 && S_ISREG(st.st_mode);
}

// "<pylon>/bin/<algorithm file>" lower case with ".ko" replaced; empty
// when the name from the chip database is not a bare file name.
CString DriverSideFile(const CString& pylonPath, const CString& algoFile, const char* extension)
{
    // The check comes before a path is built, so a name that carries a folder part never leads out
    // of the bin folder. Callers take the empty result as "no such side file".
    if (!IsBareFileName(algoFile.str())) return CString();
    CString name = algoFile;
    // Lower case comes first so that the replacement also catches an upper-case ending: "ABC.KO"
    // with ".xml" becomes "abc.xml".
    name.MakeLower();
    name.Replace(".ko", extension);
    return PylonFolder(pylonPath) + "/bin/" + name;
}

CString ComputerName()
{
    // The zeroed array and the length one byte short keep the text terminated even when the host
    // name is cut.
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return "Unknown";
    return host;
}

} // namespace

// Builds the chip's configuration block: the driver library fills in its defaults, the "Config"
// properties overwrite them one by one, and the result is appended to config and mirrored in
// m_spcData. Without an XML file beside the driver there is nothing to configure: the method
// succeeds, config stays as it was and no property is taken.
int CProjInfo::SetConfigProperties(const ChipRecord& chip, const HostLinkSetting& setting, CSerial& config)
{
    CDlgSpc dlg(*this);
    DrvPara& para = dlg.Para();
    // Whatever the driver's defaults leave alone stays 0xFF.
    std::memset(para.config, 0xFF, sizeof para.config);
    para.algorithm = chip.drvParam;
    para.userBufferSizeLo = chip.buffSize;
    para.userBufferSizeHi = chip.buffSizeHigh;
    para.chipInfo = PrepareDrvPara;
    para.standAlone = 0;
    para.hostWindow = nullptr;

    const CString xml = DriverSideFile(setting.PylonPath, chip.algoFile, ".xml");
    if (xml.IsEmpty() || !IsFile(xml)) {
        PrintLog(LOG_WARNING, "No Config Need To Be Set");
        return rcode::kOk;
    }
    CDlgSpc::SetText(para.xmlPath, sizeof para.xmlPath, xml);
    // Looked up before the defaults are requested, so that each later exit can give back what the
    // library allocated in dataPaneInfo.
    auto freeInfo = reinterpret_cast<PFN_FreeDataPaneInfo>(dlg.GetExport("FreeDataPaneInfo"));
    // Copes with a library that lacks the export and with a pane that was never allocated.
    // Clearing the pointer keeps a second call from freeing the same block again.
    auto release = [&] {
        if (freeInfo && para.dataPaneInfo) freeInfo(para.dataPaneInfo);
        para.dataPaneInfo = nullptr;
    };
    auto defaults = reinterpret_cast<PFN_GetDlgCfgDefaultValue>(dlg.GetExport("GetDlgCfgDefaultValue"));
    int rc = rcode::kOk;
    // Two failures are told apart: the library has no such export, or it has one and answered
    // something other than 1.
    if (!defaults) rc = rcode::projcreate::kNoDrvShared;
    else if (defaults(&para) != 1) rc = rcode::projcreate::kRefused;
    if (rc != 0) {
        PrintLog(LOG_ERROR, "Get Config Default Value Failed");
        release();
        return rc;
    }
    CreationProperty prop;
    // The first property that is refused ends the creation step; those after it are not applied.
    while (TakeCreationProperty("Config", prop)) {
        rc = dlg.SetConfigProperty(prop.Name, prop.Value);
        if (rc != 0) {
            PrintLog(LOG_ERROR, "Config Property: %-32s Set Fail, Valued: %s", prop.Name.GetString(),
                     prop.Value.GetString());
            release();
            return rc;
        }
        PrintLog(LOG_NORMAL, "Config Property: %-32s Set Pass, Valued: %s", prop.Name.GetString(),
                 prop.Value.GetString());
    }
    // config may already hold data from the caller, so the length is noted first. The bytes from
    // this offset on are the ones GetConfigData added, and they are copied to m_spcData only when
    // they make up exactly one block of kSize.
    const uint32_t before = config.GetLength();
    rc = dlg.GetConfigData(config);
    if (rc == 0) {
        m_spcData.SetFilled(1);
        if (config.GetLength() - before == CChipSpcBuff::kSize)
            m_spcData.WriteAt(0, config.GetData() + before, CChipSpcBuff::kSize);
    }
    release();
    return rc;
}

// The order matters: defaults first, then the "Option" properties over them, then the checksum,
// and last the serialised record that carries it. The checksum is taken over m_spcData and the
// data buffer, so both must have their final content before this call.
int CProjInfo::SetOptionProperties(CChipOption& options, const HostLinkSetting& setting, const ChipRecord& chip,
                                   CSerial& option)
{
    int rc = options.InitDefaults(setting, chip);
    if (rc != 0) {
        PrintLog(LOG_ERROR, "Get Option Default Value Failed");
        return rc;
    }
    CreationProperty prop;
    while (TakeCreationProperty("Option", prop)) {
        rc = options.SetProperty(prop.Name, prop.Value);
        if (rc != 0) {
            PrintLog(LOG_ERROR, "Option Property: %-32s Set Fail, Valued: %s", prop.Name.GetString(),
                     prop.Value.GetString());
            return rc;
        }
        PrintLog(LOG_NORMAL, "Option Property: %-32s Set Pass, Valued: %s", prop.Name.GetString(),
                 prop.Value.GetString());
    }
    uint64_t checksum = 0;
    rc = options.CalcChecksumWithDll(setting, chip, &m_spcData, GetDataBuffer(), checksum);
    if (rc != 0) {
        PrintLog(LOG_ERROR, "Calculate User Buffer Checksum Failed");
        // A failed checksum does not end the method here: m_checksum keeps its earlier value, the
        // options are still written to option, and the caller gets kRefused.
        rc = rcode::projcreate::kRefused;
    } else {
        options.m_checksum = checksum;
    }
    // Serialising reports errors by exception, while the creation steps report by return code; the
    // conversion happens here.
    try {
        options.Serial(option);
    } catch (const CQJException&) {
        return rcode::projcreate::kRefused;
    }
    return rc;
}

// Turns the "PTBFile" property into import settings for file number 126: its path, buffer address
// 0 and the Binary format. It also sets m_partitionTable, which ImportOneFile reads to choose the
// NAND mode, so it has to run before the files are imported.
int CProjInfo::SetPartitionTableProperties()
{
    CreationProperty prop;
    while (TakeCreationProperty("PartitionTable", prop)) {
        if (prop.Name.CompareNoCase("PTBFile") == 0) {
            // Each setting is tried only when the one before it succeeded, so rc holds the first
            // failure.
            int rc = SetFileImportProperty(*this, 126, "FilePath", prop.Value);
            if (rc == 0) rc = SetFileImportProperty(*this, 126, "BufferAddress", "0");
            if (rc == 0) rc = SetFileImportProperty(*this, 126, "FileFormat", "Binary");
            m_partitionTable = 1;
            if (rc != 0) {
                PrintLog(LOG_ERROR, "PartitionTable Property: %-24s Set Fail, Valued: %s", prop.Name.GetString(),
                         prop.Value.GetString());
                return rc;
            }
        }
        PrintLog(LOG_NORMAL, "PartitionTable Property: %-32s Set Pass, Valued: %s", prop.Name.GetString(),
                 prop.Value.GetString());
    }
    return rcode::kOk;
}

namespace {
// Shared body of the voltage and time appliers. Record needs SetProperty(name, value), returning 0
// on success, and Serial(out). Nothing reaches out when there was no property or when one was
// refused; in the second case anySet may already be 1, so the caller has to look at the return
// code first.
template <class Record>
int ApplyDriverRecord(CProjInfo& project, const char* category, const char* passFmt, const char* failFmt,
                      int& anySet, Record& record, CSerial& out)
{
    // Cleared before the first property, so a value left over from an earlier call can't pass for
    // a setting.
    anySet = 0;
    CreationProperty prop;
    while (project.TakeCreationProperty(category, prop)) {
        const int rc = record.SetProperty(prop.Name, prop.Value);
        if (rc != 0) {
            project.PrintLog(LOG_ERROR, failFmt, prop.Name.GetString(), prop.Value.GetString());
            return rc;
        }
        project.PrintLog(LOG_NORMAL, passFmt, prop.Name.GetString(), prop.Value.GetString());
        anySet = 1;
    }
    // A record without properties is not written at all; anySet tells the caller whether out
    // received one.
    if (anySet) record.Serial(out);
    return rcode::kOk;
}
} // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
// Both format texts must take exactly two strings, the name and the value, in that order. They
// reach PrintLog as parameters, where the compiler can't check them against the arguments.
int CProjInfo::SetDriverVoltageProperties(int& anySet, CChipDrvVoltage& voltage, CSerial& out)
{
    return ApplyDriverRecord(*this, "DriverVoltage", "DriverVoltage Property: %-25s Set Pass, Valued: %s",
                             "DriverVoltage Property: %-25s Set Fail, Valued: %s", anySet, voltage, out);
}

int CProjInfo::SetDriverTimeProperties(int& anySet, CChipDrvTime& time, CSerial& out)
{
    return ApplyDriverRecord(*this, "DriverTime", "DriverTime Property: %-28s Set Pass, Valued: %s",
                             "DriverTime Property: %-28s Set Fail, Valued: %s", anySet, time, out);
}
#pragma GCC diagnostic pop

// Reads the system configuration from packetcfg.ini in the pylon folder and serialises it. Any
// Load result other than 1 ends the method before out is touched.
int CProjInfo::SetSystemInformation(const HostLinkSetting& setting, CSysCfg& sys, CSerial& out)
{
    const CString file = PylonFolder(setting.PylonPath) + "/packetcfg.ini";
    if (sys.Load(file, "") != 1) {
        PrintLog(LOG_ERROR, "Get System Information Failed");
        return rcode::projcreate::kRefused;
    }
    try {
        sys.Serial(out);
    } catch (const CQJException&) {
        return rcode::projcreate::kRefused;
    }
    return rcode::kOk;
}

// Writes five fields in a fixed order: build version, local time, computer name, description and
// device type. A reader has to take them in the same order, since no field is labelled here.
int CProjInfo::GetProjectInfoData(const HostLinkSetting& setting, const CString& description, CSerial& out)
{
    const CString file = PylonFolder(setting.PylonPath) + "/packetcfg.ini";
    char version[260] = {};
    // An absent file or key gives the empty default, so the version field is still written and the
    // fields after it keep their places.
    GetPrivateProfileString("Version", "BuildVer", "", version, sizeof version, file);
    const std::time_t now = std::time(nullptr);
    std::tm t {};
    localtime_r(&now, &t);
    CString when;
    // tm_year counts from 1900 and tm_mon from 0, so 100 and 0 print as "200001". The day follows,
    // then a colon and four digits for hour and minute.
    when.Format("%04d%02d%02d:%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min);
    try {
        out << CString(version) << when << ComputerName() << description << setting.DevType;
    } catch (const CQJException&) {
        return rcode::projcreate::kRefused;
    }
    return rcode::kOk;
}

// Copies the creation properties into info without taking them. A property Size with value 4
// becomes the text "{Size}{4}" under its category; pairs already in info stay in front.
void CProjInfo::SetCreateParaPairs(ProjCreateInfo& info) const
{
    for (const CreationProperty& p : m_creationProps) {
        CString text;
        text.Format("{%s}{%s}", p.Name.GetString(), p.Value.GetString());
        info.Pairs.emplace_back(p.Category, text);
    }
}

// Records the NAND mode and the length of the file in m_spcData. The file is opened only to learn
// its size; its content is loaded elsewhere. On failure neither word is written.
int CProjInfo::OpenNandModeFile(uint32_t mode, const FileImportEntry& file)
{
    std::FILE* fp = std::fopen(file.filePath.GetString(), "rb");
    if (!fp) {
        PrintLog(LOG_ERROR, "Parser File Failed, Open Partition File Failed");
        return rcode::projcreate::kNandFileFailed;
    }
    // Stays -1 when the seek fails, and ftello gives -1 on its own failure, so a single test below
    // covers both. The upper limit is there because the length is stored in a 32-bit word.
    off_t size = -1;
    if (fseeko(fp, 0, SEEK_END) == 0) size = ftello(fp);
    std::fclose(fp);
    if (size < 0 || uint64_t(size) > 0xFFFFFFFFull) {
        PrintLog(LOG_ERROR, "Parser File Failed, %s Is Not A File Under 4GB", file.filePath.GetString());
        return rcode::projcreate::kNandFileFailed;
    }
    // One array serves both words, so the first has to be written out before the second is put in
    // it.
    uint8_t word[4];
    Put32(word, mode);
    m_spcData.WriteAt(nandfile::kModeWordOffset, word, 4);
    Put32(word, uint32_t(size));
    m_spcData.WriteAt(nandfile::kLengthWordOffset, word, 4);
    return rcode::kOk;
}

// Stores the content of the data buffer as one project tag. The entry with the total size goes
// first, then exactly that many bytes, region after region, without gaps or addresses between
// them.
int CProjInfo::AddUserBuffToProj(CProjFile& file)
{
    std::list<BufferInfoExt> regions;
    m_dataBuffer.GetBufferInfoList(&regions);
    uint64_t total = 0;
    // The end of a region is its last byte, not the one after it: 0x100 to 0x1FF counts as 0x100
    // bytes.
    for (const BufferInfoExt& r : regions) total += r.end - r.start + 1;
    // The entry takes a 32-bit size. Without this check the cast below would drop the upper bits
    // and declare a smaller tag than the data that follows.
    if (total > 0xFFFFFFFFull) {
        PrintLog(LOG_ERROR, "Data Buffer Of 0x%" PRIX64 " Bytes Does Not Fit One Project Tag", total);
        return rcode::projcreate::kRefused;
    }
    const int result = file.AddBufferEntry(uint32_t(total));
    if (result != 0) return result;
    // Large regions go through this one block instead of being held in memory whole: 70000 bytes
    // are copied as 32768, 32768 and 4464.
    std::vector<uint8_t> piece(32768);
    for (const BufferInfoExt& r : regions) {
        for (uint64_t at = r.start; at <= r.end;) {
            const uint64_t n = std::min<uint64_t>(piece.size(), r.end - at + 1);
            const uint64_t got = m_dataBuffer.Read(at, piece.data(), n);
            // A short read would leave the tag shorter than its entry says:
            // the build fails instead of writing a damaged project.
            if (got != n) {
                PrintLog(LOG_ERROR, "Read User Buffer Failed, Address=0x%" PRIX64 ", Want=%d, Got=%d", at, int(n),
                         int(got));
                return rcode::projcreate::kRefused;
            }
            const int rc = file.AppendBufferData(piece.data(), uint32_t(n));
            if (rc != 0) return rc;
            at += n;
            if (at == 0) break;   // the region ended at the top of the address space
        }
    }
    return result;
}

namespace {

// The setting of the chip information extension that moves a window of one
// parser's files to another buffer address.
struct Relocation {
    // Set when ParseChipInfoExt returned 1. While it is false, ImportOneFile doesn't look at the
    // record.
    bool on = false;
    ChipInfoExtRecord record;
};

// What the files of one import run have in common. It holds references, so the deck, the remap and
// the relocation must outlive it; both callers keep them in the same function or in the project
// object.
struct ImportContext {
    CProjInfo& project;
    const ChipRecord& chip;
    CFormatDeckLib& deck;
    CDataBufferRemap& remap;
    const Relocation& reloc;
    bool templateFlow = false;   // template creation: its own note texts and no NAND modes
    bool nand = false;
    // Read only when a NAND data file is loaded without a partition table; the template flow
    // leaves it empty.
    CString pylonPath;
};

void TakeRelocation(FileImportEntry& f, const ChipInfoExtRecord& r)
{
    // The chip's window is a default for entries that name no place at all. One non-zero value,
    // say a buffer address of 0x1000, keeps all three as given, so that the two sources are never
    // mixed.
    if (f.bufferAddress == 0 && f.fileAddress == 0 && f.loadLength == 0) {
        f.fileAddress = r.fileAddr;
        f.bufferAddress = r.bufferAddr;
        f.loadLength = r.length;
    }
}

// One file of the import list into the buffer; 0 or the code that stops the list.
int ImportOneFile(ImportContext& c, FileImportEntry& f, size_t index, size_t fileNo)
{
    CProjInfo& p = c.project;
    // The two numbers have different uses: index goes into this message, while fileNo is the place
    // in the list and decides the role of a file in partition table mode.
    if (f.filePath.IsEmpty()) {
        p.PrintLog(LOG_ERROR, "FilePath Can't Be Empty, Index=%d", int(index));
        return rcode::projcreate::kEmptyFilePath;
    }
    p.PrintLog(LOG_NORMAL, "<------------------------------------------->");
    p.PrintLog(LOG_NORMAL, "File          :%s", f.filePath.GetString());
    p.PrintLog(LOG_NORMAL, "Parser        :%s", f.parser.GetString());
    // Any parser text other than "Auto" and "AutoCheck" is taken as the name of a parser.
    uint32_t mode = PARSE_MODE_NAMED;
    if (f.parser.CompareNoCase("Auto") == 0) {
        mode = PARSE_MODE_AUTO;
    } else if (f.parser.CompareNoCase("AutoCheck") == 0) {
        mode = PARSE_MODE_AUTOCHECK;
        if (c.templateFlow) p.PrintLog(LOG_NORMAL, "You should check whether the parser is your desired");
    }

    if (c.reloc.on) {
        const ChipInfoExtRecord& r = c.reloc.record;
        const char* noteFmt = c.templateFlow ? "ChipInfoExt Setting: Desired Parser=%s,FileAddress=0x%" PRIX64
                                               ",BufferAddress=0x%" PRIX64 ",LoadLength:0x%X"
                                             : "ChipInfoExt Setting:Relocation Desired Parser=%s,FileAddress=0x%" PRIX64
                                               ",BufferAddress=0x%" PRIX64 ",LoadLength:0x%X";
        if (!c.templateFlow || r.relocate)
            p.PrintLog(LOG_NORMAL, noteFmt, r.fileType.GetString(), r.fileAddr, r.bufferAddr, unsigned(r.length));
        // With a parser given by name, the relocation applies only when the name equals the
        // record's file type. This comparison, unlike the one for "Auto", is case-sensitive.
        if (f.parser == r.fileType) {
            TakeRelocation(f, r);
            p.PrintLog(LOG_NORMAL, "The Specified Parser Is The Same As The Desired Parser");
        } else if (mode != PARSE_MODE_NAMED) {
            CString found;
            // In the automatic modes the file itself has to be identified before it is known
            // whether the relocation concerns it. When that fails, the entry keeps its addresses
            // and the import goes on.
            if (c.deck.GetFileParserInfo(f.filePath, found) == 1) {
                if (!c.templateFlow) {
                    p.PrintLog(LOG_NORMAL, "FindParserName:%s, DesiredParserName:%s", found.GetString(),
                               r.fileType.GetString());
                    f.parser = found;
                }
                if (found == r.fileType) {
                    TakeRelocation(f, r);
                    p.PrintLog(LOG_NORMAL, c.templateFlow
                                               ? "The Auto Identified Parser Is The Same As The Desired Parser"
                                               : "The Auto Identified Parser Is The Same As The Desired Parser, "
                                                 "Relocation Enable");
                }
            }
        }
        if (c.templateFlow) f.parser = r.fileType;
    }

    const uint64_t viewSize = c.remap.GetSize();
    uint64_t loadLength = f.loadLength;
    // A length of 0 means up to the end of the remapped view: a view of 0x10000 with buffer
    // address 0x4000 gives 0xC000. An address at or past the end gives 0 instead of wrapping
    // round.
    if (loadLength == 0) loadLength = viewSize > f.bufferAddress ? viewSize - f.bufferAddress : 0;
    p.PrintLog(LOG_NORMAL, "BufferAddress :0x%" PRIX64, f.bufferAddress);
    p.PrintLog(LOG_NORMAL, "FileAddress   :0x%" PRIX64, f.fileAddress);
    p.PrintLog(LOG_NORMAL, "LoadLength    :0x%X", unsigned(f.loadLength));

    const bool chipSwap = (c.chip.opCfgMask & 0x80000000u) != 0;
    bool swap = false;
    // 4 takes the chip's default from the top bit of opCfgMask, 0 and 1 are explicit choices, and
    // anything else stops the import.
    switch (f.swap) {
    case 4:
        swap = chipSwap;
        p.PrintLog(LOG_NORMAL, "Swap          :Default-%s", swap ? "Byte Swap" : "No Swap");
        break;
    case 0:
        p.PrintLog(LOG_NORMAL, "Swap          :No Swap");
        break;
    case 1:
        swap = true;
        p.PrintLog(LOG_NORMAL, "Swap          :Byte Swap");
        break;
    default:
        p.PrintLog(LOG_NORMAL, "Not Support When File Parsing");
        return rcode::projcreate::kSwapNotSupported;
    }
    // The entry now holds the outcome, so a default of 4 is replaced by the 0 or 1 that was really
    // used.
    f.swap = swap ? 1 : 0;

    const bool chipWord = (c.chip.opCfgMask & 0x40000000u) != 0;
    bool word = false;
    switch (f.wordAddress) {
    case 0:
        word = chipWord;
        p.PrintLog(LOG_NORMAL, "WordAddress   :Default-%s", word ? "TRUE" : "FALSE");
        break;
    case 1:
        word = true;
        p.PrintLog(LOG_NORMAL, "WordAddress   :TRUE");
        break;
    case 2:
        p.PrintLog(LOG_NORMAL, "WordAddress   :FALSE");
        break;
    default:
        // Not a value the file-import table gives; taken as byte addressing.
        break;
    }
    // The meaning of 0 changes here: on entry it asked for the chip's default, from now on it
    // stands for byte addressing. An explicit 2 also becomes 0.
    f.wordAddress = word ? 1 : 0;

    // A low end above the high end is an empty range. Starting each file with one keeps the range
    // read back at the end from including what earlier files wrote.
    p.m_dataBuffer.SetWrittenRange(UINT64_MAX, 0);

    ParseRequest req;
    // Leaves parserName empty in the automatic modes, where only parseMode tells the deck what to
    // do.
    std::memset(&req, 0, sizeof req);
    req.target = &c.remap;
    req.special = &p.m_spcBuff;
    req.log = &p.m_dataBuffer;
    req.parseMode = mode;
    if (mode == PARSE_MODE_NAMED) std::snprintf(req.parserName, sizeof req.parserName, "%s", f.parser.GetString());
    req.fileAddress = f.fileAddress;
    req.bufferAddress = f.bufferAddress;
    // The computed length, not the one in the entry, which may still be 0.
    req.loadLength = loadLength;
    req.wordAddress = word ? 1 : 0;
    req.byteSwap = swap ? 1 : 0;

    int rc = rcode::kOk;
    if (!c.nand) {
        rc = c.deck.ParserFile(req, f.filePath);
    } else {
        p.PrintLog(LOG_NORMAL, "Select Nand Chip...");
        CString ext = f.filePath;
        const int dot = ext.ReverseFind('.');
        // A path without a dot has an empty extension and so falls to the data file mode when
        // there is no partition table.
        ext = dot >= 0 ? ext.Mid(dot + 1) : CString();
        // With a partition table the place in the list gives each file its role: the first may be
        // the table itself as CSV, and the second is the one whose size goes into m_spcData with
        // mode 4. Later files are only parsed.
        if (p.m_partitionTable) {
            if (fileNo == 0 && f.filePath.Find(".csv") > 0) {
                p.PrintLog(LOG_NORMAL, "Parsing Nand Partition Table: CSV Format");
                rc = LoadPartitionCsv(req, f.filePath.GetString());
            } else {
                rc = c.deck.ParserFile(req, f.filePath);
            }
            if (rc == 0 && fileNo == 1) {
                p.PrintLog(LOG_NORMAL, "--->Using Partition Table Mode");
                const int m = p.OpenNandModeFile(4, f);
                if (m != 0) return m;
            }
        } else if (ext.CompareNoCase("Nand") == 0) {
            // The mode word is written only after the image has been parsed, so a failed parse
            // leaves m_spcData as it was.
            rc = c.deck.ParserFile(req, f.filePath);
            if (rc == 0) {
                p.PrintLog(LOG_NORMAL, "--->Using NandImage File Mode");
                const int m = p.OpenNandModeFile(3, f);
                if (m != 0) return m;
            }
        } else {
            // This path doesn't use the parse request: the addresses, swap and word settings
            // worked out above have no effect on it. The loader gets the remapped buffer and
            // m_spcData through its own context.
            p.PrintLog(LOG_NORMAL, "--->Using Data File Only Mode");
            bool validLength = false;
            GetNandDataFileOnlyOption(validLength, c.pylonPath);
            NandLoadContext ctx;
            ctx.buffer = &c.remap;
            ctx.log = &p.m_log;
            ctx.spcBuff = &p.m_spcData;
            const int m = LoadNandDataFile(ctx, f.filePath, validLength);
            if (m != 0) return m;
        }
    }
    if (rc != 0) {
        p.PrintLog(LOG_ERROR, "Parser File Failed, Ret=%d", rc);
        return rc;
    }
    // Kept in the entry now, because the next file resets the range in the data buffer.
    f.writtenLow = p.m_dataBuffer.GetWrittenLow();
    f.writtenEnd = p.m_dataBuffer.GetWrittenEnd();
    return rcode::kOk;
}

// Imports the files in list order and stops at the first failure; data of the files before it
// stays in the buffer. The loop breaks rather than returns so that the clean-up below runs in
// either case.
int ImportFiles(ImportContext& c, std::vector<FileImportEntry>& files)
{
    int failed = 0;
    CFileALVInfo* alv = CFileALVInfo::GetFromBuffer(&c.remap, &failed);
    c.deck.AttachIFileALVInfo(alv);
    int rc = rcode::kOk;
    for (size_t i = 0; i < files.size(); ++i) {
        rc = ImportOneFile(c, files[i], c.templateFlow ? i : files[i].fileNumber, i);
        if (rc != 0) break;
    }
    // The deck has to let go of the object before it is deleted, or it would be left with a
    // dangling pointer.
    c.deck.AttachIFileALVInfo(nullptr);
    if (alv) {
        // The object belongs to this function and may be null. It is flushed before deletion after
        // a failed import too.
        alv->Flush();
        delete alv;
    }
    return rc;
}

} // namespace

// Moves the "FileImport" properties into the table and then prepares the buffer folder. The first
// refused property ends it, before the folder is touched.
int CProjInfo::PrepareImportTable(FileImportTable& files)
{
    CreationProperty prop;
    while (TakeCreationProperty("FileImport", prop)) {
        const int rc = files.SetImportProperty(prop.Name, prop.Value);
        if (rc != 0) {
            PrintLog(LOG_ERROR, "Config Property: %-32s Set Fail, Valued: %s", prop.Name.GetString(),
                     prop.Value.GetString());
            return rc;
        }
    }
    const int rc = PrepareBufferFolder();
    if (rc != 0) {
        PrintLog(LOG_ERROR, "Prepare Buffer Failed");
        return rc;
    }
    return 0;
}

// Prepares the data of a project created from properties. The steps depend on each other: the
// buffer must have its size before the driver is asked for its configuration, and the remap needs
// its inner buffer and the chip before files are parsed through it. chip and files are changed on
// the way.
int CProjInfo::PrepareCreateBuffer(const HostLinkSetting& setting, ChipRecord& chip, FileImportTable& files)
{
    CFormatDeckLib deck;
    deck.Load(&m_log);
    CDataBufferRemap remap;
    const bool nand = chip.chipType.CompareNoCase("NAND") == 0;

    int rc = PrepareImportTable(files);
    if (rc != 0) return rc;
    // Bit 0x4000 of opCfgMask marks a chip whose empty bytes read 0x00; otherwise they are 0xFF.
    // The same choice sets the table's mode to 2 or 1.
    const bool zeroVirgin = (chip.opCfgMask & 0x4000u) != 0;
    const uint8_t virgin = zeroVirgin ? 0x00 : 0xFF;
    files.mode = zeroVirgin ? 2 : 1;
    PrintLog(LOG_NORMAL, "Initializing User Buffer...BufVirgin:0x%02X", virgin);
    m_dataBuffer.SetCreateDesc(chip.drvParam, DriverSideFile(setting.PylonPath, chip.algoFile, ".xml"), "", virgin);

    Relocation reloc;
    reloc.record.logger = &m_log;
    const CString ext = DriverSideFile(setting.PylonPath, chip.algoFile, ".extdata");
    // An empty path is not parsed, and any answer but 1 leaves the relocation off without stopping
    // the creation.
    reloc.on = !ext.IsEmpty() && ParseChipInfoExt(reloc.record, ext, chip.drvParam) == 1;

    rc = m_dataBuffer.InitBuffer(chip.GetBuffSize(), 1);
    if (rc != 0) {
        PrintLog(LOG_ERROR, "Buffer Initialize Failed");
        return rc;
    }
    const uint64_t size = m_dataBuffer.GetSize();
    // The size the buffer really has goes back into the chip record, split in two halves:
    // 0x120000000 gives 0x20000000 and 1. SetConfigProperties passes both to the driver, so this
    // must come before it.
    chip.buffSize = uint32_t(size);
    chip.buffSizeHigh = uint32_t(size >> 32);
    if (!zeroVirgin) {
        rc = m_dataBuffer.ResetBuffer(UINT64_MAX);
        if (rc != 0) {
            PrintLog(LOG_ERROR, "Buffer Reset Failed");
            return rc;
        }
    }
    // Only a local target; the call matters here for what it puts in m_spcData. It must precede
    // the import, since it writes the block from offset 0 and the NAND modes then set their words
    // in that block.
    CSerial config;
    rc = SetConfigProperties(chip, setting, config);
    if (rc != 0) {
        PrintLog(LOG_ERROR, "Get ConfigData Failed");
        return rc;
    }
    PrintLog(LOG_NORMAL, "Set Default Config Data");
    remap.SetInnerBuffer(&m_dataBuffer);
    if (remap.SetChip(chip) != 0) {
        PrintLog(LOG_ERROR, "Data Buffer Remap Initialize Failed");
        return rcode::projcreate::kRemapFailed;
    }
    // The values are matched to the members by position, so a new member of ImportContext has to
    // be added here and in PrepareTemplateBuffer in the same place.
    ImportContext ctx{*this, chip, deck, remap, reloc, false, nand,
                      PylonFolder(setting.PylonPath)};
    rc = ImportFiles(ctx, files.files);
    // Runs after a failed import as well, and its outcome doesn't change the return code.
    CheckFileRangesOverlap(files.files);
    return rc;
}

// Sets up the import table and the buffer but imports no file. The table is the project's own
// m_fileImports, and workFolder stands where PrepareCreateBuffer uses the pylon path.
int CProjInfo::PrepareBuffer(const CString& workFolder, ChipRecord& chip)
{
    CFormatDeckLib deck;
    deck.Load(&m_log);
    int rc = PrepareImportTable(m_fileImports);
    if (rc != 0) return rc;
    const bool zeroVirgin = (chip.opCfgMask & 0x4000u) != 0;
    m_fileImports.mode = zeroVirgin ? 2 : 1;
    PrintLog(LOG_NORMAL, "Initializing User Buffer...");
    m_dataBuffer.SetCreateDesc(chip.drvParam, DriverSideFile(workFolder, chip.algoFile, ".xml"), "",
                               zeroVirgin ? 0x00 : 0xFF);
    ChipInfoExtRecord ext;
    ext.logger = &m_log;
    const CString extFile = DriverSideFile(workFolder, chip.algoFile, ".extdata");
    if (!extFile.IsEmpty()) ParseChipInfoExt(ext, extFile, chip.drvParam);
    rc = m_dataBuffer.InitBuffer(uint64_t(chip.buffSize), 1);
    if (rc != 0) {
        PrintLog(LOG_ERROR, "Buffer Initialize Failed");
        return rc;
    }
    if (!zeroVirgin) {
        rc = m_dataBuffer.ResetBuffer(UINT64_MAX);
        if (rc != 0) PrintLog(LOG_ERROR, "Buffer Reset Failed");
    }
    return rc;
}

// Prepares the buffer for a project made from a template. The caller supplies the finished import
// table, so only the buffer folder is prepared here. The template's patches go in before the
// files, so a file that covers the same addresses overwrites them.
int CProjInfo::PrepareTemplateBuffer(CBinFile& tmpl, ChipRecord& chip, FileImportTable& files)
{
    CFormatDeckLib deck;
    deck.Load(&m_log);
    int rc = PrepareBufferFolder();
    if (rc != 0) {
        PrintLog(LOG_ERROR, "Prepare Buffer Failed");
        return rc;
    }
    PrintLog(LOG_NORMAL, "Initializing User Buffer...");
    Relocation reloc;
    reloc.record.logger = &m_log;
    // The path comes from the project's chip files here, not from the pylon folder. As in
    // PrepareCreateBuffer, an empty one leaves the relocation off.
    const CString ext = m_chipFiles.GetFile(CChipCfgFiles::DRVEXT);
    reloc.on = !ext.IsEmpty() && ParseChipInfoExt(reloc.record, ext, chip.drvParam) == 1;
    rc = m_dataBuffer.InitBuffer(chip.GetBuffSize(), 1);
    if (rc != 0) {
        PrintLog(LOG_ERROR, "Buffer Initialize Failed");
        return rc;
    }
    if ((chip.opCfgMask & 0x4000u) == 0) {
        rc = m_dataBuffer.ResetBuffer(UINT64_MAX);
        if (rc != 0) {
            PrintLog(LOG_ERROR, "Buffer Reset Failed");
            return rc;
        }
    }
    // Patches are best effort: a missing tag or a bad item does not stop the preparation.
    ReadBufferPatches(tmpl);
    // This flow uses the member m_remap instead of a local one, so the link to m_dataBuffer
    // remains after the method returns.
    m_remap.SetInnerBuffer(&m_dataBuffer);
    // templateFlow is on and nand is off, so each file goes straight to the deck's parser whatever
    // the chip type, and no path is needed.
    ImportContext ctx{*this, chip, deck, m_remap, reloc, true, false, CString()};
    rc = ImportFiles(ctx, files.files);
    return rc;
}
