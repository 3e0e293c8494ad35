/*
 * Keeps a project's programming options: ID and pin checks, address range, checksum, and the
 * operations with their steps. InitFromChip derives them from the chip's capability mask, or
 * UnSerial reads them from a payload; SetProperty then changes single values or step lists by
 * text, and Serial writes the fields in the order UnSerial expects. The checksum functions load a
 * plug-in library and store its result in the same members, from where Serial and
 * LogBufferChecksum take it. The selected checksum type and the type of the stored checksum are
 * separate members: the plug-in gets the first and its answer sets the second.
 */
#include "CChipOption.h"

#include "common/platform/AppDir.h"
#include "common/CChecksumOutput.h"
#include "CChipSpcBuff.h"
#include "IReportFeed.h"
#include "COptionExtApp.h"
#include "common/CSerial.h"
#include "ChipRecord.h"
#include "DrvEntry.h"
#include "common/platform/DynLib.h"
#include "HostLinkSetting.h"
#include "common/platform/IniFile.h"
#include "common/platform/MsgBoxHook.h"
#include "common/PathText.h"
#include "common/RemoteOutput.h"
#include "common/ReturnCodes.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t BIT(int n) { return 1u << n; }

bool Has(uint32_t mask, int bit) { return (mask & BIT(bit)) != 0; }

// Verify steps that the extended-options row adds to Program and Verify.
void AppendVerifySteps(std::vector<uint32_t>& steps, uint32_t mask, int found, const OptionExtRow& row)
{
    // Both are needed, the chip's bit 18 and a database row (found is 1); otherwise the steps stay
    // as they are. A row with HiLoVerify 3 adds both steps, high before low.
    if (!Has(mask, 18) || found != 1) return;
    switch (row.HiLoVerify) {
    case 1: steps.push_back(SUBOP_HI_VERIFY); break;
    case 2: steps.push_back(SUBOP_LO_VERIFY); break;
    case 3:
        steps.push_back(SUBOP_HI_VERIFY);
        steps.push_back(SUBOP_LO_VERIFY);
        break;
    default: break;
    }
}

} // namespace

CChipOption::CChipOption()
{
    // Keys must be upper case, because SetProperty upper-cases the name before it looks it up.
    m_props = {{"CHECKID", PROP_CHECKID},       {"PINCHECK", PROP_PINCHECK}, {"INSERTIONMODE", PROP_INSERTIONMODE},
               {"CHECKSUMTYPE", PROP_CHECKSUMTYPE}, {"PROGRAM", PROP_PROGRAM},   {"ERASE", PROP_ERASE},
               {"VERIFY", PROP_VERIFY},         {"SECURE", PROP_SECURE}};
    // Upper case as well, for the tokens of SetSubSequence. A name may contain spaces, since the
    // tokens are split at '|' only.
    m_subOps = {{"ERASE", SUBOP_ERASE},
                {"PROGRAM", SUBOP_PROGRAM},
                {"READ", SUBOP_READ},
                {"VERIFY", SUBOP_VERIFY},
                {"BLANK", SUBOP_BLANK},
                {"SECURE", SUBOP_SECURE},
                {"CHECKSUM", SUBOP_CHECKSUM},
                {"HI_VERIFY", SUBOP_HI_VERIFY},
                {"LO_VERIFY", SUBOP_LO_VERIFY},
                {"PROTECT", SUBOP_PROTECT},
                {"UNPROTECT", SUBOP_UNPROTECT},
                {"ILLEGAL", SUBOP_ILLEGAL},
                {"ERASE IF BLANK FAIL", SUBOP_ERASE_IF_BLANK_FAIL}};
    Reset();
}

void CChipOption::Reset()
{
    m_startAddr = m_endAddr = 0;
    m_checkID = 0;
    m_flags = 0;
    m_checksumType = 0;
    m_checksum = 0;
    m_reserved = 0;
    m_checksumExtra = 0;
    m_adapterEnMask = 0;
    m_ops.clear();
    m_checksumName.Empty();
    m_checksumNameCount = 0;
    // The extended checksum information belongs to the project as much as
    // the checksum does; kept, it would reach the next project's file.
    m_checksumExtValid = 0;
    m_checksumExtList.clear();
    m_checksumExtText.Empty();
    m_checksumText.Empty();
    m_checksumTypeText.Empty();
}

