/*
 * Binds the PelkorLink library at run time, loads pelkor.ini and keeps a table of products waiting
 * on sites. Init has to succeed before GetRecord or ReportResult will call the library.
 * AddSiteInfo puts an entry in the table; CheckProjectBySN finds it by serial number, asks the
 * service for project name and checksum, downloads the file or reuses the one at hand, and stores
 * the answers in the entry. ReportSiteResult later finds that entry by alias and sends the
 * outcome. One downloaded project, described by m_tempPath and m_tempChecksum, is shared by the
 * whole connector.
 */
#include "CMESPelkor.h"

#include "common/PathText.h"
#include "common/ReturnCodes.h"
#include "common/platform/AppDir.h"
#include "common/platform/DataProtect.h"
#include "common/platform/IniFile.h"
#include "common/platform/MsgBoxHook.h"
#include "devlink/CDevMng.h"
#include "project/CProjInfo.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Texts of pelkor.ini are read as into a 260-byte buffer.
constexpr int kIniTextMax = 259;

// A missing key and an empty value both come back as an empty text, which ReadIni treats as a
// failure. A longer value is cut to 259 bytes without notice.
CString IniText(const CIniFile& ini, const char* section, const char* key)
{
    std::string v = ini.Get(section, key, "");
    if (v.size() > size_t(kIniTextMax)) v.resize(kIniTextMax);
    return CString(v);
}

// atoi turns a missing key or a value that does not start with a number into 0, and "21x" into 21.
// ReadIni rejects 0 for TypeNum, but lets LoopReport, ShowProduct and Port load as 0.
int IniInt(const CIniFile& ini, const char* section, const char* key)
{
    return std::atoi(ini.Get(section, key, "0").c_str());
}

} // namespace

// An empty folder or key file argument selects the default one. Nothing is loaded yet; that is
// left to Init.
CMESPelkor::CMESPelkor(CLogMsg* logger, const CString& appFolder, const std::string& keyFile)
    : m_logger(logger), m_appFolder(appFolder.IsEmpty() ? GetAppPath() : appFolder),
      m_keyFile(keyFile.empty() ? DataProtect::DefaultKeyFile() : keyFile)
{
    m_iniPath = m_appFolder + "/mes/pelkor.ini";
}

// The downloaded project file is deleted with the connector. The two function pointers lead into
// the library, so they are cleared once it is closed.
CMESPelkor::~CMESPelkor()
{
    DeleteTempFile();
    if (m_module) dlclose(m_module);
    m_module = nullptr;
    m_getRecord = nullptr;
    m_reportResult = nullptr;
    m_typeNames.clear();
    std::lock_guard<std::mutex> l(m_lock);
    m_sites.clear();
}

void CMESPelkor::Log(int level, const char* fmt, ...)
{
    if (!m_logger) return;
    CString text;
    va_list ap;
    va_start(ap, fmt);
    text.FormatV(fmt, ap);
    va_end(ap);
    // The finished text is passed through %s so that a percent sign in it, say from a server
    // message, is not read as a format code a second time.
    m_logger->PrintLog(level, "%s", text.GetString());
}

