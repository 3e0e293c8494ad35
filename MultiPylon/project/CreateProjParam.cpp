/*
 * Builds a project file from a chip, an adapter, a target file and creation properties queued
 * beforehand as braced texts. Build turns the target file into further FileImport properties,
 * looks the chip up, lets the project object fill its sections one after another and writes them
 * as tags, the directory last. The ordinary and the eMMC flow share Build and differ through a
 * Flow record. The queue lives in the project and is emptied when a build ends, passed or failed,
 * so the next build needs its properties set again. InitProjectEnv prepares the same project
 * object without writing a file.
 */
#include "CreateProjParam.h"

#include "CIDataAccess.h"
#include "COptionExtApp.h"
#include "CProjFile.h"
#include "CProjInfo.h"
#include "HostLinkSetting.h"
#include "common/CSerial.h"
#include "common/JsonText.h"
#include "common/PathText.h"
#include "common/ReturnCodes.h"
#include "common/platform/AppDir.h"

#include <json/json.h>

#include <cstring>

#include <vector>

namespace {

// Compared without case; a category missing here is refused before its text is parsed.
const char* const kCategories[] = {"Config", "Option", "PartitionTable", "DriverVoltage", "DriverTime",
                                   "FileImport", "eMMC"};
// Properties a JSON target may set for a file; others are logged and skipped.
const char* const kJsonFileProps[] = {"FilePath", "FileFormat", "BufferAddress", "FileAddress",
                                      "LoadLength", "WordAddress", "Swap"};
const char kStars[] = "***********************************************************************";
static_assert(sizeof kStars == 72);

// The strings of a braced text in order; false when the braces do not balance.
bool SplitBraced(const CString& text, std::vector<CString>& out)
{
    // The strings arrive in s ended by zero bytes. Inner braces stay in a string, which lets a
    // FileImport value be split a second time.
    CSerial s;
    if (ExtractBracedText(text, s) != 1) return false;
    out.clear();
    const uint8_t* p = s.GetData();
    const uint32_t n = s.GetLength();
    uint32_t start = 0;
    // The bytes A 0 B C 0 give "A" from position 0 and "BC" from position 2. Bytes after the last
    // zero are dropped, and two zeros in a row give an empty string.
    for (uint32_t i = 0; i < n; ++i) {
        if (p[i] == 0) {
            out.emplace_back(reinterpret_cast<const char*>(p + start), int(i - start));
            start = i + 1;
        }
    }
    return true;
}

bool IsFileImport(const CString& category) { return category.CompareNoCase("FileImport") == 0; }

CString JoinPath(const CString& folder, const CString& name)
{
    return PylonFolder(folder) + "/bin/" + name;
}

// The CSerial's bytes as a tag payload.
int WriteTag(CProjFile& file, uint8_t tag, const CSerial& s)
{
    return file.WriteTag(tag, s.GetData(), s.GetLength());
}

int WriteTextTag(CProjFile& file, uint8_t tag, const CString& text)
{
    // The closing zero is stored and counted: "abc" makes a payload of 4 bytes, an empty text one
    // of 1 byte.
    std::vector<uint8_t> bytes(text.GetString(), text.GetString() + text.GetLength());
    bytes.push_back(0);
    return file.WriteTag(tag, bytes.data(), uint32_t(bytes.size()));
}

} // namespace

bool IsCreationCategory(const CString& name)
{
    for (const char* c : kCategories)
        if (name.CompareNoCase(c) == 0) return true;
    return false;
}

