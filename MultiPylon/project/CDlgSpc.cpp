/*
 * Prepares the driver parameter record, lets the driver library show its configuration container
 * on it, and applies or exports the configuration bytes. The constructor zeroes the record, loads
 * the library and, if that works, fills the record from the project. PrepareChipSelection then
 * optionally switches the record to stand-alone use, where PrepareDrvPara serves as the callback
 * that looks up the chip and supplies the driver files. SetConfigProperty changes the record's
 * configuration or the project's data buffer, or compares a checksum with the record, while
 * GetConfigData appends the configuration to a stream.
 */
#include "CDlgSpc.h"

#include "CIDataAccess.h"
#include "CProjInfo.h"
#include "HostLinkSetting.h"
#include "common/CSerial.h"
#include "common/PathText.h"
#include "common/ReturnCodes.h"
#include "common/platform/AppDir.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace {
bool IsFile(const std::string& path)
{
    // S_ISREG rules out directories, so a folder with the expected name does not count as a driver
    // file.
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
} // namespace

// The size must be that of the whole field: snprintf cuts longer text to size - 1 characters and
// adds the terminating zero.
void CDlgSpc::SetText(char* field, size_t size, const CString& text)
{
    std::snprintf(field, size, "%s", text.GetString());
}

CDlgSpc::CDlgSpc(CProjInfo& project) : m_project(project)
{
    // Zeroing comes before the load, so a failed load leaves an empty record rather than random
    // bytes.
    std::memset(&m_para, 0, sizeof m_para);
    LoadDrvShared();
}

CDlgSpc::~CDlgSpc()
{
    if (m_module) FreeLibrary(m_module);
}

void CDlgSpc::Log(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    m_project.m_log.PrintLogV(LOG_ERROR, fmt, ap);
    va_end(ap);
}

void* CDlgSpc::GetExport(const char* name) const { return m_module ? GetProcAddress(m_module, name) : nullptr; }

int CDlgSpc::LoadDrvShared()
{
    const std::string path = AppDir() + "/" + kLibName;
    // Cleared so that a leftover value from an earlier call is not logged as the cause. If the
    // load fails without setting errno, ENOENT is logged instead.
    errno = 0;
    m_module = LoadLibrary(path.c_str());
    if (!m_module) {
        Log("Open DLL Failed : %s , ErroNo=%d", DllToSo(path).c_str(), errno ? errno : ENOENT);
        return rcode::optionhost::kPaneFailed;
    }
    m_para.logger = &m_project.m_log;
    m_para.userBuffer = m_project.GetDataBuffer();
    SetText(m_para.driverPath, sizeof m_para.driverPath, m_project.GetDriverDllPath());
    SetText(m_para.xmlPath, sizeof m_para.xmlPath, m_project.GetDriverXmlPath());
    m_para.hostWindow = nullptr;
    m_para.standAlone = 0;
    m_para.algorithm = 0;
    m_para.dataPaneInfo = nullptr;
    m_para.configSum = 0;
    m_para.bufferMapSum = 0;
    // Zeroed ahead of the read, so any byte the project's special buffer does not supply stays 0.
    std::memset(m_para.config, 0, sizeof m_para.config);
    m_project.m_spcData.ReadAt(0, m_para.config, sizeof m_para.config);
    return rcode::kOk;
}

void CDlgSpc::PrepareChipSelection()
{
    // This replaces the configuration bytes that the constructor took from the project, so it has
    // to run after construction and before the container is shown.
    std::memset(m_para.config, 0xFF, sizeof m_para.config);
    m_para.standAlone = 1;
    m_para.hostWindow = nullptr;
    m_para.chipInfo = &PrepareDrvPara;
}