// A failing step returns before m_initialised is set, so GetRecord and ReportResult refuse to run.
// A library that was loaded stays in m_module after a later failure, and the destructor closes it.
// A failed load also shows a message box; the other failures are just logged.
int CMESPelkor::Init()
{
    const CString lib = m_appFolder + "/thirdparty/pelkor/PelkorLink.so";
    // dlopen reports through dlerror and need not set errno. It is cleared first so that no older
    // error shows up, and ENOENT stands in when it stays 0; ENOENT is 2 on Linux, which gives
    // ErrCode=0x2.
    errno = 0;
    m_module = dlopen(lib.GetString(), RTLD_NOW | RTLD_LOCAL);
    if (!m_module) {
        const unsigned code = unsigned(errno ? errno : ENOENT);
        const char* why = dlerror();
        CString text;
        text.Format("MES Pelkor: Load Dll failed, ErrCode=0x%X", code);
        Log(LOG_ERROR, "%s", text.GetString());
        if (why) Log(LOG_ERROR, "MES Pelkor: %s", why);
        if (m_logger) m_logger->MsgBox(MB_OK | MB_ICONERROR, "%s", text.GetString());
        return rcode::mes::kPelkorFailed;
    }
    m_getRecord = reinterpret_cast<GetRecordFn>(dlsym(m_module, "GETRECORD"));
    if (!m_getRecord) {
        Log(LOG_ERROR, "MES Pelkor: Can't find GetRecord function");
        return rcode::mes::kPelkorFailed;
    }
    m_reportResult = reinterpret_cast<ReportResultFn>(dlsym(m_module, "REPORTRESULT"));
    if (!m_reportResult) {
        Log(LOG_ERROR, "MES Pelkor: Can't find ReportResult function");
        return rcode::mes::kPelkorFailed;
    }
    if (!ReadIni()) return rcode::mes::kPelkorFailed;
    m_initialised = true;
    return rcode::kOk;
}

// Stops at the first mandatory value that is missing, so members read before that point have
// already changed when false is returned.
bool CMESPelkor::ReadIni()
{
    CIniFile ini;
    ini.Load(m_iniPath.str());
    m_loopReport = IniInt(ini, "Main", "LoopReport");
    m_showProduct = IniInt(ini, "Main", "ShowProduct");
    const int count = IniInt(ini, "ProgType", "TypeNum");
    if (count <= 0) {
        Log(LOG_ERROR, "MES Pelkor: Get TypeNum failed");
        return false;
    }
    m_typeNames.clear();
    // The keys count from 1 without gaps: TypeNum=3 needs TypeName1 to TypeName3, and one empty
    // name fails the load. The list counts from 0, so TypeName1 becomes GetTypeName(0).
    for (int i = 1; i <= count; ++i) {
        char key[32];
        std::snprintf(key, sizeof key, "TypeName%d", i);
        const CString name = IniText(ini, "ProgType", key);
        if (name.IsEmpty()) {
            Log(LOG_ERROR, "MES Pelkor: Get %d failed", i);
            return false;
        }
        m_typeNames.push_back(name);
    }
    struct Text {
        const char* section;
        const char* key;
        CString* target;
    };
    // The file's form of the password goes into a local, so m_ftp.password receives nothing but
    // the opened text.
    CString password;
    const Text texts[] = {{"ProgType", "CurType", &m_curType},
                          {"FTP", "Server", &m_ftp.host},
                          {"FTP", "LoginName", &m_ftp.user},
                          {"FTP", "Password", &password}};
    for (const Text& t : texts) {
        *t.target = IniText(ini, t.section, t.key);
        if (t.target->IsEmpty()) {
            Log(LOG_ERROR, "MES Pelkor: Get %s failed", t.key);
            return false;
        }
    }
    // A protected password is opened; a clear one (older files) is taken as
    // it is and stored protected by the next save.
    std::string plain;
    if (!DataProtect(m_keyFile).Unprotect(password.str(), plain) || plain.empty()) {
        Log(LOG_ERROR, "MES Pelkor: Get Password failed");
        return false;
    }
    m_ftp.password = CString(plain);
    m_ftp.port = IniInt(ini, "FTP", "Port");
    m_ftp.folder = IniText(ini, "FTP", "SubDir");
    if (m_ftp.folder.IsEmpty()) {
        Log(LOG_ERROR, "MES Pelkor: Get SubDir failed");
        return false;
    }
    return true;
}

