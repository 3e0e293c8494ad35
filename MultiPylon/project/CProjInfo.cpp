/*
 * Holds the state of the loaded project and the basic steps for reading one. ReadHeader checks and
 * decodes the header, ReadTagDirectory then fills m_tagDir from it, and FindTag and GetTagData
 * pick an entry and deliver its payload once its CRC matches. Around this the class answers which
 * operations the project fixes or the chip supports, serializes the project's data for a server,
 * and keeps path variables and site texts, each under its own mutex. Reset empties the project's
 * state so that the same object can take the next one.
 */
#include "CProjInfo.h"

#include "common/platform/AppDir.h"
#include "IReportFeed.h"
#include "common/CMultiCfg.h"
#include "common/CSerial.h"
#include "common/Checksum.h"
#include "common/platform/IniFile.h"
#include "common/ReturnCodes.h"
#include "common/ShownText.h"
#include "common/platform/MsgBoxHook.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <shared_mutex>
#include <sys/stat.h>

namespace {
// Links are followed, and only a regular file counts: a folder of that name gives false.
bool FileExists(const CString& path)
{
    struct stat st {};
    return ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// The project's texts are formatted into one 2048-byte area; longer texts
// are refused by the caller.
int FormatText(char (&text)[2048], const char* fmt, va_list ap)
{
    // The result is the length the whole text would need, not what fitted, which is how the
    // callers notice a text that was cut. A missing format counts as an empty text.
    return std::vsnprintf(text, sizeof text, fmt ? fmt : "", ap);
}
} // namespace

CProjInfo::CProjInfo()
{
    m_drvExt.SetLogger(&m_log);
    // A checksum computed during creation reaches the remote client the
    // same way as the one of a loaded project.
    m_options.m_sendChecksumExt = [this](const CString& json) {
        // The hook is looked up when the checksum arrives, so one that is set after construction
        // is used as well. Without a hook nothing is sent.
        if (m_hooks.checksumExtToClient) m_hooks.checksumExtToClient(json);
    };
}

CProjInfo::~CProjInfo()
{
    Reset();
    CLogMsg::CloseLog();
}

// Returns 0 once the text has gone to the log. A text above 2046 characters is not logged and its
// length is returned; a formatting failure returns the negative result.
int CProjInfo::PrintLog(int level, const char* fmt, ...)
{
    char text[2048];
    va_list ap;
    va_start(ap, fmt);
    int n = FormatText(text, fmt, ap);
    va_end(ap);
    if (n < 0) return n;
    if (n > 2046) return n;
    // The finished text goes through "%s", so a percent sign in a path or name is not read as a
    // format again.
    m_log.PrintLog(level, "%s", text);
    return 0;
}

int CProjInfo::PrintMsgBox(unsigned type, const char* fmt, ...)
{
    char text[2048];
    va_list ap;
    va_start(ap, fmt);
    int n = FormatText(text, fmt, ap);
    va_end(ap);
    // A formatting failure and an overlong text share one code, and no box is shown for either.
    // Otherwise the caller gets the box's own result.
    if (n < 0 || n > 2046) return rcode::project::kTextTooLong;
    return m_log.MsgBox(type, "%s", text);
}

void CProjInfo::ReplacePathVars(CString& text) const
{
    std::lock_guard<std::mutex> l(m_varLock);
    // Each replacement works on the result of the one before, so a value that contains the name of
    // a later variable is expanded too.
    for (const auto& [name, value] : m_pathVars) text.Replace(name, value);
}

// The value is copied while the lock is held. An unknown name gives an empty text, the same as a
// variable set to nothing.
CString CProjInfo::GetPathVarValue(const CString& name) const
{
    std::lock_guard<std::mutex> l(m_varLock);
    auto it = m_pathVars.find(name);
    return it == m_pathVars.end() ? CString() : it->second;
}

void CProjInfo::SetPathVar(const CString& name, const CString& value)
{
    std::lock_guard<std::mutex> l(m_varLock);
    m_pathVars[name] = value;
}

void CProjInfo::ClearPathVars()
{
    std::lock_guard<std::mutex> l(m_varLock);
    m_pathVars.clear();
}

CString CProjInfo::GetFilesImportsInfo()
{
    if (m_emmcOption.m_loaded != 1) return m_dataBuffer.GetImportedFilesText();
    m_emmcOption.SetCapture(true);
    // Cleared before the report is printed, so text from an earlier capture cannot mix with it.
    // The result is fetched before capturing is switched off.
    m_emmcOption.ClearCapture();
    m_emmcOption.PrintChecksumReport();
    CString text = m_emmcOption.GetCaptured();
    m_emmcOption.SetCapture(false);
    return text;
}

// Turns the chip's algorithm file name into that of a companion file: "abc.ko" with ".xml" is
// looked for as tmp/abc.xml and then bin/abc.xml under the work folder, so a copy in tmp wins. An
// empty name leads to the folder itself, which is not a regular file, and so gives an empty
// result.
CString CProjInfo::DriverFilePath(const char* extension) const
{
    CString name = m_chipData.m_chip.algoFile;
    name.Replace(".ko", extension);
    for (const char* sub : {"/tmp/", "/bin/"}) {
        CString path = m_strWorkFolder + sub + name;
        if (FileExists(path)) return path;
    }
    return CString();
}

CString CProjInfo::GetDriverXmlPath() const { return DriverFilePath(".xml"); }
CString CProjInfo::GetDriverDllPath() const { return DriverFilePath(".dll"); }

bool CProjInfo::GetLoadedDevType(CString& devType)
{
    // Held in shared mode, so readers do not block each other, while an exclusive holder cannot
    // change the project between the path test and the copy. On false devType is left as it was.
    std::shared_lock<CProjUseLock> use(m_useLock);
    if (m_strProjFilePath.IsEmpty()) return false;
    devType = GetProjDevType();
    return true;
}

int CProjInfo::GetUIDSetting(UidSetting& setting) const
{
    // Returns 0 here without touching the setting, so the caller's values remain.
    if (!m_drvExt.IsUIDSupported()) return 0;
    return m_drvExt.GetUIDSetting(setting);
}

// The whole text must match one of the names, in either case: "program" gives OP_PROGRAM, "program
// 1" the unknown code. An empty text is no error but means that the project fixes no operation.
int CProjInfo::GetFuncModeOperation() const
{
    CString mode = m_createInfo.FunctionMode;
    if (mode.IsEmpty()) return rcode::project::kNoFixedOperation;
    mode.MakeUpper();
    static const struct { const char* text; int op; } kModes[] = {
        {"PROGRAM", OP_PROGRAM}, {"VERIFY", OP_VERIFY}, {"SECURE", OP_SECURE},
        {"BLANKCHECK", OP_BLANKCHECK}, {"ERASE", OP_ERASE},
    };
    for (const auto& m : kModes)
        if (mode == m.text) return m.op;
    return rcode::project::kUnknownOperation;
}

int CProjInfo::CheckOperationSupport(int operation) const
{
    uint32_t bit = 0;
    switch (operation) {
    case OP_BLANKCHECK: bit = 0x80; break;
    case OP_SECURE: bit = 0x100; break;
    case OP_ERASE: bit = 0x40; break;
    case OP_PROGRAM: bit = 0x02; break;
    case OP_VERIFY: bit = 0x20; break;
    default: return rcode::kFailed;
    }
    // Each operation has one bit in the chip's mask. A mask of 0x22 (0x20 + 0x02) allows Verify
    // and Program, while Erase, asking for 0x40, fails. An operation outside the switch has failed
    // already.
    return (m_chipData.m_chip.opCfgMask & bit) ? rcode::kOk : rcode::kFailed;
}

int CProjInfo::GetFactoryModeOperation() const
{
    const CFactoryMode& f = m_factoryMode;
    if (f.protect == 0 || f.modeMask == CFactoryMode::kNoFixedOperation) return rcode::project::kNoFixedOperation;
    // The order decides when several bits are set, since the first hit is returned: 0xA0 holds
    // both 0x20 and 0x80 and gives Verify. The bits are the ones CheckOperationSupport uses.
    static const struct { uint32_t bit; int op; } kOrder[] = {
        {0x02, OP_PROGRAM}, {0x20, OP_VERIFY}, {0x80, OP_BLANKCHECK}, {0x40, OP_ERASE}, {0x100, OP_SECURE},
    };
    for (const auto& o : kOrder)
        if (f.modeMask & o.bit) return o.op;
    return rcode::project::kUnknownOperation;
}

CString GetOperationName(int operation)
{
    switch (operation) {
    case 1: return "BlankCheck";
    case 2: return "Verify";
    case 3: return "Program";
    case 4: return "Erase";
    case 5: return "Secure";
    default: return "Unsupport";
    }
}

void CProjInfo::AddCreationProperty(const CreationProperty& property) { m_creationProps.push_back(property); }

// Hands out the first property of the category, in the order they were added and ignoring case,
// and removes it. Repeated calls therefore walk through several of one category until 0 comes
// back.
int CProjInfo::TakeCreationProperty(const CString& category, CreationProperty& out)
{
    for (auto it = m_creationProps.begin(); it != m_creationProps.end(); ++it) {
        if (it->Category.CompareNoCase(category) == 0) {
            out = *it;
            // Erasing makes the iterator invalid, so the function has to leave right after it.
            m_creationProps.erase(it);
            return 1;
        }
    }
    return 0;
}

int CProjInfo::PrepareBufferFolder()
{
    const CString ini = m_strWorkFolder + "/MultiCfg.ini";
    char buf[260] = {};
    // The default only steps in when the key is missing. A key that is there with no value gives
    // an empty text, which is the case refused below.
    GetPrivateProfileString("Buffer", "BuffPath", CMultiCfg::DefaultBuffPath().GetString(), buf, sizeof buf, ini);
    if (buf[0] == '\0') {
        // Settings saved with the folder cleared fail every load: the
        // operator is told what to set.
        PrintLog(LOG_ERROR, "[Buffer] BuffPath Is Empty");
        PrintMsgBox(MB_OK | MB_ICONERROR, "%s",
                    SHOWN_TEXT("The buffer folder is not set, set one under Settings > Log & Buffer"));
        return rcode::projread::kBufferFolderEmpty;
    }
    // Both folders are set only after the check, so a refused call leaves the buffer's folders as
    // they were.
    m_dataBuffer.SetBufferFolder(buf);
    m_dataBuffer.SetBaseFolder(m_strWorkFolder);
    return rcode::kOk;
}

int CProjInfo::CheckFileRangesOverlap(const std::vector<FileImportEntry>& files)
{
    for (size_t i = 0; i < files.size(); ++i) {
        for (size_t j = i + 1; j < files.size(); ++j) {
            const FileImportEntry& a = files[i];
            const FileImportEntry& b = files[j];
            // The end lies after the last byte, so neighbours do not collide: [0x0,0x100) and
            // [0x100,0x200) pass because 0x100 < 0x100 is false. [0x80,0x180) against [0x0,0x100)
            // meets both conditions.
            if (b.writtenLow < a.writtenEnd && b.writtenEnd > a.writtenLow) {
                PrintLog(LOG_WARNING, "The range of File%d is overlapped with File%d", int(i + 1), int(j + 1));
                PrintLog(LOG_WARNING,
                         "File[%d]Range=[0x%" PRIX64 ",0x%" PRIX64 "), File[%d]Range=[0x%" PRIX64 ",0x%" PRIX64 ")",
                         int(i + 1), a.writtenLow, a.writtenEnd, int(j + 1), b.writtenLow, b.writtenEnd);
                // The search ends at the first pair found; further overlaps are neither logged nor
                // counted.
                return 1;
            }
        }
    }
    return 0;
}

// The receiver has to read in the order written here: the checksum as hexadecimal text without a
// prefix, so 0x1A2B is sent as "1A2B", then the chip data. On an error the stream may already hold
// the first part, so only the return code tells whether it can be used.
int CProjInfo::GetProjectInfoForServer(CSerial& out)
{
    out.Clear();
    if (!IsLoaded()) {
        PrintLog(LOG_ERROR, "Project not open yet, Please load project first");
        return rcode::project::kRefused;
    }
    try {
        CString checksum;
        checksum.Format("%" PRIX64, m_options.m_checksum);
        out << checksum;
        int rc = m_chipData.SerialForServer(out);
        if (rc != 0) {
            PrintLog(LOG_ERROR, "ChipData GetProjectInfoForServer catch an exception");
            return rc;
        }
    } catch (const CQJException&) {
        PrintLog(LOG_ERROR, "GetProjectInfoForServer catch an exception");
        return rcode::project::kRefused;
    }
    return rcode::kOk;
}

// Unlike GetProjectInfoForServer it adds to whatever the stream already holds and does not ask
// whether a project is loaded. A chip data failure is logged and returned, but the fields after it
// are still written.
int CProjInfo::GetProjectInfoExtForServer(CSerial& out)
{
    int rc = rcode::kOk;
    try {
        CString checksum;
        checksum.Format("%" PRIX64, m_options.m_checksum);
        out << checksum;
        rc = m_chipData.SerialForServer(out);
        if (rc != 0) PrintLog(LOG_ERROR, "ChipData GetProjectInfoForServer catch an exception");
        out << CString("0") << m_createInfo.FunctionMode;
        out << uint32_t(m_groupFile ? 8 : 1) << m_options.m_flags << m_options.m_adapterEnMask;
        // Without a report source an empty text takes the field's place, so the number of fields
        // stays the same.
        out << (m_report ? m_report->GetBasicInfoJson() : CString());
    } catch (const CQJException&) {
        PrintLog(LOG_ERROR, "GetProjectInfoExtForServer catch an exception");
        return rcode::project::kRefused;
    }
    return rc;
}

// A member that describes a project has to be cleared here, or its value carries over into the
// next load. What belongs to the surroundings stays: the path variables, the hooks and the site
// type check.
void CProjInfo::Reset()
{
    m_dataBuffer.Reset();
    m_header = ProjFileHeader();
    m_tagDir.clear();
    m_chipData.Reset();
    m_options.Reset();
    m_spcData.Clear();
    m_factoryMode.Reset();
    m_chipSN.Reset();
    m_emmcOption.Reset();
    m_sysCfg.Reset();
    m_drvVoltage.Reset();
    m_drvTime.Reset();
    if (m_snHost) m_snHost->ClearSNConfig();
    m_remap.Reset();
    m_buildInfo.Reset();
    m_groupFile = 0;
    m_curOperation = 0;
    m_bJustLoaded = 0;
    m_fileImports.Reset();
    m_partitionTable = 0;
    // The MES record stays: the loader filled it for the load that follows,
    // whose checksum check reads it.
    m_creationProps.clear();
    m_createInfo.Reset();
    m_chipFiles.DeleteFiles();
    m_strProjName.Empty();
    m_strProjFilePath.Empty();
    m_checksumExt.Reset();
    m_drvExt.Reset();
    m_uidLog.Close();
    m_sysLog.Close();
    m_sysLog.ClearEvents();
    m_strLoadID.Empty();
    ClearSiteTexts();
}

// Both functions are optional. Without the first ReadHeader makes no site check; without the
// second only an identical type is accepted.
void CProjInfo::SetSiteTypeCheck(SiteTypeQuery connectedType, SiteTypeMatch match)
{
    m_siteTypeQuery = std::move(connectedType);
    m_siteTypeMatch = std::move(match);
}

void CProjInfo::SetSiteText(const CString& site, const CString& text)
{
    std::lock_guard<std::mutex> l(m_siteLock);
    m_siteTexts[site] = text;
}

CString CProjInfo::GetSiteText(const CString& site) const
{
    std::lock_guard<std::mutex> l(m_siteLock);
    auto it = m_siteTexts.find(site);
    return it == m_siteTexts.end() ? CString() : it->second;
}

// Takes m_siteLock itself, and that mutex cannot be locked twice by one thread, so it must not be
// called with the lock held. Reset calls it too.
void CProjInfo::ClearSiteTexts()
{
    std::lock_guard<std::mutex> l(m_siteLock);
    m_siteTexts.clear();
}

int CProjInfo::CheckPassword(const CString& password, const ProjFileHeader& header)
{
    // Exactly the six characters: a longer text that merely starts with the
    // password is not the password.
    if (password.GetLength() != int(projfmt::kPasswordLength)) return 0;
    uint8_t digest[32];
    // CreateHeader stores a digest, so the entered text is put through the same function and all
    // 32 bytes are compared.
    PasswordDigest(password.GetString(), digest);
    return std::memcmp(digest, header.passwordDigest, sizeof digest) == 0 ? 1 : 0;
}

// The checks run from cheap to costly for the operator: size, magic and checksum, then the site
// type, and the password last, so nobody is asked for the password of a file that is refused
// anyway. The site type is checked for projects only, not for templates.
int CProjInfo::ReadHeader(CBinFile& file, ProjFileHeader& header, bool templateFile)
{
    const char* what = templateFile ? "Project Template" : "Project";
    CString siteType;
    if (!templateFile && m_siteTypeQuery) siteType = m_siteTypeQuery();

    uint8_t raw[projfmt::kHeaderSize] = {};
    int rc = rcode::kOk;
    if (!file.Seek(0) || file.Read(raw, sizeof raw) != sizeof raw) rc = rcode::projread::kShortHeader;
    else if (std::memcmp(raw, templateFile ? projfmt::kMagicTemplate : projfmt::kMagicProject, 4) != 0)
        rc = rcode::projread::kBadMagic;
    else if (ProjHeaderChecksum(raw) != ProjFileHeader::Decode(raw).checksum) rc = rcode::projread::kHeaderChecksum;
    // Decoded even after a failed check, so both m_header and the caller's header may hold damaged
    // values; only a return of 0 makes them usable.
    m_header = ProjFileHeader::Decode(raw);
    header = m_header;
    if (rc != 0) {
        PrintLog(LOG_ERROR, "%s Head Damage, Ret=%d", what, rc);
        return rc;
    }

    // An empty site type means that there is nothing to compare with, and the project is let
    // through.
    if (!templateFile && !siteType.IsEmpty()) {
        const CString devType = header.GetDevType();
        if (devType != siteType) {
            // Differing names may still belong together, which the match function decides:
            // anything but 0 accepts.
            int match = m_siteTypeMatch ? m_siteTypeMatch(siteType, devType) : 0;
            if (match == 0) {
                PrintLog(LOG_ERROR, "Sorry, Project Is Suit For %s, But The Site Type Which Had Connected Is %s",
                         devType.GetString(), siteType.GetString());
                return rcode::projread::kRefused;
            }
        }
    }

    if (HasPassword(header)) {
        if (!m_pPasswdInputer) {
            PrintLog(LOG_ERROR, "%s Has Password, Need Password Inputer", what);
            return rcode::projread::kRefused;
        }
        const CString entered = m_pPasswdInputer->GetPassword();
        if (!CheckPassword(entered, header)) {
            PrintLog(LOG_ERROR, "%s Password Is Incorrect", what);
            // The operator is told as of any other refused load. A cancelled
            // dialog gives no text: the operator chose not to load, and a box
            // saying the password was wrong would not be so.
            if (!entered.IsEmpty())
                PrintMsgBox(MB_OK | MB_ICONERROR, "%s",
                            templateFile ? SHOWN_TEXT("Project Template Password Is Incorrect")
                                         : SHOWN_TEXT("Project Password Is Incorrect"));
            return rcode::projread::kRefused;
        }
    }
    return rcode::kOk;
}

int CProjInfo::ReadProjectHeader(CBinFile& file, ProjFileHeader& header) { return ReadHeader(file, header, false); }
int CProjInfo::ReadTemplateHeader(CBinFile& file, ProjFileHeader& header) { return ReadHeader(file, header, true); }

int CProjInfo::ReadTagDirectory(CBinFile& file, const ProjFileHeader& header)
{
    m_tagDir.clear();
    if (!file.Seek(projfmt::kHeaderSize)) {
        PrintLog(LOG_ERROR, "Read Tag[%d] Error", 0);
        return header.tagCount > 0 ? rcode::projread::kShortRead : rcode::kOk;
    }
    // A count of zero or below runs no round and leaves an empty directory with success. After a
    // short read the entries taken so far remain in m_tagDir.
    for (int32_t i = 0; i < header.tagCount; ++i) {
        uint8_t raw[projfmt::kEntrySize];
        if (file.Read(raw, sizeof raw) != sizeof raw) {
            // Past the end of the file every further entry is short as well;
            // a damaged count must not turn into billions of failed reads.
            PrintLog(LOG_ERROR, "Read Tag[%d] Error", int(i));
            return rcode::projread::kShortRead;
        }
        ProjTagEntry e = ProjTagEntry::Decode(raw);
        // Payloads lie behind the header, so no used entry has offset 0. It marks a reserved entry
        // that was never filled, and the list ends there even if the count says more.
        if (e.offset == 0) break;
        m_tagDir.push_back(e);
    }
    return rcode::kOk;
}

// Returns the position in m_tagDir, where 0 is a valid hit, so callers must compare with -1. If a
// tag occurs twice the first one is used, and on a miss the entry is left unchanged.
int CProjInfo::FindTag(uint8_t tagId, ProjTagEntry& entry)
{
    for (size_t i = 0; i < m_tagDir.size(); ++i) {
        if (m_tagDir[i].tagId == tagId) {
            entry = m_tagDir[i];
            return int(i);
        }
    }
    // The buffer map is the one tag whose absence is logged, and only as a warning; the result is
    // -1 as for the others.
    if (tagId == PROJ_TAG_BUFFERMAP) {
        PrintLog(LOG_WARNING,
                 "Buffer Information Can't Find, You Can Use The Newest Version(>=V1.1.06) to Create Project Again");
        PrintLog(LOG_WARNING, "But It Will Not Affect You If You Insist On Using This Project");
    }
    return -1;
}

int CProjInfo::GetTagData(const ProjTagEntry& entry, CBinFile& file, CSerial& out)
{
    try {
        // A length that the file cannot hold is a short read; checking it
        // first keeps a damaged entry from asking for gigabytes.
        const uint64_t fileLength = file.GetLength();
        // The sum is formed in 64 bits. Offset 0xFFFFFFF0 with length 0x20 gives 0x100000010 and
        // is refused, while in 32 bits it would wrap to 0x10 and pass.
        if (uint64_t(entry.offset) + entry.length > fileLength || !file.Seek(entry.offset))
            return rcode::projread::kShortRead;

        std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[entry.length ? entry.length : 1]);
        if (!data) {
            PrintLog(LOG_ERROR, "GetTagData Alloc Memory Buffer Error");
            return rcode::projread::kNoMemory;
        }
        if (file.Read(data.get(), entry.length) != entry.length) return rcode::projread::kShortRead;

        const uint32_t crc = Crc32Block(data.get(), entry.length);
        // Compared before anything reaches the output, so a damaged payload leaves the stream as
        // it was.
        if (crc != entry.crc) return TagCrcError(entry, crc);
        out.SerialInBuff(entry.length, data.get());
    } catch (...) {
        // Whatever is thrown while the payload is read or stored ends here as a return code, so
        // callers need no handler of their own.
        return rcode::projread::kPayloadException;
    }
    return rcode::kOk;
}