int CChipOption::InitFromChip(const HostLinkSetting& setting, const ChipRecord& chip)
{
    const uint32_t mask = chip.opCfgMask;
    // One mask bit gives both the default and the permission: without bit 12 the ID check is off
    // and SetProperty refuses to change it.
    m_checkID = m_checkIDSupported = Has(mask, 12) ? 1 : 0;
    m_pinCheckSupported = Has(mask, 26) ? 1 : 0;
    m_flags = m_pinCheckSupported ? OPTFLAG_PIN_CHECK : 0;
    // Bit 10 turns the insertion check on, but together with bit 20 it clears the flags, the pin
    // check set above included. m_pinCheckSupported stays, so SetProperty can still turn the pin
    // check on.
    if (Has(mask, 10)) {
        if (Has(mask, 20))
            m_flags = 0;
        else
            m_flags |= OPTFLAG_INSERTION_CHECK;
    }
    // Comes after the block above, which may clear all flags and would otherwise drop this one.
    if (setting.OptionFlags)
        m_flags |= OPTFLAG_HOSTLINK;
    else
        m_flags &= ~OPTFLAG_HOSTLINK;
    m_startAddr = 0;
    // The end address is inclusive: a size of 0x1000 ends at 0xFFF. The difference is cut to 32
    // bits before it is widened, so a size of 0 gives 0xFFFFFFFF and not 64 set bits.
    m_endAddr = uint64_t(uint32_t(chip.buffSize - 1));
    BuildOperationList(chip);
    // Types count from 1, so this selects the first checksum a plug-in names.
    m_checksumTypeSel = 1;
    m_reserved = 3;
    m_checksum = 0;
    m_checksumExtra = 0;
    // Only the low byte of progType decides: 0x0102 gives the mask 0xFF, while 0x0100 gives 1, the
    // first bit alone.
    m_adapterEnMask = (chip.progType & 0xFF) ? 0xFF : 1;
    return 0;
}

int CChipOption::InitDefaults(const HostLinkSetting& setting, const ChipRecord& chip)
{
    int ret = InitFromChip(setting, chip);
    if (ret != 0) return ret;
    int mode = GetInsertionModeSetting();
    CString text;
    text.Format("%d", mode);
    // Set through SetProperty, so that the number turns into flag bits by the same rule as a value
    // given by text. It replaces the insertion check that InitFromChip took from the chip mask.
    SetProperty("InsertionMode", text);
    m_out.PrintLog(LOG_NORMAL, "Insertion Mode:%s", GetInsertionModeName(mode).GetString());
    return 0;
}

