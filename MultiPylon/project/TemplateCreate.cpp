/*
 * Builds a new project file from a template file and a JSON text that names the template and the
 * files to import. ParseTemplatePara fills the import table and the template path;
 * BuildProjectByTemplate then loads the template into the CProjInfo, writes the project tag by tag
 * through a CProjFile and finishes with the directory. The CProjInfo serves as shared working
 * memory: chip data, options and buffer are read into it and serialized from it. The tag directory
 * must be read before tags are looked up, and the buffer filled before the checksum is calculated.
 */
#include "TemplateCreate.h"

#include "CBinFile.h"
#include "CProjFile.h"
#include "CProjInfo.h"
#include "CreateProjParam.h"
#include "HostLinkSetting.h"
#include "common/CSerial.h"
#include "common/Checksum.h"
#include "common/JsonText.h"
#include "common/ReturnCodes.h"
#include "common/platform/AppDir.h"

#include <json/json.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const char kStars[] = "***********************************************************************";

// Takes bare hex digits in either case, with no 0x prefix, sign or blanks. Each digit shifts the
// value left by four bits, so "1F" goes from 1 to 31. The limit of 16 digits keeps the value
// within 64 bits. ok stays false for an empty text, a foreign character or a 17th digit.
uint64_t ParseHex64(const CString& text, bool& ok)
{
    ok = false;
    uint64_t v = 0;
    int digits = 0;
    for (char c : text.str()) {
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0 || ++digits > 16) return 0;
        v = v << 4 | uint64_t(d);
    }
    ok = digits > 0;
    return v;
}

CString ComputerName()
{
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return "Unknown";
    return host;
}

// True when the bytes equal one of the ".chk" plug-ins of the folder.
bool IsShippedPlugin(const CString& binFolder, const CSerial& payload)
{
    // Compares content, not names, so the plug-in matches under whatever file name the folder
    // holds it. The size test spares reading and hashing files that cannot match. A folder that
    // cannot be opened sets ec and yields an empty loop, hence false.
    uint8_t want[32];
    Sha256Standard(payload.GetData(), payload.GetLength(), want);
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(binFolder.str(), ec)) {
        if (e.path().extension() != ".chk" || !e.is_regular_file(ec)) continue;
        if (e.file_size(ec) != payload.GetLength()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        uint8_t have[32];
        Sha256Standard(bytes.data(), bytes.size(), have);
        if (std::memcmp(have, want, 32) == 0) return true;
    }
    return false;
}

} // namespace