// Splits the text into name and value, and for FileImport splits the value again into file number
// and file value. The queue changes only after all checks have passed, so a refused text leaves it
// untouched.
int SetProjectParaText(CProjInfo& project, const CString& category, const CString& text)
{
    if (!IsCreationCategory(category)) {
        project.PrintLog(LOG_ERROR, "Sorry, Property Name = %s Is Not Support Yet!", category.GetString());
        return rcode::projcreate::kBadParameter;
    }
    std::vector<CString> parts;
    if (!SplitBraced(text, parts)) {
        project.PrintLog(LOG_ERROR, "Parser Project Parameter Failed");
        return rcode::projcreate::kBadParameter;
    }
    // Name and value are both needed; further strings are ignored.
    if (parts.size() < 2) {
        project.PrintLog(LOG_ERROR, "Catch An Exception,Parser Project Parameter Failed");
        return rcode::projcreate::kShortParameter;
    }
    CreationProperty prop;
    prop.Category = category;
    prop.Name = parts[0];
    prop.Value = parts[1];
    const bool fileImport = IsFileImport(category);
    if (fileImport) {
        std::vector<CString> file;
        if (!SplitBraced(prop.Value, file)) {
            project.PrintLog(LOG_ERROR, "FileImport Property Value Is Invalid, Please Check First");
            return rcode::projcreate::kBadParameter;
        }
        if (file.size() < 2) {
            project.PrintLog(LOG_ERROR, "Catch An Exception,Parser Project Parameter Failed");
            return rcode::projcreate::kShortParameter;
        }
        // For {FilePath}{{127}{a.bin}} the Name is FilePath, Value stays {127}{a.bin}, FileIndex
        // becomes 127 and FileValue a.bin.
        prop.FileIndex = file[0];
        prop.FileValue = file[1];
    }
    // A matching entry is changed in place and keeps its position in the list. For FileImport the
    // file number must match too, so that the same property can be held for several files.
    auto& list = project.m_creationProps;
    for (auto& e : list) {
        if (e.Category.CompareNoCase(prop.Category) != 0 || e.Name.CompareNoCase(prop.Name) != 0) continue;
        if (!fileImport) {
            e.Value = prop.Value;
            return rcode::kOk;
        }
        if (e.FileIndex.CompareNoCase(prop.FileIndex) == 0) {
            e.Value = prop.Value;
            e.FileValue = prop.FileValue;
            return rcode::kOk;
        }
        break;   // the search ends at the first name match
    }
    list.push_back(prop);
    return rcode::kOk;
}

int SetFileImportProperty(CProjInfo& project, int fileNumber, const CString& property, const CString& value)
{
    CString text;
    // FilePath of file 127 with the value a.bin gives {FilePath}{{127}{a.bin}}, the nesting that
    // the two splits in SetProjectParaText expect. Braces inside the value have to balance.
    text.Format("{%s}{{%d}{%s}}", property.GetString(), fileNumber, value.GetString());
    const int rc = SetProjectParaText(project, "FileImport", text);
    // The build flows go on without the property; the line says which one.
    if (rc != 0)
        project.PrintLog(LOG_ERROR, "FileImport Property: %s Of File %d Set Fail, Valued: %s", property.GetString(),
                         fileNumber, value.GetString());
    return rc;
}

int GetEMMCProjectParams(CProjInfo& project, CString& qjmbn, CString& qjxml)
{
    qjmbn.Empty();
    qjxml.Empty();
    CreationProperty prop;
    // Takes eMMC properties until none is left. Other names are taken and dropped without a
    // message, and a later entry of the same name wins. A missing file is no error: its text stays
    // empty and the result is still kOk.
    while (project.TakeCreationProperty("eMMC", prop)) {
        if (prop.Name.CompareNoCase("QJMBN") == 0) {
            qjmbn = prop.Value;
            project.PrintLog(LOG_NORMAL, "Set QJMBN File: %s", qjmbn.GetString());
        } else if (prop.Name.CompareNoCase("QJXML") == 0) {
            qjxml = prop.Value;
            project.PrintLog(LOG_NORMAL, "Set QJXML File: %s", qjxml.GetString());
        }
    }
    if (qjmbn.IsEmpty()) project.PrintLog(LOG_NORMAL, "No QJMBN File Selected");
    if (qjxml.IsEmpty()) project.PrintLog(LOG_NORMAL, "No QJXML File Selected");
    return rcode::kOk;
}