int CDlgSpc::ShowConfigDialog()
{
    // With a loaded project one of the two driver paths must already be known. In stand-alone use
    // both may be empty here, because the callback fills them once a chip has been chosen.
    if (m_para.standAlone == 0 && m_para.xmlPath[0] == '\0' && m_para.driverPath[0] == '\0') {
        Log("Can't Find XML Or Driver DLL File Under tmp or bin Directory");
        return rcode::optionhost::kPaneFailed;
    }
    auto show = reinterpret_cast<PFN_ShowDlgConfigContainer>(GetExport("ShowDlgConfigContainer"));
    if (!show) {
        Log("Can't Find Function: ShowDlgConfigContainer");
        return rcode::optionhost::kPaneFailed;
    }
    // The library's answer runs opposite to the codes of this class: zero means failure here.
    if (show(&m_para) == 0) {
        Log("Load Controls On Config Dialog Error");
        return rcode::optionhost::kPaneFailed;
    }
    return rcode::kOk;
}

int CDlgSpc::SetConfigProperty(CString name, CString value)
{
    // The name is lowered so that the searches below match whatever case the project uses. They
    // look for a substring, so text in front of the keyword is accepted.
    name.MakeLower();
    std::vector<uint8_t> bytes;
    if (StrToBytes(value, STRTOBYTES_PAIRS | STRTOBYTES_MSB_FIRST, bytes) != 1) {
        Log("Str2Hex Property Value Is Invalid, Please Check It");
        return rcode::projcreate::kBadParameter;
    }
    if (name.Find("sramorgchksum") >= 0) {
        uint32_t sum = 0;
        // The first byte is the most significant: 12 34 56 78 becomes 0x12345678. The checksum is
        // compared and nothing is stored.
        for (uint8_t b : bytes) sum = sum << 8 | b;
        if (sum != m_para.configSum) {
            Log("SRAMOrgChkSum Compare Failed, Please Check It First");
            Log("SRAMOrgChkSum Current=%08X", m_para.configSum);
            return rcode::projcreate::kChecksumMismatch;
        }
        return rcode::kOk;
    }
    if (name.Find("dramorgchksum") >= 0) {
        // This checksum is a single byte, so a value of any other length is rejected before the
        // comparison.
        if (bytes.size() != 1) {
            Log("DRAMOrgChkSum Property Value Is Invalid, Please Check It");
            return rcode::projcreate::kBadParameter;
        }
        if (bytes[0] != m_para.bufferMapSum) {
            Log("DRAMOrgChkSum Compare Failed, Please Check It First");
            Log("DRAMOrgChkSum Current=%02X", m_para.bufferMapSum);
            return rcode::projcreate::kChecksumMismatch;
        }
        return rcode::kOk;
    }
    if (name.Find("sram[") >= 0) {
        unsigned first = 0, last = 0;
        char close = 0;
        const char* at = std::strstr(name.GetString(), "sram[");
        // Bounds are decimal and inclusive, and the third conversion makes sure the closing
        // bracket is there. "sram[16-19]" needs exactly four bytes, which land in config[16] to
        // config[19]. The limit of 1023 keeps the copy inside the 1,024 configuration bytes.
        if (std::sscanf(at, "sram[%u-%u%c", &first, &last, &close) != 3 || close != ']' || first > last ||
            last > 1023 || bytes.size() != size_t(last - first + 1)) {
            Log("SRAM Property Value Is Invalid, Please Check It");
            return rcode::projcreate::kBadParameter;
        }
        std::memcpy(m_para.config + first, bytes.data(), bytes.size());
        return rcode::kOk;
    }
    if (name.Find("dram[") >= 0) {
        unsigned long long first = 0, last = 0;
        char close = 0;
        const char* at = std::strstr(name.GetString(), "dram[");
        // Bounds are hexadecimal here: "dram[10-1f]" covers 16 bytes. The difference is tested
        // before 1 is added, because for 0 to ffffffffffffffff the sum would wrap to 0 and match
        // an empty value.
        if (std::sscanf(at, "dram[%llx-%llx%c", &first, &last, &close) != 3 || close != ']' || first > last ||
            last - first >= bytes.size() || bytes.size() != size_t(last - first + 1)) {
            Log("DRAM Property Value Is Invalid, Please Check It");
            return rcode::projcreate::kBadParameter;
        }
        // These bytes go straight into the project's data buffer, not into the record. A missing
        // buffer or a short write is reported as a bad parameter.
        if (!m_para.userBuffer || m_para.userBuffer->Write(first, bytes.data(), bytes.size()) != bytes.size()) {
            Log("DRAM Property Value Is Invalid, Please Check It");
            return rcode::projcreate::kBadParameter;
        }
        return rcode::kOk;
    }
    Log("Property Name Is Not Support, Please Check It");
    return rcode::projcreate::kBadParameter;
}