int CChipOption::BuildOperationList(const ChipRecord& chip)
{
    OptionExtRow row;
    // A result of 1 means that a database row applies and a negative one is an error; with any
    // other value the chip mask alone decides. The error return comes before the list is cleared,
    // so the earlier operations stay.
    int found = GOptionExtApp().GetChipOption(row);
    if (found < 0) {
        m_out.MsgBox(MB_OK | MB_ICONERROR, "获取扩展数据库信息出错,ErrMsg=%s", GOptionExtApp().GetErrMsg().GetString());
        return rcode::kFailed;
    }
    const uint32_t m = chip.opCfgMask;
    // Appends one entry. The order of the calls below is the order in which Serial writes the
    // operations and in which lookups meet them.
    auto add = [this](uint32_t id, uint32_t bit, uint32_t flags, const char* name, std::vector<uint32_t> steps) {
        OperationEntry e;
        e.id = id;
        e.chipBit = bit;
        e.flags = flags;
        e.name = name;
        e.steps = std::move(steps);
        m_ops.push_back(std::move(e));
    };

    m_ops.clear();
    if (Has(m, 6)) {
        std::vector<uint32_t> s{SUBOP_ERASE};
        if (Has(m, 7)) s.push_back(SUBOP_BLANK);
        add(SUBOP_ERASE, BIT(6), OPENTRY_STARTABLE, "Erase", s);
        // Listed with no chip bit and no steps of its own; its flag is not OPENTRY_STARTABLE, so
        // SetSubSequence can't be used on it.
        add(SUBOP_ERASE_IF_BLANK_FAIL, 0, OPENTRY_STEP, "Erase if blank fail", {});
    }
    if (Has(m, 7)) add(SUBOP_BLANK, BIT(7), OPENTRY_STARTABLE, "Blank", {SUBOP_BLANK});
    if (Has(m, 1)) {
        // The order of the pushes is the order of the steps. A mask with bits 1, 5, 6 and 7 and no
        // database row gives blank check, erase if blank fails, program, verify.
        std::vector<uint32_t> s;
        if (Has(m, 7)) s.push_back(SUBOP_BLANK);
        if (Has(m, 6)) {
            // Without a row the erase depends on the blank check. With one, EraseOpt 1 erases
            // unconditionally, 0 leaves the erase out, and other values make it conditional again.
            if (found != 1)
                s.push_back(SUBOP_ERASE_IF_BLANK_FAIL);
            else if (row.EraseOpt == 1)
                s.push_back(SUBOP_ERASE);
            else if (row.EraseOpt != 0)
                s.push_back(SUBOP_ERASE_IF_BLANK_FAIL);
        }
        s.push_back(SUBOP_PROGRAM);
        if (Has(m, 16)) s.push_back(SUBOP_CHECKSUM);
        if (Has(m, 5)) s.push_back(SUBOP_VERIFY);
        AppendVerifySteps(s, m, found, row);
        if (Has(m, 8)) s.push_back(SUBOP_SECURE);
        add(SUBOP_PROGRAM, BIT(1), OPENTRY_STARTABLE, "Program", s);
    }
    if (Has(m, 5)) {
        std::vector<uint32_t> s{SUBOP_VERIFY};
        AppendVerifySteps(s, m, found, row);
        add(SUBOP_VERIFY, BIT(5), OPENTRY_STARTABLE, "Verify", s);
    }
    if (Has(m, 0)) add(SUBOP_READ, BIT(0), OPENTRY_STARTABLE, "Read", {SUBOP_READ});
    if (Has(m, 8)) {
        std::vector<uint32_t> s;
        // A chip that can verify does so before it is secured, also when Secure is started by
        // itself.
        if (Has(m, 5)) s.push_back(SUBOP_VERIFY);
        s.push_back(SUBOP_SECURE);
        add(SUBOP_SECURE, BIT(8), OPENTRY_STARTABLE, "Secure", s);
    }
    if (Has(m, 3)) add(SUBOP_ILLEGAL, BIT(3), OPENTRY_STARTABLE, "Illegal", {SUBOP_ILLEGAL});
    if (Has(m, 15)) {
        // Both entries carry bit 15, so the chip bit alone does not tell them apart; the id does.
        add(SUBOP_PROTECT, BIT(15), OPENTRY_PROTECT, "Protect", {SUBOP_PROTECT});
        add(SUBOP_UNPROTECT, BIT(15), OPENTRY_PROTECT, "Unprotect", {SUBOP_UNPROTECT});
    }
    if (Has(m, 18)) {
        add(SUBOP_HI_VERIFY, BIT(18), OPENTRY_STEP, "Hi_Verify", {SUBOP_HI_VERIFY});
        add(SUBOP_LO_VERIFY, BIT(18), OPENTRY_STEP, "Lo_Verify", {SUBOP_LO_VERIFY});
    }
    if (Has(m, 16)) add(SUBOP_CHECKSUM, BIT(16), OPENTRY_STEP, "CheckSum", {SUBOP_CHECKSUM});
    return rcode::kOk;
}