int ParseTemplatePara(CProjInfo& project, FileImportTable& files, const CString& json, ProjCreateInfo& info)
{
    // Entries of an earlier import are dropped first. A failure further down returns at once and
    // leaves the entries read so far in the table; BuildProjectByTemplate resets it at its end.
    files.files.clear();
    Json::Value root;
    if (!ParseJsonText(json, root, &project.m_log) || !root.isObject()) {
        project.PrintLog(LOG_ERROR, "Parser TemplatePara Failed");
        return rcode::projcreate::kJsonTarget;
    }
    // On this non-const root operator[] adds a null member for a missing name, so isNull catches
    // both an absent TemplatePath and an explicit null.
    const Json::Value& tp = root["TemplatePath"];
    if (tp.isNull()) {
        project.PrintLog(LOG_ERROR, "Parser TemplatePara Failed, Can't Find \"TemplatePath\"");
        return rcode::projcreate::kJsonTarget;
    }
    if (!tp.isString()) {
        project.PrintLog(LOG_ERROR, "Parser TemplatePara Failed, \"TemplatePath\" Should be String");
        return rcode::projcreate::kJsonTarget;
    }
    info.TemplatePath = tp.asString().c_str();
    // Membership is tested before root["ImportFile"] is touched, because that access would create
    // the member. An explicit null is accepted and means no files to import, while an absent name
    // is an error.
    if (!root.isMember("ImportFile")) {
        project.PrintLog(LOG_ERROR, "Parser TemplatePara Failed, Can't Find \"ImportFile\"");
        return rcode::projcreate::kJsonTarget;
    }
    const Json::Value& list = root["ImportFile"];
    if (!list.isArray() && !list.isNull()) {
        project.PrintLog(LOG_ERROR, "Parser TemplatePara Failed, \"ImportFile\" Should be Array");
        return rcode::projcreate::kJsonTarget;
    }
    // Each array element yields one entry, even when it is no object or has no "File" array; such
    // an entry keeps the defaults. That way fileNumber matches the position in the table: the
    // third element gets number 2 and lands at index 2.
    for (Json::ArrayIndex i = 0; list.isArray() && i < list.size(); ++i) {
        FileImportEntry f;
        f.parser = "Auto";
        f.fileNumber = i;
        const Json::Value& props = list[i].isObject() ? list[i]["File"] : Json::Value::nullSingleton();
        for (Json::ArrayIndex k = 0; props.isArray() && k < props.size(); ++k) {
            const Json::Value& e = props[k];
            if (!e.isObject() || !e["Property"].isString() || !e["Value"].isString()) {
                project.PrintLog(LOG_ERROR, "Parser TemplatePara Failed, \"Property\" And \"Value\" Should be String");
                return rcode::projcreate::kJsonTarget;
            }
            const CString name = e["Property"].asString().c_str();
            const CString value = e["Value"].asString().c_str();
            bool ok = true;
            if (name.CompareNoCase("FilePath") == 0) f.filePath = value;
            else if (name.CompareNoCase("FileFormat") == 0) f.parser = value;
            else if (name.CompareNoCase("BufferAddress") == 0) f.bufferAddress = ParseHex64(value, ok);
            else if (name.CompareNoCase("FileAddress") == 0) f.fileAddress = ParseHex64(value, ok);
            else if (name.CompareNoCase("LoadLength") == 0) f.loadLength = ParseHex64(value, ok);
            else if (name.CompareNoCase("WordAddress") == 0) f.wordAddress = value.CompareNoCase("TRUE") == 0 ? 1 : 2;
            else if (name.CompareNoCase("Swap") == 0) {
                // The position in the list is the stored code, so "Word Swap" gives 2. A text that
                // matches none leaves f.swap as it was.
                static const char* const kSwaps[] = {"No Swap", "Byte Swap", "Word Swap", "B+W"};
                for (uint32_t s = 0; s < 4; ++s)
                    if (value.CompareNoCase(kSwaps[s]) == 0) f.swap = s;
            } else {
                project.PrintLog(LOG_ERROR, "Property Name:%s Not Support", name.GetString());
                continue;
            }
            if (!ok) {
                project.PrintLog(LOG_ERROR, "Parser TemplatePara Failed, %s=%s Is Not A Hexadecimal Number",
                                 name.GetString(), value.GetString());
                return rcode::projcreate::kJsonTarget;
            }
        }
        files.files.push_back(f);
    }
    return rcode::kOk;
}