int CDlgSpc::GetConfigData(CSerial& out) const
{
    // An exception from the stream becomes a return code, so callers need no handler of their own.
    try {
        out.SerialInBuff(sizeof m_para.config, m_para.config);
    } catch (...) {
        return rcode::projcreate::kRefused;
    }
    return rcode::kOk;
}

// Works directly on the record the library passes in and needs no CDlgSpc object. Settings and
// lookup come first, so their failures leave the record untouched. The info record is optional and
// is written last, once a driver file has been found.
int PrepareDrvPara(DrvPara* para, ChipInfoRecord* info)
{
    if (!para) return rcode::kFailed;
    HostLinkSetting setting;
    if (setting.Load() != 0) {
        if (para->logger) para->logger->PrintLog(LOG_NORMAL, "Load HostLink Setting Failed");
        return rcode::projcreate::kHostLinkUnreadable;
    }
    ChipRecord chip;
    // One byte longer than the copy and zeroed, so a name that takes up all kDrvNameLen bytes
    // still ends.
    char name[kDrvNameLen + 1] = {}, adapter[kDrvNameLen + 1] = {};
    std::memcpy(name, para->chipName, kDrvNameLen);
    std::memcpy(adapter, para->adapterName, kDrvNameLen);
    const int rc = GetChipInfo(setting, CString(name), CString(adapter), chip, para->logger);
    if (rc != 0) return rc;

    const std::string pylon = PylonFolder(setting.PylonPath).str();
    // The name is joined to the bin folder below, so one that carries a directory part is refused
    // first.
    if (!IsBareFileName(chip.algoFile.str())) return rcode::projcreate::kNoDriverFile;
    CString file = pylon.c_str();
    file += "/bin/";
    file += chip.algoFile;
    file.Replace(".ko", ".xml");
    // An XML description wins over a driver library: "abc.ko" is tried as "abc.xml", then as
    // "abc.dll". The test for the library uses the name DllToSo returns, but the record receives
    // the ".dll" form.
    if (IsFile(file.str())) {
        CDlgSpc::SetText(para->xmlPath, sizeof para->xmlPath, file);
    } else {
        file.Replace(".xml", ".dll");
        const std::string so = DllToSo(file.str());
        if (!IsFile(so)) return rcode::projcreate::kNoDriverFile;
        CDlgSpc::SetText(para->driverPath, sizeof para->driverPath, file);
    }
    para->algorithm = chip.drvParam;
    CDlgSpc::SetText(para->helpTopic, sizeof para->helpTopic, chip.helpFile);
    CDlgSpc::SetText(para->helpFile, sizeof para->helpFile, CString(pylon.c_str()) + "/Device.chm");
    // The size is split over two fields; clearing the upper one removes anything left from an
    // earlier chip.
    para->userBufferSizeLo = chip.buffSize;
    para->userBufferSizeHi = 0;
    CString version;
    GetPackageVersion(setting.PylonPath, version);
    CDlgSpc::SetText(para->programVersion, sizeof para->programVersion, version);
    if (info) {
        info->id = int32_t(chip.id);
        const CString* texts[] = {&chip.name, &chip.manufacture, &chip.adapter, &chip.package, &chip.chipType,
                                  &chip.algoFile};
        for (size_t i = 0; i < sizeof texts / sizeof texts[0]; ++i)
            CDlgSpc::SetText(info->texts[i], sizeof info->texts[i], *texts[i]);
        info->chipSize = chip.buffSize;
        info->operationMask = chip.opCfgMask;
        info->chipWord = chip.drvParam;
        info->algorithm = chip.drvParam;
    }
    return rcode::kOk;
}