int ImportFilesFromJson(CProjInfo& project, const CreateProjParam& param, bool& isJson)
{
    isJson = false;
    // The first character alone decides: anything but an opening brace is left to the caller as a
    // plain path, with isJson false.
    if (param.TargetFile.IsEmpty() || param.TargetFile[0] != '{') return rcode::kOk;
    project.PrintLog(LOG_NORMAL, "Find the target file is Json string, Parser first to find out the files to be imported");
    // Set before parsing, so it is true on a failure as well.
    isJson = true;
    auto fail = [&] {
        project.PrintLog(LOG_ERROR, "Handle multi-files import failed");
        return rcode::projcreate::kJsonTarget;
    };
    Json::Value root;
    if (!ParseJsonText(param.TargetFile, root, &project.m_log)) {
        project.PrintLog(LOG_ERROR, "Parser Json String Failed, String:%s", param.TargetFile.GetString());
        return fail();
    }
    // JsonCpp throws when a value is not of the type asked for. Properties queued before a failure
    // stay queued until the caller clears them.
    try {
        if (!root.isObject()) return fail();
        const Json::Value& files = root["ImportFile"];
        if (!files.isArray() || files.empty()) return fail();
        for (Json::ArrayIndex i = 0; i < files.size(); ++i) {
            const Json::Value& element = files[i];
            if (!element.isObject()) return fail();
            const Json::Value& props = element["File"];
            // An element without "File" is passed over but still uses up its number.
            if (props.isNull()) continue;
            if (!props.isArray()) return fail();
            for (const Json::Value& pair : props) {
                // Entries whose members are not both texts are refused.
                if (!pair.isObject() || !pair["Property"].isString() || !pair["Value"].isString()) {
                    project.PrintLog(LOG_ERROR, "Property:%s not support yet", "(not a text pair)");
                    continue;
                }
                const CString name = pair["Property"].asString().c_str();
                const CString value = pair["Value"].asString().c_str();
                // File numbers follow the array position, counted from 1: the third element is
                // file 3 even when the second held no properties.
                const int fileNo = int(i) + 1;
                project.PrintLog(LOG_NORMAL, "File[%d] Property:%s, Value:%s", fileNo, name.GetString(),
                                 value.GetString());
                bool known = false;
                for (const char* k : kJsonFileProps)
                    if (name.CompareNoCase(k) == 0) known = true;
                if (!known) {
                    project.PrintLog(LOG_ERROR, "Property:%s not support yet", name.GetString());
                    continue;
                }
                // The result is not needed: a refused property has been logged by the call, and
                // the import goes on.
                SetFileImportProperty(project, fileNo, name, value);
            }
        }
    } catch (const std::exception&) {
        project.PrintLog(LOG_ERROR, "Catch an exception when handling multi-files import");
        return fail();
    }
    return rcode::kOk;
}

int CreateProjParam::IsEMMCChip(int& emmc) const
{
    // Cleared first, so a failed lookup also leaves 0.
    emmc = 0;
    HostLinkSetting setting;
    setting.Load();
    ChipRecord chip;
    // A logger of its own keeps the messages of this query out of a project's log.
    CLogMsg quiet;
    if (GetChipInfo(setting, ChipName, Adapter, chip, &quiet) != 0) return rcode::kFailed;
    if (chip.IsEMMC()) emmc = 1;
    return rcode::kOk;
}

// What tells the build flows apart.
struct CreateProjParam::Flow {
    const char* banner;
    // True: the configuration is written before the buffer is prepared, the EMMCOPTION tag is
    // added for eMMC chips, and the checksum extension and driver extension texts are left out.
    bool emmc;
    const char* description;
    const char* passText;
    const char* failFmt;
};

void CreateProjParam::FillCreateInfo(CProjInfo& project) const
{
    ProjCreateInfo& info = project.m_createInfo;
    // Records the request itself; Build stores this record as the CREATEPARA tag and prints its
    // FunctionMode text in the log heading.
    project.SetCreateParaPairs(info);
    info.ChipName = ChipName;
    info.Adapter = Adapter;
    info.TargetFile = TargetFile;
    info.FunctionMode = GetOperationName(FunctionMode);
}

int CreateProjParam::BuildProject(CProjInfo& project, const CString& projectPath) const
{
    static const Flow flow{"Project Creating......", false, "HostLink Auto Create", "Project Created Pass",
                           "Project Created Fail, ErrCode=%d"};
    return Build(project, projectPath, flow, nullptr, 0);
}

// The option stream becomes the EMMCOPTION tag as it is, and the word goes into the configuration
// at offset 1000. Both are used only when the chip record is of the eMMC class.
int CreateProjParam::BuildEMMCProject(CProjInfo& project, const CString& projectPath, CSerial& emmcOptions,
                                      uint32_t emmcWord) const
{
    static const Flow flow{"Project For EMMC Creating......", true, "HostLink Auto Create For eMMC",
                           "Project for EMMC Created Pass", "Project for EMMC Created Fail, ErrCode=%d"};
    return Build(project, projectPath, flow, &emmcOptions, emmcWord);
}