// Keys are written one by one and the first failure ends the save, leaving those already written
// in place. SubDir, TypeNum and the TypeName keys are not part of the table and stay as the file
// has them.
bool CMESPelkor::SaveConfig()
{
    std::string stored;
    if (!DataProtect(m_keyFile).Protect(m_ftp.password.str(), stored)) return false;
    // IniText would cut a longer value to 259 bytes at the next load, and the rest would no longer
    // be what Protect produced. The save is refused here, before a key has been written.
    if (stored.size() > size_t(kIniTextMax)) {
        Log(LOG_ERROR, "MES Pelkor: the FTP password is too long to be stored");
        return false;
    }
    const char* file = m_iniPath.GetString();
    // These need to be named variables: the table below holds bare c_str() pointers, which last no
    // longer than the strings.
    const std::string loop = std::to_string(m_loopReport), show = std::to_string(m_showProduct),
                      port = std::to_string(m_ftp.port);
    const char* const writes[][3] = {{"Main", "LoopReport", loop.c_str()},
                                     {"Main", "ShowProduct", show.c_str()},
                                     {"ProgType", "CurType", m_curType.GetString()},
                                     {"FTP", "Server", m_ftp.host.GetString()},
                                     {"FTP", "LoginName", m_ftp.user.GetString()},
                                     {"FTP", "Password", stored.c_str()},
                                     {"FTP", "Port", port.c_str()}};
    for (const auto& w : writes)
        if (!WritePrivateProfileString(w[0], w[1], w[2], file)) return false;
    return true;
}

// An index out of range gives a message text, not an empty one, so a caller cannot tell it from a
// name; stay below GetTypeCount().
CString CMESPelkor::GetTypeName(int index) const
{
    if (index < 0 || size_t(index) >= m_typeNames.size()) {
        CString text;
        text.Format("Index=%d not support", index);
        return text;
    }
    return m_typeNames[size_t(index)];
}

// The entry is copied out under the lock, because another thread may erase it or make the vector
// move its elements as soon as the lock is released. AddSiteInfo does not check serial numbers for
// duplicates; if two entries share one, the first wins.
int CMESPelkor::FindSiteInfoBySN(const CString& sn, MESSiteInfo& out)
{
    std::lock_guard<std::mutex> l(m_lock);
    for (const MESSiteInfo& e : m_sites)
        if (e.sn == sn) {
            out = e;
            return 1;
        }
    Log(LOG_ERROR, "Can't find SN=%s MESSiteInfo Array, Please check first", sn.GetString());
    return 0;
}

int CMESPelkor::FindSiteInfoByAlias(const CString& alias, MESSiteInfo& out)
{
    std::lock_guard<std::mutex> l(m_lock);
    for (const MESSiteInfo& e : m_sites)
        if (e.siteAlias == alias) {
            out = e;
            return 1;
        }
    Log(LOG_ERROR, "Can't find SiteAlias=%s in MESSiteInfo Array, Please check first", alias.GetString());
    return 0;
}

// The alias is the key. An empty one is refused with 0; one already in the table returns 1 but
// leaves the old entry unchanged, so replacing an entry takes RemoveSiteInfo first.
int CMESPelkor::AddSiteInfo(const MESSiteInfo& info)
{
    if (info.siteAlias.IsEmpty()) return 0;
    std::lock_guard<std::mutex> l(m_lock);
    for (const MESSiteInfo& e : m_sites)
        if (e.siteAlias == info.siteAlias) return 1;
    m_sites.push_back(info);
    return 1;
}

// Returns 1 even when the alias is not found. AddSiteInfo keeps aliases unique, so the loop can
// stop at the first match, and it has to, since erase invalidates the iterator.
int CMESPelkor::RemoveSiteInfo(const CString& alias)
{
    std::lock_guard<std::mutex> l(m_lock);
    for (auto it = m_sites.begin(); it != m_sites.end(); ++it)
        if (it->siteAlias == alias) {
            m_sites.erase(it);
            break;
        }
    return 1;
}

