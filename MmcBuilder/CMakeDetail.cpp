/*
 * Runs the make of one master card from a JSON job. MakeMcard loads the settings, parses the job,
 * opens the card, has the input analysed, programmed and verified, and closes the card before an
 * image is saved. Requests go out through Cmd to the host's programmer record, which must be set
 * beforehand; log text, progress and card information come back through OnDeviceTag on the same
 * object. The steps share the file records, the partition sums and the card information.
 */
#include "CMakeDetail.h"

#include "common/JsonText.h"
#include "common/platform/IniFile.h"
#include "common/platform/LeBytes.h"
#include "common/platform/MsgBoxHook.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

using namespace mmc;

std::string MmcLocalPath(const std::string& path)
{
    std::string local = path;
    for (char& c : local)
        if (c == '\\') c = '/';
    return local;
}

CMakeDetail::CMakeDetail()
{
    for (uint32_t i = 0; i < kPartitions; ++i) m_sums[i].index = uint8_t(i);
}

void CMakeDetail::SetLog(MmcLogCallback log, void* param)
{
    m_log = log;
    m_logParam = param;
}

void CMakeDetail::SetProgress(MmcProgressCallback progress, void* param)
{
    m_progress = progress;
    m_progressParam = param;
}

// Takes a copy, so the address Cmd later hands to customCommand is that of m_prog and not of the
// host's record. A null pointer keeps the record set before.
void CMakeDetail::SetIProg(const MmcIProg* prog)
{
    if (prog) m_prog = *prog;
}

void CMakeDetail::SetCardInfo(const uint8_t info[291]) { memcpy(m_cardInfo, info, sizeof m_cardInfo); }