// The steps run inside a lambda, so that an early return from any of them still reaches the common
// end: result line, progress 100 and the clearing of the queued properties. A new step should
// return its code from within the lambda and not leave Build directly. Tags are written as their
// data becomes ready, which ties the order of the calls to the data they use.
int CreateProjParam::Build(CProjInfo& project, const CString& projectPath, const Flow& flow, CSerial* emmcOptions,
                           uint32_t emmcWord) const
{
    CProjInfo& p = project;
    CLogMsg& log = p.m_log;
    p.m_groupFile = 0;
    p.m_strWorkFolder = CString(AppDir());
    CProjFile file;
    file.SetLogger(&log);
    bool jsonTarget = false;
    // Each step either goes on or ends the build with its code; a message
    // of the ordinary flow only (the eMMC flow logs fewer).
    auto failed = [&](int code, const char* text) {
        // The eMMC flow logs only the texts listed here, compared character by character. A
        // message reworded at its call has to be reworded here too, or that flow stops printing
        // it. A null text logs nothing.
        if (text && (!flow.emmc || std::strcmp(text, "Get Chip Information Failed") == 0 ||
                     std::strcmp(text, "Create Project File Failed. Please Check Whether The Path Is Valid") == 0 ||
                     std::strcmp(text, "Serial Chip Information Failed") == 0 ||
                     std::strcmp(text, "ADD EMMC OPTION Failed") == 0 ||
                     std::strcmp(text, "Get BufferMap Information Failed") == 0))
            p.PrintLog(LOG_ERROR, "%s", text);
        return code;
    };

    int rc = [&]() -> int {
        HostLinkSetting setting;
        if (setting.Load() != 0) {
            p.PrintLog(LOG_NORMAL, "Load HostLink Setting Failed");
            return rcode::projcreate::kHostLinkUnreadable;
        }
        log.SetProgress(0, 100);
        FillCreateInfo(p);
        // Stands before the choice below, which tests m_partitionTable.
        p.SetPartitionTableProperties();

        // The target file.
        if (TargetFile.IsEmpty()) {
            p.PrintLog(LOG_WARNING, "Target File Is Not Specified");
        } else if (p.m_partitionTable) {
            // With a partition table the target is queued with a fixed buffer address and as
            // Binary; it is not tried as JSON.
            SetFileImportProperty(p, 127, "FilePath", TargetFile);
            SetFileImportProperty(p, 127, "BufferAddress", "10000");
            SetFileImportProperty(p, 127, "FileFormat", "Binary");
        } else if (flow.emmc) {
            // This flow does not try the target as JSON either and takes the text as a path.
            SetFileImportProperty(p, 127, "FilePath", TargetFile);
        } else {
            // A JSON target has queued its own files by now, so the path is added only for a plain
            // target. A JSON failure ends the build.
            const int r = ImportFilesFromJson(p, *this, jsonTarget);
            if (r != 0) return r;
            if (!jsonTarget) SetFileImportProperty(p, 127, "FilePath", TargetFile);
        }

        COptionExtApp& ext = GOptionExtApp();
        // The package is optional: a result other than 1 goes on silently. The chip is set before
        // the lookup and the configuration steps, as parts of the chip's configuration may come
        // from the package.
        if (ext.Open(setting.PylonPath) == 1) {
            p.PrintLog(LOG_WARNING, "注意:找到外部扩展包，芯片的部分配置可能来源该配置");
            ext.SetChip(ChipName, Adapter);
        }

        p.PrintLog(LOG_NORMAL, "%s", kStars);
        p.PrintLog(LOG_NORMAL, "%s", flow.banner);
        p.PrintLog(LOG_NORMAL, "DevType      : %s", setting.DevType.GetString());
        p.PrintLog(LOG_NORMAL, "Chip         : %s", ChipName.GetString());
        p.PrintLog(LOG_NORMAL, "Adapter      : %s", Adapter.GetString());
        if (jsonTarget) p.PrintLog(LOG_NORMAL, "Target File  : Use Json String as File Imports");
        else p.PrintLog(LOG_NORMAL, "Target File  : %s", TargetFile.GetString());
        p.PrintLog(LOG_NORMAL, "Function Mode: %s", p.m_createInfo.FunctionMode.GetString());
        p.PrintLog(LOG_NORMAL, "Project Path : %s", projectPath.GetString());

        ChipRecord chip;
        int r = GetChipInfo(setting, ChipName, Adapter, chip, &log);
        if (r != 0) return failed(r, "Get Chip Information Failed");
        // Comes after the lookup, so an unknown chip ends the build before the project path is
        // touched.
        r = file.CreateHeader(projectPath, projfmt::kReservedEntries, 0, setting.DevType, "", "", 0);
        if (r != 0) return failed(r, "Create Project File Failed. Please Check Whether The Path Is Valid");
        log.SetProgress(10, 100);

        // This stream is reused from tag to tag and cleared before each section is serialised;
        // leftover bytes would end up in the next tag.
        CSerial s;
        if (!flow.emmc) {
            // Must come before the CONFIG tag: in this flow m_spcData is serialised below without
            // a further configuration step.
            r = p.PrepareCreateBuffer(setting, chip, p.m_fileImports);
            if (r != 0) return r;
        }
        try {
            s.Clear();
            // A stream failure shows as an exception, not as a result, and is turned into a build
            // code here.
            chip.Serial(s);
        } catch (const CQJException&) {
            return failed(rcode::projcreate::kChipDataFailed, "Serial Chip Information Failed");
        }
        if ((r = WriteTag(file, PROJ_TAG_CHIPDATA, s)) != 0) return failed(r, "Add ChipData Failed");
        p.m_chipData.m_chip = chip;
        log.SetProgress(20, 100);

        if (!flow.emmc) {
            s.Clear();
            p.m_spcData.Serial(s);
            if ((r = WriteTag(file, PROJ_TAG_CONFIG, s)) != 0) return failed(r, "Add ChipSpcBit Failed");
        } else {
            // Only a receiver for the call below. The tag is written from m_spcData, once the word
            // has been put in.
            CSerial config;
            if ((r = p.SetConfigProperties(chip, setting, config)) != 0) return r;
            // The eMMC verify sum belongs to the stored configuration: it is
            // set before the tag is written, so that the project file holds it.
            const uint8_t word[4] = {uint8_t(emmcWord), uint8_t(emmcWord >> 8), uint8_t(emmcWord >> 16),
                                     uint8_t(emmcWord >> 24)};
            // Low byte first: 0x11223344 is stored as 44 33 22 11 in bytes 1000 to 1003.
            if (chip.IsEMMC()) p.m_spcData.WriteAt(1000, word, 4);
            s.Clear();
            p.m_spcData.Serial(s);
            if ((r = WriteTag(file, PROJ_TAG_CONFIG, s)) != 0) return r;
            if ((r = p.PrepareBuffer(PylonFolder(setting.PylonPath), chip)) != 0) return r;
            if (chip.IsEMMC()) {
                // The tag is already written. This second write makes sure that the configuration
                // in memory holds the word whatever PrepareBuffer did to it.
                p.m_spcData.WriteAt(1000, word, 4);
                // An eMMC chip needs its options: a null stream fails like a write error, and both
                // give kRefused.
                if (!emmcOptions || WriteTag(file, PROJ_TAG_EMMCOPTION, *emmcOptions) != 0)
                    return failed(rcode::projcreate::kRefused, "ADD EMMC OPTION Failed");
            }
        }
        log.SetProgress(30, 100);

        s.Clear();
        if ((r = p.SetOptionProperties(p.m_options, setting, chip, s)) != 0) return failed(r, "Get OptionData Failed");
        if ((r = WriteTag(file, PROJ_TAG_OPTION, s)) != 0) return failed(r, "Add ChipOption Failed");
        log.SetProgress(40, 100);

        // A chip file of the bin folder, copied into the project.
        auto chipFile = [&](uint8_t tag, const CString& name) {
            return file.WriteTagFromFile(tag, JoinPath(setting.PylonPath, name), projfmt::kEntryVersion);
        };
        if ((r = chipFile(PROJ_TAG_FPGAFILE, chip.fpgaFile)) != 0) return failed(r, "Add CHIPFPGAFILE Failed");
        // An empty name means the chip has no second FPGA file; m_groupFile, cleared at the start,
        // tells that one was stored.
        if (!chip.fpgaFile2.IsEmpty()) {
            p.m_groupFile = 1;
            if ((r = chipFile(PROJ_TAG_FPGAFILEG8, chip.fpgaFile2)) != 0) return failed(r, "Add CHIPFPGAFILEG8 Failed");
        }
        log.SetProgress(50, 100);
        if ((r = chipFile(PROJ_TAG_ALOGFILE, chip.algoFile)) != 0) return failed(r, "Add CHIPALGOFILE Failed");
        log.SetProgress(60, 100);
        if ((r = chipFile(PROJ_TAG_APPFILE, chip.appFile)) != 0) return failed(r, "Add CHIPAPPFILE Failed");
        log.SetProgress(70, 100);

        // A refused voltage or time property leaves its tag out; the build goes on.
        int anySet = 0;
        s.Clear();
        // The call fills anySet before the right side of && reads it. Success with anySet 0 means
        // there is nothing to store, so no tag is written.
        if (p.SetDriverVoltageProperties(anySet, p.m_drvVoltage, s) == 0 && anySet)
            if ((r = WriteTag(file, PROJ_TAG_DRVVOLTAGE, s)) != 0) return failed(r, "Add CHIPDVRVOLTAGE Failed");
        log.SetProgress(80, 100);
        s.Clear();
        if (p.SetDriverTimeProperties(anySet, p.m_drvTime, s) == 0 && anySet)
            if ((r = WriteTag(file, PROJ_TAG_DRVTIME, s)) != 0) return failed(r, "Add CHIPDVRTIME Failed");
        log.SetProgress(90, 100);

        s.Clear();
        if ((r = p.SetSystemInformation(setting, p.m_sysCfg, s)) != 0) return failed(r, "Get SysInfoData Failed");
        if ((r = WriteTag(file, PROJ_TAG_SYSTEM, s)) != 0) return failed(r, "Get TAG_SYSTEM Failed");

        // Read from m_options, so it has to follow the option step above.
        if (!flow.emmc && p.m_options.m_checksumExtValid) {
            // The plug-in's own text, as the reader of the tag parses it.
            const CString text = p.m_options.m_checksumExtText;
            if ((r = WriteTextTag(file, PROJ_TAG_CHECKSUMEXT, text)) != 0) return failed(r, "Save TAG_CHECKSUMEXT error");
        }

        s.Clear();
        if ((r = p.GetProjectInfoData(setting, flow.description, s)) != 0) return r;
        if ((r = WriteTag(file, PROJ_TAG_PROJINFO, s)) != 0) return r;

        s.Clear();
        // Whatever the code of a failure here, the build reports kRefused.
        if (p.m_dataBuffer.GetDataPaneLib().SerialBufferInfo(s) != 0)
            return failed(rcode::projcreate::kRefused, "Get BufferMap Information Failed");
        if ((r = WriteTag(file, PROJ_TAG_BUFFERMAP, s)) != 0) return failed(r, "Get MULTIDATAPANE Failed");

        s.Clear();
        if ((r = p.m_fileImports.SerialFilesInfo(s)) != 0) return failed(r, "Get FILEIMPORT Failed");
        if ((r = WriteTag(file, PROJ_TAG_MULTIFILESINFO, s)) != 0) return failed(r, "Get FILEIMPORT Failed");

        s.Clear();
        p.m_dataBuffer.SerialALVBuff(s, chip.sectorSize);
        // An empty result leaves the tag out of the file.
        if (s.GetLength() > 0)
            if ((r = WriteTag(file, PROJ_TAG_ALVBUFF, s)) != 0) return failed(r, "Add CHIPALVBUFF Failed");

        s.Clear();
        if ((r = p.m_createInfo.Serial(s)) != 0) return failed(r, "Add PROJCREATEPARA Failed");
        if ((r = WriteTag(file, PROJ_TAG_CREATEPARA, s)) != 0) return failed(r, "Add PROJCREATEPARA Failed");

        if ((r = p.AddUserBuffToProj(file)) != 0) return failed(r, "Get AddUserBuffToProj Failed");

        if (!flow.emmc) {
            // The chip has to be set first, as the text is built from it.
            p.m_drvExt.SetChip(setting.PylonPath, chip);
            if ((r = WriteTextTag(file, PROJ_TAG_DRVEXTTEXT, p.m_drvExt.BuildExtJson())) != 0)
                return failed(r, "Add PROJCREATEPARA Failed");
        }
        // Comes last, when the tags it has to list are in the file. A build that fails earlier
        // ends without this step.
        if ((r = file.WriteDirectory()) != 0) return failed(r, "SaveFile Failed");
        p.PrintLog(LOG_NORMAL, "%s", flow.passText);
        return rcode::kOk;
    }();

    if (rc != 0) p.PrintLog(LOG_NORMAL, flow.failFmt, rc);
    p.PrintLog(LOG_NORMAL, "%s", kStars);
    log.SetProgress(100, 100);
    // Done after a failure too, otherwise the next build with this project would inherit the
    // properties and file imports of this one.
    p.ClearCreationProperties();
    p.m_fileImports.Reset();
    return rc;
}