int CChipOption::SetProperty(const CString& name, const CString& value)
{
    // Names match in any case, but the log below shows the name as it was given.
    CString key = name;
    key.MakeUpper();
    auto it = m_props.find(key);
    if (it == m_props.end()) {
        m_out.PrintLog(LOG_ERROR, "Property Name=%s Not Support Yet, Please Check First", name.GetString());
        return rcode::project::kBadProperty;
    }
    switch (it->second) {
    case PROP_CHECKID:
        if (!m_checkIDSupported) {
            m_out.PrintLog(LOG_ERROR, "Sorry, Check ID Is Forbidden To Be Set");
            return rcode::project::kBadProperty;
        }
        // Just "TRUE", in any case, turns the check on; another text, such as "1" or an empty one,
        // turns it off without an error.
        m_checkID = value.CompareNoCase("TRUE") == 0 ? 1 : 0;
        return rcode::kOk;
    case PROP_PINCHECK:
        if (!m_pinCheckSupported) {
            m_out.PrintLog(LOG_ERROR, "Sorry, Pin Check Is Forbidden To Be Set");
            return rcode::project::kBadProperty;
        }
        if (value.CompareNoCase("TRUE") == 0)
            m_flags |= OPTFLAG_PIN_CHECK;
        else
            m_flags &= ~OPTFLAG_PIN_CHECK;
        return rcode::kOk;
    case PROP_INSERTIONMODE:
    case PROP_CHECKSUMTYPE: {
        uint32_t n = 0;
        // A value that does not begin with a number is refused rather than
        // taken as some number.
        if (!ParseFixedDecimal(value.GetString(), 0, false, n)) {
            m_out.PrintLog(LOG_ERROR, "Property Name=%s Value=%s Is Not A Number, Please Check First",
                           name.GetString(), value.GetString());
            return rcode::project::kBadProperty;
        }
        if (it->second == PROP_CHECKSUMTYPE) {
            // Changes the selection only. m_checksumType goes on naming the type of the stored
            // checksum until a plug-in has computed a new one.
            m_checksumTypeSel = n;
        } else {
            // Both bits are cleared first, so that a lower mode drops what a higher one had set: 0
            // leaves neither, 1 sets the insertion check, 2 and above set both.
            m_flags &= ~(OPTFLAG_INSERTION_CHECK | OPTFLAG_AUTO_SENSING);
            if (n >= 1) m_flags |= OPTFLAG_INSERTION_CHECK;
            if (n >= 2) m_flags |= OPTFLAG_AUTO_SENSING;
        }
        return rcode::kOk;
    }
    case PROP_PROGRAM: return SetSubSequence("Program", value);
    case PROP_ERASE: return SetSubSequence("Erase", value);
    case PROP_VERIFY: return SetSubSequence("Verify", value);
    case PROP_SECURE: return SetSubSequence("Secure", value);
    default: return rcode::project::kBadProperty;
    }
}

int CChipOption::SetSubSequence(const CString& operation, const CString& value)
{
    OperationEntry* entry = nullptr;
    for (auto& e : m_ops) {
        // Only startable operations have a sequence that can be changed. One that the chip lacks
        // is not in the list and is refused the same way.
        if (e.flags == OPENTRY_STARTABLE && e.name.CompareNoCase(operation) == 0) {
            entry = &e;
            break;
        }
    }
    if (!entry) {
        m_out.PrintLog(LOG_ERROR, "Property Name=%s Can't Be Change The SubSequence", operation.GetString());
        return rcode::project::kBadProperty;
    }
    // Collected apart from the entry, so an unknown token leaves the old steps untouched.
    // "BLANK|PROGRAM|VERIFY" gives three steps; an empty value or a trailing '|' yields an empty
    // token, which is no known step and is refused. Spaces around a token are not trimmed.
    std::vector<uint32_t> steps;
    int start = 0;
    for (;;) {
        int bar = value.Find('|', start);
        CString token = bar < 0 ? value.Mid(start) : value.Mid(start, bar - start);
        token.MakeUpper();
        auto it = m_subOps.find(token);
        if (it == m_subOps.end()) {
            m_out.PrintLog(LOG_ERROR, "Sub Operation=%s Not Support, Please Check", token.GetString());
            return rcode::project::kBadProperty;
        }
        steps.push_back(it->second);
        if (bar < 0) break;
        start = bar + 1;
    }
    entry->steps = std::move(steps);
    return rcode::kOk;
}

// The pointer goes into m_ops, so it is valid only until the list is rebuilt, read again or
// cleared. Null stands for an unknown operation number as well as for one the chip does not have.
const OperationEntry* CChipOption::FindOperation(int operation) const
{
    uint32_t id = GetMainSubOperation(operation);
    if (!id) return nullptr;
    for (const auto& e : m_ops)
        if (e.id == id) return &e;
    return nullptr;
}