void CMakeDetail::Log(const char* fmt, ...)
{
    if (!m_log) return;
    char line[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    m_log(m_logParam, line);
}

void CMakeDetail::Progress(uint32_t current, uint32_t total)
{
    if (m_progress) m_progress(m_progressParam, current, total);
}

int CMakeDetail::Cmd(uint32_t tag, const void* data, uint32_t length)
{
    if (!m_prog.customCommand) return -1;
    return m_prog.customCommand(&m_prog, tag, length, static_cast<const uint8_t*>(data));
}

int CMakeDetail::CmdU32(uint32_t tag, uint32_t value)
{
    uint8_t p[4];
    Put32(p, value);
    return Cmd(tag, p, 4);
}

int CMakeDetail::SetChipInfo(const char* json)
{
    Json::Value root;
    if (!json || !ParseJsonText(json, strlen(json), root)) return -1;
    auto text = [&](const char* key) -> std::string {
        return root.isObject() && root[key].isString() ? root[key].asString() : std::string();
    };
    m_chip.name = text("Name");
    m_chip.type = text("Type");
    m_chip.pack = text("Pack");
    m_chip.manu = text("Manu");
    m_chip.adapter = text("Adapter");
    m_chip.version = uint32_t(strtol(text("Version").c_str(), nullptr, 10));
    // Both identifiers are read as hexadecimal and the version as decimal: "10" gives 16 here and
    // 10 above. A missing key or a value that is not a string reads as empty text and so gives 0.
    m_chip.chipID = uint32_t(strtoul(text("ChipID").c_str(), nullptr, 16));
    m_chip.skbID = uint32_t(strtoul(text("SkbID").c_str(), nullptr, 16));
    return 0;
}

std::string CMakeDetail::OwnFolder()
{
    Dl_info info{};
    // dladdr gets the address of a function in this code and so names the library that holds it,
    // wherever it was loaded from. If it names nothing, or a path without a slash, the current
    // folder is used.
    if (dladdr(reinterpret_cast<void*>(&CMakeDetail::OnDeviceTag), &info) == 0 || !info.dli_fname) return ".";
    std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Sets all fields of m_set, so a change made through Settings() lasts only until the next make. A
// key missing from the ini file reads as 1.
void CMakeDetail::LoadSetting(const std::string& folder)
{
    const std::string path = folder + "/data/eMMCCfg.ini";
    Log("MakeDetail LoadSetting:%s", path.c_str());
    m_set.intelMake = int(GetPrivateProfileInt("Config", "IntelMake", 1, path.c_str()));
    m_set.eraseEnWhenIntelMakeDisable = int(GetPrivateProfileInt("Config", "EraseEnWhenIntelMakeDisable", 1, path.c_str()));
    m_set.makePos = GetPrivateProfileInt("Config", "MakePos", 1, path.c_str());
    m_set.checksumKind = 1;
    m_set.operation = "Program";
    m_set.fill = 0;
    Log("MakeDetail LoadSetting Done");
}

// Returns -1 for unreadable JSON, a file that cannot be opened or a package that cannot be parsed,
// and -2 for another platform. The previous job's results are cleared first, so a failure leaves
// no old records behind.
int CMakeDetail::ParseJob(const char* json)
{
    m_records.clear();
    m_qjmbn.clear();
    m_qjxml.clear();
    m_bin.clear();
    m_parsed = false;
    Json::Value root;
    if (!json || !ParseJsonText(json, strlen(json), root) || !root.isObject()) return -1;
    const std::string platform = root["Platform"].isString() ? root["Platform"].asString() : std::string();
    auto text = [](const Json::Value& v, const char* key) -> std::string {
        return v.isObject() && v[key].isString() ? v[key].asString() : std::string();
    };
    if (platform == "SeperatedBin") {
        m_platform = PLATFORM_SEPARATED;
        const Json::Value& files = root["Files"];
        if (files.isArray()) {
            for (const Json::Value& f : files) {
                MakeFileRecord rec;
                rec.path = text(f, "FilePath");
                rec.partition = PartitionFromJobName(text(f, "Partition"));
                const std::string addr = text(f, "LoadAddr");
                const char* a = addr.c_str();
                if (a[0] == '0' && (a[1] == 'x' || a[1] == 'X')) a += 2;
                errno = 0;
                rec.loadAddr = strtoull(a, nullptr, 16);
                struct stat st{};
                FILE* fp = fopen(MmcLocalPath(rec.path).c_str(), "rb");
                // fopen can succeed on a directory, so the file type is checked as well. One bad
                // file drops the whole list and fails the job.
                if (!fp || fstat(fileno(fp), &st) != 0 || !S_ISREG(st.st_mode)) {
                    if (fp) fclose(fp);
                    Log("Open File: %s Failed", rec.path.c_str());
                    m_records.clear();
                    return -1;
                }
                fclose(fp);
                rec.size = uint64_t(st.st_size);
                // The end is rounded up to a whole 512-byte block: load address 0x1000 and 700
                // bytes give 4796, kept as 5120 (0x1400).
                rec.endAddr = AlignUp512(rec.loadAddr + rec.size);
                m_records.push_back(std::move(rec));
            }
        }
        if (root.isMember("QJMBN") && root["QJMBN"].isString()) {
            m_qjmbn = root["QJMBN"].asString();
            Log("QJMBN File : %s", m_qjmbn.c_str());
        }
        return 0;
    }
    if (platform == "Dunmere") {
        m_platform = PLATFORM_PACKAGE;
        m_qjxml = text(root, "QJXML");
        m_bin = text(root, "BIN");
        m_package.QjxmlFile = m_qjxml;
        m_package.BinFile = m_bin;
        m_package.MakeDescriptor();
        if (m_package.ParsePartitionXml() != 0) {
            Log("%s", m_package.Error().c_str());
            return -1;
        }
        return 0;
    }
    Log("Platform Not Support, Only SeperatedBin is supported now");
    return -2;
}

// Static, so that it fits a plain function pointer; the object travels as context. Returns 1 for a
// null context or an unknown tag, and 0 for a known tag even when its data is too short and is
// dropped.
int CMakeDetail::OnDeviceTag(void* link, void* context, uint32_t tag, uint32_t length, const uint8_t* data)
{
    (void)link;
    auto* self = static_cast<CMakeDetail*>(context);
    if (!self) return 1;
    switch (tag) {
    case mmctag::DEVICE_LOG: {
        if (!data) return 0;
        // The text ends at its zero or at the end of the data, whichever
        // comes first.
        self->Log("%s", std::string(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), length)).c_str());
        return 0;
    }
    case mmctag::DEVICE_PROGRESS:
        if (data && length >= 8) self->Progress(Get32(data), Get32(data + 4));
        return 0;
    case mmctag::CARD_INFO:
        if (data && length == mmctag::CARD_INFO_SIZE) memcpy(self->m_cardInfo, data, mmctag::CARD_INFO_SIZE);
        return 0;
    default: return 1;
    }
}