int BuildProjectByTemplate(CProjInfo& project, const CString& projectPath, const CString& paramJson)
{
    CProjInfo& p = project;
    CLogMsg& log = p.m_log;
    p.m_groupFile = 0;
    p.m_strWorkFolder = CString(AppDir());
    // The template's chip files are read under the new project's name; the
    // object is no loaded project afterwards (its chip files are deleted).
    CString title = projectPath;
    // "/work/demo.v2.prj" becomes "demo.v2": the folder goes first, then the last extension. A dot
    // at position 0 is kept, so ".prj" stays whole instead of turning into an empty name.
    const int slash = title.ReverseFind('/');
    if (slash >= 0) title = title.Mid(slash + 1);
    const int dot = title.ReverseFind('.');
    if (dot > 0) title = title.Left(dot);
    if (!IsBareFileName(title.str())) title = "Template";
    p.m_strProjName = title;
    p.PrintLog(LOG_NORMAL, "Create Project By Template");
    CBinFile tmpl;
    CProjFile file;
    file.SetLogger(&log);

    // Copies a template tag unchanged; -12 when the template lacks it.
    auto copyTag = [&](uint8_t tag) -> int {
        CSerial s;
        int r = p.ReadTagInto(tag, tmpl, s);
        if (r != 0) return r;
        return file.WriteTag(tag, s.GetData(), s.GetLength());
    };
    auto hasTag = [&](uint8_t tag) {
        ProjTagEntry e;
        return p.FindTag(tag, e) >= 0;
    };

    // The steps run in a lambda so that each early return still reaches the cleanup behind it,
    // with the first nonzero code as the result.
    int rc = [&]() -> int {
        int r = ParseTemplatePara(p, p.m_fileImports, paramJson, p.m_createInfo);
        if (r != 0) return r;
        const CString& tpath = p.m_createInfo.TemplatePath;
        p.PrintLog(LOG_NORMAL, "Loading project template: %s", tpath.GetString());
        if (!tmpl.Open(CString(ToNativePath(tpath.str()).c_str()), CBinFile::modeRead)) {
            p.PrintLog(LOG_ERROR, "Open Project template Error, ProjName=%s", tpath.GetString());
            p.PrintLog(LOG_ERROR, "ErrMsg=%.1024s", std::strerror(errno));
            return rcode::projcreate::kTemplateOpen;
        }
        ProjFileHeader header;
        // The header leads to the directory and the directory to the tags, so these reads keep
        // this order. The project path is first handed to CProjFile after them, so a template that
        // fails here does not start a new file.
        if ((r = p.ReadTemplateHeader(tmpl, header)) != 0) return r;
        if ((r = p.ReadTagDirectory(tmpl, header)) != 0) return r;
        if ((r = p.ReadBufferInfo(tmpl)) != 0) return r;
        if ((r = p.ReadChipData(tmpl, 1)) != 0) return r;
        if ((r = p.ReadRemapTag(tmpl)) != 0) return r;
        log.SetProgress(0, 100);
        // Serial below stores these four in the CREATEPARA tag, so values left from an earlier
        // creation must not survive. TemplatePath stays, as tpath refers to it.
        p.m_createInfo.ChipName.Empty();
        p.m_createInfo.Adapter.Empty();
        p.m_createInfo.TargetFile.Empty();
        p.m_createInfo.FunctionMode.Empty();

        ChipRecord& chip = p.m_chipData.m_chip;
        p.PrintLog(LOG_NORMAL, "%s", kStars);
        p.PrintLog(LOG_NORMAL, "Project Creating By Template......");
        p.PrintLog(LOG_NORMAL, "DevType      : %s", header.GetDevType().GetString());
        p.PrintLog(LOG_NORMAL, "Chip         : %s", chip.name.GetString());
        p.PrintLog(LOG_NORMAL, "Adapter      : %s", chip.adapter.GetString());
        p.PrintLog(LOG_NORMAL, "Project Path : %s", projectPath.GetString());
        // Starts the new file with room for 25 directory entries. The code below writes up to 17
        // tags itself, and AddUserBuffToProj comes on top, so a further tag must still fit.
        if ((r = file.CreateHeader(projectPath, projfmt::kReservedEntries, 0, header.GetDevType(), "", "", 0)) != 0) {
            p.PrintLog(LOG_ERROR, "Create Project File Failed. Please Check Whether The Path Is Valid");
            return r;
        }
        log.SetProgress(10, 100);
        CSerial s;
        try {
            p.m_chipData.Serial(s);
        } catch (const CQJException&) {
            p.PrintLog(LOG_ERROR, "Create Project File Failed. Get ChipData Failed");
            return rcode::projcreate::kChipDataFailed;
        }
        if ((r = file.WriteTag(PROJ_TAG_CHIPDATA, s.GetData(), s.GetLength())) != 0) return r;
        log.SetProgress(20, 100);

        if ((r = p.ReadConfig(tmpl)) != 0) return r;
        s.Clear();
        p.m_spcData.Serial(s);
        if ((r = file.WriteTag(PROJ_TAG_CONFIG, s.GetData(), s.GetLength())) != 0) return r;

        // The checksum plug-in: only a copy of a plug-in the chip database ships.
        ProjTagEntry e;
        if (p.FindTag(PROJ_TAG_CHKPLUGIN, e) < 0) {
            p.PrintLog(LOG_ERROR, "Create Project File Failed. Can't Find Checksum Tag");
            return rcode::projcreate::kNoChecksumTag;
        }
        CSerial plugin;
        if ((r = p.GetTagData(e, tmpl, plugin)) != 0) {
            p.PrintLog(LOG_ERROR, "Create Project File Failed. Save Checksum File Failed");
            return r;
        }
        HostLinkSetting setting;
        setting.Load();
        const CString bin = PylonFolder(setting.PylonPath) + "/bin";
        // CalcChecksumWithDllFile below uses the plug-in to calculate the checksum, so the bytes
        // from the template must first equal a .chk file in the bin folder. The test has to stay
        // ahead of saving and using the file.
        if (!IsShippedPlugin(bin, plugin)) {
            p.PrintLog(LOG_ERROR, "Create Project File Failed. The Checksum Plug-in Of The Template Is None Of %s/*.chk",
                       bin.GetString());
            return rcode::projcreate::kPluginNotTrusted;
        }
        // SetOwnFile names the file and SaveTmpFile then writes it, so their order matters; the ||
        // chain stops at the first failure with its code in r. Mode 0600 stands for read and write
        // by the owner alone.
        if ((r = p.m_chipFiles.SetOwnFile(CChipCfgFiles::CHECKSUM, "Tmplate.chk")) != 0 ||
            (r = p.m_chipFiles.SaveTmpFile(CChipCfgFiles::CHECKSUM, plugin, 0600)) != 0) {
            p.PrintLog(LOG_ERROR, "Create Project File Failed. Save Checksum File Failed");
            return r;
        }
        if (p.FindTag(PROJ_TAG_DRVEXTFILE, e) >= 0) {
            CSerial ext;
            if ((r = p.m_chipFiles.SetOwnFile(CChipCfgFiles::DRVEXT, "Tmplate.extdata")) != 0 ||
                (r = p.GetTagData(e, tmpl, ext)) != 0 ||
                (r = p.m_chipFiles.SaveTmpFile(CChipCfgFiles::DRVEXT, ext, 0600)) != 0) {
                p.PrintLog(LOG_ERROR, "Create Project File Failed. Save ExtData File Failed");
                return r;
            }
        }
        // Fills the data buffer using the import table. It has to come before the checksum, which
        // is calculated over that buffer.
        if ((r = p.PrepareTemplateBuffer(tmpl, chip, p.m_fileImports)) != 0) return r;
        log.SetProgress(30, 100);

        if ((r = p.ReadOptions(tmpl, 0)) != 0) return r;
        uint64_t checksum = 0;
        if ((r = p.m_options.CalcChecksumWithDllFile(p.m_chipFiles.GetFile(CChipCfgFiles::CHECKSUM), chip,
                                                     &p.m_spcData, p.GetDataBuffer(), checksum)) != 0) {
            p.PrintLog(LOG_ERROR, "Calculate Checksum Failed");
            return r;
        }
        // The template's stored checksum is replaced, since imported files can change the data. It
        // must be set before Serial, or the OPTION tag would carry the old value.
        p.m_options.m_checksum = checksum;
        s.Clear();
        try {
            p.m_options.Serial(s);
        } catch (const CQJException&) {
            p.PrintLog(LOG_ERROR, "Create Project File Failed. Get ChipOption Failed");
            return rcode::projcreate::kChipDataFailed;
        }
        if ((r = file.WriteTag(PROJ_TAG_OPTION, s.GetData(), s.GetLength())) != 0) return r;

        log.SetProgress(40, 100);
        if ((r = copyTag(PROJ_TAG_FPGAFILE)) != 0) return r;
        // A chip that names a second FPGA file makes the FPGAFILEG8 tag mandatory; otherwise the
        // tag is left out even if the template has it.
        if (!chip.fpgaFile2.IsEmpty()) {
            p.m_groupFile = 1;
            if (!hasTag(PROJ_TAG_FPGAFILEG8)) {
                p.PrintLog(LOG_ERROR, "Can't Find Gang8FPGA Config");
                return rcode::projcreate::kTagMissing;
            }
            if ((r = copyTag(PROJ_TAG_FPGAFILEG8)) != 0) {
                p.PrintLog(LOG_ERROR, "Add Gang8FPGA Config Failed");
                return r;
            }
        }
        log.SetProgress(50, 100);
        if ((r = copyTag(PROJ_TAG_ALOGFILE)) != 0) return r;
        log.SetProgress(60, 100);
        if ((r = copyTag(PROJ_TAG_APPFILE)) != 0) return r;
        // Optional tags go along when they read back intact.
        const uint8_t optional[] = {PROJ_TAG_DRVVOLTAGE, PROJ_TAG_DRVTIME, PROJ_TAG_SYSTEM};
        // Runs 70, 80, 90, whether or not each tag is present. A tag that cannot be read is
        // dropped, but a failed write still ends the creation.
        uint32_t progress = 70;
        for (uint8_t tag : optional) {
            log.SetProgress(progress, 100);
            progress += 10;
            CSerial t;
            if (hasTag(tag) && p.ReadTagInto(tag, tmpl, t) == 0)
                if ((r = file.WriteTag(tag, t.GetData(), t.GetLength())) != 0) return r;
        }
        if (p.m_options.m_checksumExtValid) {
            // The plug-in's own text, as the reader of the tag parses it.
            const CString text = p.m_options.m_checksumExtText;
            // The extra byte is the terminating zero, which belongs to the payload: "ab" is stored
            // as three bytes and an empty text as one.
            std::vector<uint8_t> bytes(text.GetString(), text.GetString() + text.GetLength() + 1);
            if ((r = file.WriteTag(PROJ_TAG_CHECKSUMEXT, bytes.data(), uint32_t(bytes.size()))) != 0) {
                p.PrintLog(LOG_ERROR, "Save TAG_CHECKSUMEXT error");
                return r;
            }
        }
        CSerial info;
        if (hasTag(PROJ_TAG_PROJINFO) && p.ReadTagInto(PROJ_TAG_PROJINFO, tmpl, info) == 0) {
            // The five texts must all be readable; a short payload ends the creation. Texts 1 to 3
            // are replaced with the creation time, the computer name and a fixed sentence; texts 0
            // and 4 pass through from the template.
            CString texts[5];
            try {
                for (CString& t : texts) info >> t;
            } catch (const CQJException&) {
                return rcode::projread::kRefused;
            }
            const std::time_t now = std::time(nullptr);
            std::tm t {};
            localtime_r(&now, &t);
            texts[1].Format("%04d%02d%02d:%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min);
            texts[2] = ComputerName();
            texts[3] = "This project is created by template automatically";
            s.Clear();
            for (const CString& x : texts) s << x;
            if ((r = file.WriteTag(PROJ_TAG_PROJINFO, s.GetData(), s.GetLength())) != 0) return r;
        }
        s.Clear();
        if (p.m_dataBuffer.GetDataPaneLib().SerialBufferInfo(s) != 0) {
            p.PrintLog(LOG_ERROR, "Get BufferMap Information Failed");
            return rcode::projcreate::kRefused;
        }
        if ((r = file.WriteTag(PROJ_TAG_BUFFERMAP, s.GetData(), s.GetLength())) != 0) return r;
        s.Clear();
        if ((r = p.m_fileImports.SerialFilesInfo(s)) != 0) return r;
        if ((r = file.WriteTag(PROJ_TAG_MULTIFILESINFO, s.GetData(), s.GetLength())) != 0) return r;
        s.Clear();
        p.m_dataBuffer.SerialALVBuff(s, chip.sectorSize);
        if (s.GetLength() > 0 && (r = file.WriteTag(PROJ_TAG_ALVBUFF, s.GetData(), s.GetLength())) != 0) return r;
        s.Clear();
        if ((r = p.m_createInfo.Serial(s)) != 0) return r;
        if ((r = file.WriteTag(PROJ_TAG_CREATEPARA, s.GetData(), s.GetLength())) != 0) return r;
        if ((r = p.AddUserBuffToProj(file)) != 0) return r;
        if ((r = copyTag(PROJ_TAG_DRVEXTTEXT)) != 0) return r;
        // Comes last, since the directory can describe only tags that are already written.
        return file.WriteDirectory();
    }();

    // From here on the code runs after success and failure alike. The temporary plug-in and
    // extension files are removed, and with the name emptied the object no longer stands for a
    // project.
    p.m_chipFiles.DeleteFiles();
    p.m_strProjName.Empty();
    if (rc == 0) p.PrintLog(LOG_NORMAL, "Project Created Pass");
    else p.PrintLog(LOG_NORMAL, "Project Created Fail, ErrCode=%d", rc);
    if (tmpl.IsOpen()) {
        tmpl.Close();
        p.PrintLog(LOG_NORMAL, "CloseFile");
    }
    p.PrintLog(LOG_NORMAL, "%s", kStars);
    log.SetProgress(100, 100);
    p.ClearCreationProperties();
    p.m_fileImports.Reset();
    return rc;
}