int CChipOption::GetCmdSequenceText(int operation, std::vector<CString>& out) const
{
    out.clear();
    // 0 is returned for an unknown operation number only; a known operation that is missing from
    // the list gives 1 with an empty result.
    if (!GetMainSubOperation(operation)) return 0;
    const OperationEntry* e = FindOperation(operation);
    if (!e) return 1;
    for (uint32_t step : e->steps) {
        CString text = GetSubOperationName(step);
        // Steps without a name are left out, so the result can be shorter than the step list.
        if (!text.IsEmpty()) out.push_back(text);
    }
    return 1;
}

int CChipOption::Serial(CSerial& out, uint32_t adapterMask) const
{
    out.Clear();
    // The order and widths of these fields are the payload format and must change together with
    // UnSerial. The adapter mask is the caller's, not m_adapterEnMask, and the entry flags are not
    // written at all.
    out << m_checkID << m_flags << m_startAddr << m_endAddr << m_checksumType << m_checksum << m_reserved
        << m_checksumExtra << adapterMask << uint32_t(m_ops.size());
    for (const auto& e : m_ops) {
        out << e.id << e.chipBit << e.reserved << e.name << uint32_t(e.steps.size());
        for (uint32_t s : e.steps) out << s;
    }
    return 1;
}

int CChipOption::UnSerial(CSerial& in)
{
    m_ops.clear();
    in >> m_checkID >> m_flags >> m_startAddr >> m_endAddr >> m_checksumType >> m_checksum >> m_reserved >>
        m_checksumExtra >> m_adapterEnMask;
    // The stored type becomes the selection, so a later calculation asks the plug-in for the same
    // checksum again.
    m_checksumTypeSel = m_checksumType;
    uint32_t count = 0;
    in >> count;
    for (uint32_t i = 0; i < count; ++i) {
        OperationEntry e;
        uint32_t steps = 0;
        in >> e.id >> e.chipBit >> e.reserved >> e.name >> steps;
        // Steps are read one by one: a forged count runs into the end of
        // the payload instead of reserving memory.
        for (uint32_t k = 0; k < steps; ++k) {
            uint32_t s = 0;
            in >> s;
            e.steps.push_back(s);
        }
        // The payload holds no flags, so they are derived again from the chip bit; SetSubSequence
        // needs them to find the startable entries.
        e.flags = OperationFlagsFromChipBit(e.chipBit);
        m_ops.push_back(std::move(e));
    }
    return 1;
}

int CChipOption::LogBufferChecksum(CLogMsg& log)
{
    // Formatted from the stored checksum and its own type, not from the selected type. The texts
    // are kept, and the report feed gets the same ones as the log.
    m_checksumText = FormatBufferChecksum(m_checksum);
    m_checksumTypeText = GetChecksumTypeName(int(m_checksumType));
    log.PrintLog(LOG_NORMAL, "Buffer checksum : %s - %s", m_checksumText.GetString(), m_checksumTypeText.GetString());
    if (m_report) m_report->SetProjectChecksum(m_checksumText, m_checksumTypeText);
    return 1;
}

CString CChipOption::GetChecksumPluginPath(const CString& pylonPath, const CString& algoFile)
{
    // The name comes from the chip database or a project file: it must stay
    // a file name in the bin folder.
    std::string name = ToNativePath(algoFile.str());
    // The empty path is the sign of refusal; CalcChecksumWithDll turns it into kLibraryNotLoaded
    // without trying to load anything.
    if (!IsBareFileName(name)) return CString();
    CString file(name);
    file.MakeLower();   // the file name only: the folder keeps its spelling
    // Has to follow the lower-casing, as it looks for the lower-case ending: "Alg1.KO" becomes
    // "alg1.ko" and then "alg1.chk".
    file.Replace(".ko", ".chk");
    return PylonFolder(pylonPath) + "/bin/" + file;
}