// The card information counts each kind of partition in its own unit: the user area in MiB, the
// boot partitions in 128 KiB, the GPP ones in 512 KiB. A boot count of 32 gives 32 << 17, or 4
// MiB. Other partitions give 0.
uint64_t CMakeDetail::PartitionBytes(uint32_t partition) const
{
    switch (partition) {
    case PART_USER: return uint64_t(Get32(m_cardInfo + 247)) << 20;
    case PART_BOOT1: return uint64_t(Get32(m_cardInfo + 259)) << 17;
    case PART_BOOT2: return uint64_t(Get32(m_cardInfo + 263)) << 17;
    case PART_GPP1:
    case PART_GPP1 + 1:
    case PART_GPP1 + 2:
    case PART_GPP1 + 3: return uint64_t(Get32(m_cardInfo + 271 + 4 * (partition - PART_GPP1))) << 19;
    default: return 0;
    }
}

int CMakeDetail::MakeMcard(const char* jobJson, const char* imagePath)
{
    LoadSetting(m_folder.empty() ? OwnFolder() : m_folder);
    m_imagePath = imagePath ? imagePath : "";
    Log("MakeMcard: Prase Json String...");
    int ret = ParseJob(jobJson);
    bool imageWanted = false;
    if (ret != 0) {
        Log("MakeMcard: Parser Parameters Failed");
    } else {
        if (m_prog.registerTagHandler) {
            // Registered before the first command, because the answer to CARD_INFO reaches
            // m_cardInfo through this handler.
            for (uint32_t tag : {mmctag::DEVICE_LOG, mmctag::DEVICE_PROGRESS, mmctag::CARD_INFO})
                m_prog.registerTagHandler(&m_prog, tag, this, &CMakeDetail::OnDeviceTag);
        }
        Log("======================== Start to Make Card ==========================");
        // OperatePartition adds to these rows, so the sums of an earlier make have to go first.
        for (uint32_t i = 0; i < kPartitions; ++i) m_sums[i] = {uint8_t(i), 0, 0};
        ret = CmdU32(mmctag::CARD_INIT, m_set.makePos);
        if (ret != 0) {
            ShowMessageBox("Initialize card error", "MmcBuilder", MB_OK | MB_ICONERROR);
            return ret;
        }
        ret = Cmd(mmctag::CARD_INFO, nullptr, 0);
        if (ret != 0) {
            ShowMessageBox("Get card information error", "MmcBuilder", MB_OK | MB_ICONERROR);
        } else {
            ret = AnalyseFiles();
            if (ret == 0) {
                Progress(0, 100);
                ret = ProgramExtCSD();
                if (ret == 0) ret = ProgramCard();
                if (ret == 0) ret = VerifyCard();
            }
        }
        // Sent after a failed step too, and before SaveImage, which opens the card again by
        // itself.
        Cmd(mmctag::CARD_CLOSE, nullptr, 0);
        if (ret == 0 && !m_imagePath.empty()) {
            imageWanted = true;
            // SaveImage returns the result of its card commands only; whether the file was written
            // shows in m_imageWritten.
            if (SaveImage() != 0 || !m_imageWritten) ret = -1;
        }
        ReleaseAnalysis();
    }
    // The result crosses as an unsigned number, so -13 is sent as 0xFFFFFFF3.
    CmdU32(mmctag::MAKE_RESULT, uint32_t(ret));
    if (imageWanted && ret != 0) Log("Image file was asked for and not written");
    Log(ret == 0 ? "Make master card successfully" : "Make master card failed");
    Log("=====================================================================");
    return ret;
}