// Fills a throwaway request with the same fields, sizes and labels as GetRecord, so a change to
// one must be made in the other.
bool CMESPelkor::CheckRecordTexts(const CString& sn, const CString& toolCode, const CString& operatorName,
                                  const CString& barcode2, CString& error)
{
    PelkorRecordRequest r;
    return pelkor::PutField(r.sn, sizeof r.sn, sn, "SN", error) &&
           pelkor::PutField(r.toolCode, sizeof r.toolCode, toolCode, "Tool code", error) &&
           pelkor::PutField(r.operatorName, sizeof r.operatorName, operatorName, "Operator", error) &&
           pelkor::PutField(r.barcode2, sizeof r.barcode2, barcode2, "Barcode 2", error);
}

// The project name, checksum and product info count only when kOk is returned. When the connector
// is not initialised or memory runs out, error is left as the caller passed it.
int CMESPelkor::GetRecord(const CString& sn, const CString& toolCode, const CString& operatorName,
                          const CString& barcode2, CString& projectName, uint64_t& checksum, CString& productInfo,
                          CString& error)
{
    if (!m_initialised) {
        Log(LOG_ERROR, "MES Pelkor: Please Init first");
        return rcode::mes::kPelkorFailed;
    }
    // The nothrow form gives null instead of an exception, which the check below turns into a
    // return code. The braces zero the buffers, so err reads as an empty text if the library
    // writes nothing to it.
    std::unique_ptr<PelkorRecordRequest> request(new (std::nothrow) PelkorRecordRequest{});
    std::unique_ptr<PelkorRecordReply> reply(new (std::nothrow) PelkorRecordReply{});
    std::unique_ptr<char[]> err(new (std::nothrow) char[kPelkorErrorSize]{});
    if (!request || !reply || !err) {
        Log(LOG_ERROR, "MES Pelkor: GetRecord alloc memory failed");
        return rcode::mes::kPelkorFailed;
    }
    PelkorRecordRequest& r = *request;
    if (!pelkor::PutField(r.sn, sizeof r.sn, sn, "SN", error) ||
        !pelkor::PutField(r.toolCode, sizeof r.toolCode, toolCode, "Tool code", error) ||
        !pelkor::PutField(r.operatorName, sizeof r.operatorName, operatorName, "Operator", error) ||
        !pelkor::PutField(r.barcode2, sizeof r.barcode2, barcode2, "Barcode 2", error)) {
        Log(LOG_ERROR, "MES Pelkor: GetRecord failed, Errmsg=%s", error.GetString());
        return rcode::mes::kPelkorFailed;
    }
    // 1 is the library's success value; 0 and negative results both count as failures.
    if (m_getRecord(request.get(), reply.get(), err.get()) != 1) {
        error = pelkor::FieldText(err.get(), kPelkorErrorSize);
        Log(LOG_ERROR, "MES Pelkor: GetRecord failed, Errmsg=%s", error.GetString());
        return rcode::mes::kPelkorFailed;
    }
    // A call that returned 1 can still fail here, when the reply cannot be taken apart into its
    // values.
    if (!pelkor::ReadReply(*reply, projectName, checksum, productInfo, error)) {
        Log(LOG_ERROR, "MES Pelkor: Get CRC Checksum Failed, GetRecord failed, Errmsg=%s",
            pelkor::FieldText(err.get(), kPelkorErrorSize).GetString());
        return rcode::mes::kPelkorFailed;
    }
    Log(LOG_NORMAL, "MES Pelkor: SN=%s", sn.GetString());
    Log(LOG_NORMAL, "MES Pelkor: ToolCode=%s", toolCode.GetString());
    Log(LOG_NORMAL, "MES Pelkor: SN2=%s", barcode2.GetString());
    Log(LOG_NORMAL, "MES Pelkor: ProjectName=%s", projectName.GetString());
    Log(LOG_NORMAL, "MES Pelkor: CRC=0x%llX", static_cast<unsigned long long>(checksum));
    Log(LOG_NORMAL, "MES Pelkor: ProductInfo=%s", productInfo.GetString());
    return rcode::kOk;
}