// Fills the project object for use in memory: settings, chip, chip file paths, configuration,
// options and system information. The target file is only logged and recorded, not imported, and
// no tag is written. The queued creation properties are not cleared here. On success chip holds
// the looked-up record; an early return leaves the later parts of the project unset.
int CreateProjParam::InitProjectEnv(CProjInfo& project, ChipRecord& chip) const
{
    CProjInfo& p = project;
    p.m_groupFile = 0;
    p.m_strWorkFolder = CString(AppDir());
    HostLinkSetting setting;
    if (setting.Load() != 0) {
        p.PrintLog(LOG_NORMAL, "Load HostLink Setting Failed");
        return rcode::projcreate::kHostLinkUnreadable;
    }
    p.m_log.SetProgress(0, 100);
    FillCreateInfo(p);
    COptionExtApp& ext = GOptionExtApp();
    if (ext.Open(setting.PylonPath) == 1) {
        p.PrintLog(LOG_WARNING, "注意:找到外部扩展包，芯片的部分配置可能来源该配置");
        ext.SetChip(ChipName, Adapter);
    }
    p.PrintLog(LOG_NORMAL, "%s", kStars);
    p.PrintLog(LOG_NORMAL, "Init Project Environment......");
    p.PrintLog(LOG_NORMAL, "DevType      : %s", setting.DevType.GetString());
    p.PrintLog(LOG_NORMAL, "Chip         : %s", ChipName.GetString());
    p.PrintLog(LOG_NORMAL, "Adapter      : %s", Adapter.GetString());
    p.PrintLog(LOG_NORMAL, "Target File  : %s", TargetFile.GetString());
    p.PrintLog(LOG_NORMAL, "Function Mode: %s", p.m_createInfo.FunctionMode.GetString());

    int rc = GetChipInfo(setting, ChipName, Adapter, chip, &p.m_log);
    if (rc != 0) {
        p.PrintLog(LOG_ERROR, "Get Chip Information Failed");
        return rc;
    }
    p.m_chipData.m_chip = chip;
    const CString bin = PylonFolder(setting.PylonPath) + "/bin";
    // The app file has a fixed name here; the other three names come from the chip record.
    p.m_chipFiles.SetFile(CChipCfgFiles::APP, bin + "/burn.app");
    p.m_chipFiles.SetFile(CChipCfgFiles::ALGO, bin + "/" + chip.algoFile);
    p.m_chipFiles.SetFile(CChipCfgFiles::FPGA, bin + "/" + chip.fpgaFile);
    p.m_chipFiles.SetFile(CChipCfgFiles::FPGA2, bin + "/" + chip.fpgaFile2);

    CSerial s;
    // The calls from here on matter for what they set in the project. The bytes they put into s
    // are thrown away by the next Clear or at the end.
    if ((rc = p.SetConfigProperties(chip, setting, s)) != 0) return rc;
    p.m_log.SetProgress(30, 100);
    s.Clear();
    if ((rc = p.SetOptionProperties(p.m_options, setting, chip, s)) != 0) return rc;
    p.m_log.SetProgress(70, 100);
    int anySet = 0;
    s.Clear();
    // Unlike the configuration and option steps, the voltage, time and system steps do not end the
    // preparation; their results are not looked at.
    p.SetDriverVoltageProperties(anySet, p.m_drvVoltage, s);
    p.m_log.SetProgress(80, 100);
    s.Clear();
    p.SetDriverTimeProperties(anySet, p.m_drvTime, s);
    p.m_log.SetProgress(90, 100);
    s.Clear();
    p.SetSystemInformation(setting, p.m_sysCfg, s);
    s.Clear();
    return p.GetProjectInfoData(setting, "Only Used In Memory", s);
}