int CChipOption::CalcChecksumWithDll(const HostLinkSetting& setting, const ChipRecord& chip, CChipSpcBuff* spcBuff,
                                     IDataBuffer* data, uint64_t& checksum)
{
    CString path = GetChecksumPluginPath(setting.PylonPath, chip.algoFile);
    if (path.IsEmpty()) {
        m_out.PrintLog(LOG_ERROR, "Sorry, Can't load library: %s, ErrCode=%d", chip.algoFile.GetString(), EINVAL);
        return rcode::project::kLibraryNotLoaded;
    }
    return CalcWithPlugin(path, chip, spcBuff, data, checksum);
}

int CChipOption::CalcChecksumWithDllFile(const CString& path, const ChipRecord& chip, CChipSpcBuff* spcBuff,
                                         IDataBuffer* data, uint64_t& checksum)
{
    CString full(ToNativePath(path.str()));
    // A relative path counts from the program's folder, not from the working directory; an
    // absolute one is used as it is.
    if (!full.IsEmpty() && full[0] != '/') full = CString(AppDir()) + "/" + full;
    return CalcWithPlugin(full, chip, spcBuff, data, checksum);
}

int CChipOption::CalcWithPlugin(const CString& path, const ChipRecord& chip, CChipSpcBuff* spcBuff, IDataBuffer* data,
                                uint64_t& checksum)
{
    // Loaded by absolute path: the working directory is never changed, so
    // other threads' relative paths stay as they were.
    errno = 0;
    HMODULE lib = LoadLibrary(path.GetString());
    if (!lib) {
        // errno was cleared before the load, so a nonzero value stems from this attempt; a failure
        // that sets none is logged as ENOENT.
        int err = errno ? errno : ENOENT;
        m_out.PrintLog(LOG_ERROR, "Sorry, Can't load library: %s, ErrCode=%d", path.GetString(), err);
        m_out.PrintLog(LOG_ERROR, "%s", GetLastLoadError().c_str());
        return rcode::project::kLibraryNotLoaded;
    }
    // Either function may be absent from a plug-in, so each pointer is tested before it is used.
    auto getNames = GetProc<PFN_DllGetCkSumName>(lib, "DllGetCkSumName");
    auto checkSum = GetProc<PFN_DllCheckSum>(lib, "DllCheckSum");

    std::vector<CString> list;   // the checksums the plug-in names
    if (getNames) {
        // One byte beyond what the plug-in may fill keeps the last name
        // terminated whatever it writes.
        std::vector<char> names(CHECKSUM_NAMES_SIZE + 1, 0);
        int32_t n = getNames(names.data(), CHECKSUM_NAMES_SIZE);
        if (n < 0) n = 0;
        m_checksumNameCount = uint32_t(n);
        // With a single checksum there is no choice, so a selection left from elsewhere gives way
        // to it.
        if (n == 1) m_checksumTypeSel = 1;
        // The names lie one after the other, each ended by a zero byte: with "SUM" and "CRC" the
        // second begins at position 4.
        size_t pos = 0;
        for (int32_t i = 0; i < n; ++i) {
            // A count larger than the buffer can hold is filled up with empty names. The list thus
            // keeps n entries, and the index taken from the selection below stays in range.
            if (pos >= CHECKSUM_NAMES_SIZE) {
                list.emplace_back();
                continue;
            }
            CString name(names.data() + pos);
            pos += size_t(name.GetLength()) + 1;
            list.push_back(name);
        }
        // Type 2 takes list[1]. A selection of 0 or beyond the count gives an empty name instead
        // of an access outside the list.
        m_checksumName = m_checksumTypeSel >= 1 && m_checksumTypeSel <= uint32_t(n) ? list[m_checksumTypeSel - 1]
                                                                                   : CString();
    }

    CChecksumOutput sink;   // no target: the plug-in's messages are not shown
    ChecksumDllPara para{};
    // checksumType and extra work in both directions: they carry the selection and the previous
    // checksum in, and are read back after the call as the type computed and the extra value.
    para.checksumType = m_checksumTypeSel;
    para.drvParam = chip.drvParam;
    para.spcBuff = spcBuff ? spcBuff->Data() : nullptr;
    para.spcBuffLen = CChipSpcBuff::kSize;
    para.dataBuffer = data;
    para.output = &sink;
    para.extra = m_checksum;

    uint64_t result = 0;
    if (checkSum) {
        result = checkSum(&para);
        // A plug-in without the name list is of the 32-bit kind.
        if (!getNames) result &= 0xFFFFFFFFull;
        m_checksum = result;
        m_checksumType = para.checksumType;
        m_checksumExtra = para.extra;
        // With none selected (a template's options that never held a
        // checksum) the plug-in computes its own choice: name that one.
        if (m_checksumTypeSel == 0 && para.checksumType >= 1 && para.checksumType <= list.size())
            m_checksumName = list[para.checksumType - 1];
        m_out.PrintLog(LOG_NORMAL, "User Buffer Checksum : 0x%" PRIX64 " - %s", result, m_checksumName.GetString());
    }

    // Has to run after the calculation, whose type and extra value para now holds, and before
    // FreeLibrary, since it calls into the library. Its return code is not used: a failure here
    // leaves the checksum valid and only the extended information missing.
    GetChecksumShow(lib, para);

    if (m_checksumExtValid) {
        CString json;
        // Sent only in server mode and when a receiver is set; otherwise the text is built and
        // dropped.
        if (BuildChecksumExtendJson(json) && GetServerMode() != 0 && m_sendChecksumExt) m_sendChecksumExt(json);
    }
    FreeLibrary(lib);
    checksum = result;
    return rcode::kOk;
}