// The library is handed a heap copy of the record. A result other than 1 is a failure, with the
// library's message returned in error.
int CMESPelkor::ReportResult(const PelkorResultRequest& record, CString& error)
{
    if (!m_initialised) {
        Log(LOG_ERROR, "MES Pelkor: Please Init first");
        return rcode::mes::kPelkorFailed;
    }
    std::unique_ptr<PelkorResultRequest> request(new (std::nothrow) PelkorResultRequest(record));
    std::unique_ptr<char[]> err(new (std::nothrow) char[kPelkorErrorSize]{});
    if (!request || !err) {
        Log(LOG_ERROR, "MES Pelkor: ReportResult alloc memory failed");
        return rcode::mes::kPelkorFailed;
    }
    if (m_reportResult(request.get(), err.get()) != 1) {
        error = pelkor::FieldText(err.get(), kPelkorErrorSize);
        Log(LOG_ERROR, "MES Pelkor: ReportResult failed, Errmsg=%s", error.GetString());
        return rcode::mes::kPelkorFailed;
    }
    return rcode::kOk;
}

// The leading :: selects the shared function; without it the name would mean this member.
bool CMESPelkor::IsBareFileName(const CString& name) { return ::IsBareFileName(name.str()); }

// Works on a copy of the entry, so m_lock is not held during the service call or the download. An
// unknown serial number changes nothing; a later failure removes the entry, and the product has to
// be added again.
int CMESPelkor::CheckProjectBySN(const CString& sn)
{
    MESSiteInfo entry;
    if (!FindSiteInfoBySN(sn, entry)) return rcode::mes::kPelkorFailed;
    CString projectName, productInfo, error;
    uint64_t checksum = 0;
    if (GetRecord(entry.sn, entry.toolCode, m_operator, entry.barcode2, projectName, checksum, productInfo, error) !=
        0) {
        RemoveSiteInfo(entry.siteAlias);
        return rcode::mes::kPelkorFailed;
    }
    // Tested before the old file is deleted, so a refused name leaves the earlier project in
    // place.
    if (!IsBareFileName(projectName)) {
        Log(LOG_ERROR, "MES Pelkor: ProjectName=%s is not a file name, refused", projectName.GetString());
        RemoveSiteInfo(entry.siteAlias);
        return rcode::mes::kBadProjectName;
    }
    int rc = rcode::kOk;
    // Name and checksum must both match for reuse. With a.prj and 0x12 at hand, a reply of a.prj
    // and 0x13 leads to a new download.
    if (!m_tempPath.IsEmpty() && GetFileNameFromPath(m_tempPath) == GetFileNameFromPath(projectName) &&
        checksum == m_tempChecksum) {
        Log(LOG_NORMAL, "Project not changed");
        rc = rcode::mes::kProjectUnchanged;
    } else {
        // This also empties m_tempPath, so after a failed download the next call cannot take the
        // branch for an unchanged project.
        DeleteTempFile();
        CString local;
        const int dl = DownloadProject(projectName, local);
        if (dl != 0) {
            RemoveSiteInfo(entry.siteAlias);
            return dl;
        }
        m_tempPath = local;
        m_tempChecksum = checksum;
    }
    entry.projectPath = m_tempPath;
    entry.checksum = checksum;
    entry.productInfo = productInfo;
    entry.projectName = projectName;
    // Keeps the low 32 bits as eight hex digits: 0x1A2B3 becomes 0001A2B3, and 0x1000000FF becomes
    // 000000FF.
    entry.checksumText.Format("%08X", unsigned(checksum & 0xFFFFFFFFu));
    // The old entry has to go first, as AddSiteInfo would otherwise keep it and drop the new
    // values.
    RemoveSiteInfo(entry.siteAlias);
    AddSiteInfo(entry);
    return rc;
}

