/*
 * Hosts the option dialog of a separately loaded library and answers its request for chip data.
 * The constructor installs the default settings loader and chip lookup, then loads the library.
 * ShowOptionDialog passes the library a pointer to the parameter record, and the library calls
 * back through PrepareChecksumDll, which finds the owning object from that pointer and runs
 * Prepare. Prepare reads the chip and adapter names from the shared record, fills the caller's
 * chip record, and writes the plug-in path and version back into the shared one.
 */
#include "CDlgOption.h"

#include "CIDataAccess.h"
#include "HostLinkSetting.h"

#include "common/ReturnCodes.h"
#include "common/platform/AppDir.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

CDlgOption::CDlgOption(CLogMsg* log, const std::string& programFolder)
    : m_log(log), m_folder(programFolder.empty() ? AppDir() : programFolder)
{
    m_host.self = this;
    // Settings and lookup are held as function objects, so Prepare follows the same path when a
    // setter has replaced either of them.
    m_lookup = [](const HostLinkSetting& s, const CString& chip, const CString& adapter, ChipRecord& out) {
        return GetChipInfo(s, chip, adapter, out);
    };
    m_loadSettings = [](HostLinkSetting& s) { return s.Load(); };
    LoadOptionPane();
}

CDlgOption::~CDlgOption()
{
    if (m_module) FreeLibrary(m_module);
}

int CDlgOption::LoadOptionPane()
{
    const std::string path = m_folder + "/OptionPane.so";
    m_module = LoadLibrary(path.c_str());
    if (!m_module) {
        if (m_log)
            m_log->PrintLog(LOG_ERROR, "Open DLL Failed : %s , ErroNo=%d", path.c_str(), errno);
        return rcode::optionhost::kPaneFailed;
    }
    return rcode::kOk;
}

int CDlgOption::ShowOptionDialog()
{
    // Logger and callback are written at every show, so values put into these two fields through
    // Para() beforehand do not last.
    m_host.para.logger = m_log;
    m_host.para.chipInfo = &CDlgOption::PrepareChecksumDll;
    if (!m_module) {
        if (m_log) m_log->PrintLog(LOG_ERROR, "OptionPane had not loaded yet");
        return rcode::optionhost::kNotLoaded;
    }
    auto show = GetProc<PFN_ShowOptionDlg>(m_module, "ShowOptionDlg");
    if (!show) {
        if (m_log) m_log->PrintLog(LOG_ERROR, "Can't Find Function: ShowOptionDlg");
        return rcode::kOk;
    }
    if (show(&m_host.para) != 0) {
        if (m_log) m_log->PrintLog(LOG_ERROR, "Show Option Dialog failed");
        return rcode::optionhost::kPaneFailed;
    }
    return rcode::kOk;
}

int CDlgOption::PrepareChecksumDll(OptDlgPara* para, ChipInfoRecord* info)
{
    if (!para || !info) return rcode::kFailed;
    // The record is the first member of the host's own block.
    return reinterpret_cast<HostPara*>(para)->self->Prepare(info);
}

int CDlgOption::Prepare(ChipInfoRecord* info)
{
    OptDlgPara& p = m_host.para;
    HostLinkSetting setting;
    // Settings come first because the lookup needs them. A failure in either step returns before
    // info is written, so the caller's record stays as it was.
    if (m_loadSettings(setting) != 0) {
        if (m_log) m_log->PrintLog(LOG_NORMAL, "Load HostLink Setting Failed");
        return rcode::projread::kHostLinkUnreadable;
    }
    ChipRecord chip;
    const int r = m_lookup(setting, CString(p.chipName), CString(p.adapterName), chip);
    if (r != 0) return r;

    // snprintf cuts a text that is too long for its field and still ends it with a zero.
    auto copy = [](char* to, size_t n, const CString& s) { std::snprintf(to, n, "%s", s.GetString()); };
    info->id = int32_t(chip.id);
    const CString* texts[] = {&chip.name, &chip.manufacture, &chip.adapter, &chip.package, &chip.chipType,
                              &chip.algoFile};
    // The position in the list decides the target: name goes to texts[0] and algoFile to texts[5],
    // so reordering the list would change what the library reads.
    for (size_t i = 0; i < sizeof texts / sizeof texts[0]; ++i) copy(info->texts[i], sizeof info->texts[i], *texts[i]);
    info->chipSize = chip.buffSize;
    info->operationMask = chip.opCfgMask;
    info->chipWord = chip.drvParam;

    // The plug-in path keeps the algorithm file's case; only ".ko" changes.
    std::string algo = chip.algoFile.GetString();
    // The step of 4 skips the ".chk" just written. For "abc.ko" the match is at 3, the text
    // becomes "abc.chk", and the next search starts at 7, its end.
    for (size_t at = 0; (at = algo.find(".ko", at)) != std::string::npos; at += 4) algo.replace(at, 3, ".chk");
    // Absolute, so that nobody needs the current directory changed.
    const std::string pylon = PylonFolder(setting.PylonPath).str();
    const std::string plugin = pylon + "/bin/" + algo;
    int result = rcode::kOk;
    struct stat st {};
    if (stat(plugin.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        if (m_log) m_log->PrintLog(LOG_NORMAL, "Can't Find Checksum Dll, Name=%s", plugin.c_str());
        // The code is kept instead of returned at once, so the version below is still filled in
        // when the plug-in is absent.
        result = rcode::optionhost::kNoChecksumLibrary;
    } else {
        copy(p.checksumPath, sizeof p.checksumPath, CString(plugin.c_str()));
    }
    GetPackageVersion(setting.PylonPath, m_version);
    // The record receives a pointer into m_version, not a copy. It holds as long as this object
    // lives and m_version is not changed.
    p.programVersion = m_version.GetString();
    return result;
}