int CChipOption::GetChecksumShow(void* library, ChecksumDllPara& para)
{
    // Cleared first, so that information from an earlier calculation is not passed on with this
    // checksum. A plug-in without the function then simply has none, which is not an error.
    m_checksumExtValid = 0;
    auto show = GetProc<PFN_DllGetChecksumShow>(library, "DllGetChecksumShow");
    if (!show) return rcode::kOk;
    // The additional byte stays zero and ends the text even when the plug-in fills its whole
    // share.
    std::vector<char> text(CHECKSUM_SHOW_SIZE + 1, 0);
    int32_t ret = show(&para, text.data(), CHECKSUM_SHOW_SIZE);
    if (ret != 0) {
        m_out.PrintLog(LOG_ERROR, "Get Checksum Extend Information Failed, Ret:%d", ret);
        return rcode::kFailed;
    }
    CString json(text.data());
    // Text that can't be parsed does not make the call fail; the information just stays marked as
    // not valid.
    if (ParseChecksumShow(json)) {
        m_checksumExtValid = 1;
        m_out.PrintLog(LOG_NORMAL, "Get Checksum_Ext Information:%s", json.GetString());
    }
    return rcode::kOk;
}

int CChipOption::ParseChecksumShow(const CString& json)
{
    // The original text is stored only after it has parsed.
    if (!ParseChecksumToShow(json, m_checksumExtList, &m_out)) return 0;
    m_checksumExtText = json;
    return 1;
}

int CChipOption::BuildChecksumExtendJson(CString& out) const
{
    if (!m_checksumExtValid) return 0;
    // Built anew from the parsed list rather than copied from m_checksumExtText, so what is sent
    // follows the list.
    out = BuildChecksumExtendText(m_checksumExtList);
    return 1;
}

int GetInsertionModeSetting()
{
    // Without an entry in the file the mode is 2, auto-sensing.
    return IniGetInt(CString(AppDir() + "/mes/HostLink.ini"), "Config", "InsertionMode", 2);
}

CString GetInsertionModeName(int mode)
{
    // The numbers are those of the InsertionMode property. SetProperty treats a mode above 2 like
    // 2, but here it has no name of its own.
    switch (mode) {
    case 0: return "Disable";
    case 1: return "Insertion Check";
    case 2: return "Auto-Sensing";
    default: return "No Support";
    }
}

CString FormatBufferChecksum(uint64_t checksum)
{
    CString text;
    // Values below 2^32 get 8 digits and larger ones 16: 0x1A2B shows as 0x00001A2B, and 2^32 as
    // 0x0000000100000000.
    if (checksum >= (uint64_t(1) << 32))
        text.Format("0x%016" PRIX64, checksum);
    else
        text.Format("0x%08" PRIX64, checksum);
    return text;
}