int CMESPelkor::DownloadProject(const CString& projectName, CString& localPath)
{
    if (!IsBareFileName(projectName)) {
        Log(LOG_ERROR, "MES Pelkor: ProjectName=%s is not a file name, refused", projectName.GetString());
        return rcode::mes::kBadProjectName;
    }
    // The result of mkdir is not looked at, since a folder left from an earlier download makes it
    // fail with EEXIST.
    const CString folder = m_appFolder + "/tmp";
    ::mkdir(folder.GetString(), 0755);
    CFTPReader reader;
    CString error;
    int rc = reader.FTPConnect(m_ftp, error);
    if (rc == 0) {
        // With SubDir "prj" and project "a.bin" this asks for /prj/a.bin, and the local path
        // becomes tmp/a.bin under the program folder.
        const CString remote = "/" + m_ftp.folder + "/" + projectName;
        rc = reader.GetFile(remote, folder);
    }
    // Runs after a failed connect or transfer too; rc still holds the first failure.
    reader.FTPClose();
    if (rc != 0) return rc;
    localPath = folder + "/" + projectName;
    return rcode::kOk;
}

int CMESPelkor::DeleteTempFile()
{
    if (!m_tempPath.IsEmpty()) ::unlink(m_tempPath.GetString());
    m_tempPath.Empty();
    m_tempChecksum = 0;
    return 1;
}

// Project name and checksum text come from the entry as CheckProjectBySN stored it, so that call
// belongs before this one. Operator and station are the connector's values at the time of
// reporting. The entry stays in the table afterwards.
int CMESPelkor::ReportSiteResult(const CString& alias, int result)
{
    MESSiteInfo entry;
    if (!FindSiteInfoByAlias(alias, entry)) return rcode::mes::kPelkorFailed;
    PelkorResultRequest r{};
    CString error;
    if (!pelkor::PutField(r.sn, sizeof r.sn, entry.sn, "SN", error) ||
        !pelkor::PutField(r.toolCode, sizeof r.toolCode, entry.toolCode, "Tool code", error) ||
        !pelkor::PutField(r.operatorName, sizeof r.operatorName, m_operator, "Operator", error) ||
        !pelkor::PutField(r.station, sizeof r.station, m_station, "Station number", error) ||
        !pelkor::PutField(r.barcode2, sizeof r.barcode2, entry.barcode2, "Barcode 2", error) ||
        !pelkor::PutField(r.projectName, sizeof r.projectName, entry.projectName, "Project name", error) ||
        !pelkor::PutField(r.checksumText, sizeof r.checksumText, entry.checksumText, "Checksum", error)) {
        Log(LOG_ERROR, "MES Pelkor: ReportResult failed, Errmsg=%s", error.GetString());
        return rcode::mes::kPelkorFailed;
    }
    // Just 1 is sent as a pass; 0, 2 or -1 all go out as the character '0'.
    r.result = result == 1 ? '1' : '0';
    return ReportResult(r, error);
}

// dynamic_cast gives null both for a null m_pMESWeb and for a connector of another kind.
CMESPelkor* CMESPelkor::Of(CDevMng& devices) { return dynamic_cast<CMESPelkor*>(devices.m_pMESWeb); }

// The connector is looked up at each check, not when the hook is installed, so one created or
// replaced later is used. The hook holds a reference to devices, which must outlive it.
void CMESPelkor::HookProject(CProjInfo& project, CDevMng& devices)
{
    project.m_hooks.pelkorChecksum = [&devices](uint64_t& checksum) {
        CMESPelkor* pelkor = Of(devices);
        if (!pelkor) return false;
        checksum = pelkor->GetTempChecksum();
        return true;
    };
}

// The caller owns the returned connector. Deleting it after a failed Init also closes a library
// that Init had already loaded.
CMESPelkor* CreateMESPelkor(CLogMsg* logger, const CString& appFolder, const std::string& keyFile)
{
    auto* connector = new CMESPelkor(logger, appFolder, keyFile);
    if (connector->Init() != 0) {
        delete connector;
        return nullptr;
    }
    return connector;
}