// Logs the stored value as desired and the computed one as real. It returns the error code itself,
// so GetTagData can pass it straight on.
int CProjInfo::TagCrcError(const ProjTagEntry& entry, uint32_t crc)
{
    CString name;
    if (entry.tagId == PROJ_TAG_CONFIG) name = "Config";
    else name.Format("Tag[%d]", int(entry.tagId));
    PrintLog(LOG_ERROR, "%s : Data Checksum Compare Error, Desired:0x%08X, Really:0x%08X", name.GetString(), entry.crc,
             crc);
    return rcode::projread::kPayloadCrc;
}

CProjInfo& GProjInfo()
{
    // Created by the first call, which the language makes safe between threads, and destroyed at
    // program exit, when the destructor runs Reset once more.
    static CProjInfo instance;
    return instance;
}

// Without a host the answer is "Disable", the text GenerateSNDataFile also takes to mean that no
// generator is set.
CString CProjInfo::GetSNGeneratorName() const
{
    return m_snHost ? m_snHost->GetGeneratorName() : CString("Disable");
}

void CProjInfo::GenerateSNDataFile()
{
    if (!m_snHost) return;
    const CString generator = m_snHost->GetGeneratorName();
    // The data file describes the loaded project's chip and checksum, for
    // the serial-number server.
    if (generator.IsEmpty() || generator.CompareNoCase("Disable") == 0 || !IsLoaded() ||
        !m_snHost->IsSNServerConnected())
        return;
    SNDataFileDesc desc;
    desc.PathName.Format("%s/tools/sndatafile/tmp", AppDir().c_str());
    desc.ChipName = m_chipData.m_chip.name;
    desc.AdpName = m_chipData.m_chip.adapter;
    const uint64_t sum = m_options.m_checksum;
    // A checksum that fits 32 bits is shown with 8 digits, a larger one with 16: 0x1234 becomes
    // 0x00001234, and 0x100000000 becomes 0x0000000100000000.
    if (sum >> 32) desc.CheckSum.Format("0x%016" PRIX64, sum);
    else desc.CheckSum.Format("0x%08" PRIX64, sum);
    m_checksumExt.AppendShowText(desc.CheckSum);
    desc.SNGen = generator;
    PrintLog(LOG_NORMAL, "Generate the snfile, path is %s ", desc.PathName.GetString());
    // The result is not used: the builder logs its own failures.
    m_snHost->GenerateSNDataFile(desc);
}
