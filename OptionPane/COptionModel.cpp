/*
 * Derives the dialog's settings from a chip record and prints them. ApplyChipDefaults resets the
 * range, flags, voltages and times and fills the operation list from the operation mask; the
 * lookups and the dump then walk that list. A flow holds only command codes, which become text
 * either through OptCodeName or through the list entry with the same command. Replacing the list
 * invalidates pointers taken from it, such as the result of Find.
 */
#include "COptionModel.h"

#include "common/abi/OptionParaApi.h"
#include "common/CLogMsg.h"
#include "common/ShownText.h"

#include <cstring>

const char* const kVoltageNames[10] = {"VCCR", "VCCE", "VCCP", "VIH", "VOH", "VCCS", "VCCH", "VCCL", "VPP1", "VPP2"};
// The dialogs show the time names and the operation names in the host's language.
const char* const kTimeNames[11] = {
    SHOWN_TEXT("Access time"),     SHOWN_TEXT("Program time"),      SHOWN_TEXT("Erase time"),
    SHOWN_TEXT("Protect time"),    SHOWN_TEXT("Unprotect time"),    SHOWN_TEXT("Lock secure time"),
    SHOWN_TEXT("Program timeout"), SHOWN_TEXT("Erase timeout"),     SHOWN_TEXT("Protect timeout"),
    SHOWN_TEXT("Unprotect timeout"), SHOWN_TEXT("Unlock timeout")};
// Shares its index with kTimeNames: entry 7, the erase timeout, is the one in seconds.
const char* const kTimeUnits[11] = {"ns", "us", "ms", "us", "us", "us", "us", "s", "ms", "ms", "ms"};

const char* OptCodeName(uint32_t code)
{
    switch (code) {
    case OptCode::kErase: return "Erase";
    case OptCode::kProgram: return "Program";
    case OptCode::kRead: return "Read";
    case OptCode::kVerify: return "Verify";
    case OptCode::kBlank: return "Blank Check";
    case OptCode::kSecure: return "Secure";
    case OptCode::kEraseIfBlankFail: return "Erase if blank fail";
    case OptCode::kChecksum: return "Checksum Compare";
    case OptCode::kHiVcc: return "Hi-VCC Verify";
    case OptCode::kLoVcc: return "Lo-VCC Verify";
    case OptCode::kProtect: return "Protect";
    case OptCode::kUnprotect: return "UnProtect";
    case OptCode::kIllegal: return "Illegal";
    // Empty rather than null, so DumpFlows can append the result for a code not listed.
    default: return "";
    }
}

// The order of the tests fixes the list order. With the erase, blank, program and verify bits the
// entries are Erase, Erase if blank fail, Blank, Program, Verify, and Program's flow is kBlank,
// kEraseIfBlankFail, kProgram, kVerify. Only kind 7 entries are dumped or written to an option
// file; the others serve lookups by command or bit.
OptOperationList COptionModel::DefaultOperations(uint32_t m)
{
    using namespace OptCode;
    namespace B = ChipOpMask;
    OptOperationList list;
    auto add = [&](const char* name, uint32_t code, uint32_t bit, uint32_t kind, std::vector<uint32_t> flow) {
        OptOperation op;
        op.name = name;
        op.command = code;
        op.opBit = bit;
        op.kind = kind;
        op.flow = std::move(flow);
        list.push_back(std::move(op));
    };
    if (m & B::kErase) {
        std::vector<uint32_t> f{kErase};
        if (m & B::kBlank) f.push_back(kBlank);
        add(SHOWN_TEXT("Erase"), kErase, B::kErase, 7, f);
        // Has no mask bit and no flow of its own; it lets FlowNames find a name for
        // kEraseIfBlankFail.
        add(SHOWN_TEXT("Erase if blank fail"), kEraseIfBlankFail, 0, 4, {});
    }
    if (m & B::kBlank) add(SHOWN_TEXT("Blank"), kBlank, B::kBlank, 7, {kBlank});
    if (m & B::kProgram) {
        std::vector<uint32_t> f;
        if (m & B::kBlank) f.push_back(kBlank);
        if (m & B::kErase) f.push_back(kEraseIfBlankFail);
        f.push_back(kProgram);
        if (m & B::kChecksum) f.push_back(kChecksum);
        if (m & B::kVerify) f.push_back(kVerify);
        if (m & B::kSecure) f.push_back(kSecure);
        add(SHOWN_TEXT("Program"), kProgram, B::kProgram, 7, f);
    }
    if (m & B::kVerify) add(SHOWN_TEXT("Verify"), kVerify, B::kVerify, 7, {kVerify});
    if (m & B::kRead) add(SHOWN_TEXT("Read"), kRead, B::kRead, 7, {kRead});
    if (m & B::kSecure) {
        std::vector<uint32_t> f;
        if (m & B::kVerify) f.push_back(kVerify);
        f.push_back(kSecure);
        add(SHOWN_TEXT("Secure"), kSecure, B::kSecure, 7, f);
    }
    if (m & B::kIllegal) add(SHOWN_TEXT("Illegal"), kIllegal, B::kIllegal, 7, {kIllegal});
    if (m & B::kProtect) {
        add(SHOWN_TEXT("Protect"), kProtect, B::kProtect, 5, {kProtect});
        add(SHOWN_TEXT("Unprotect"), kUnprotect, B::kProtect, 5, {kUnprotect});
    }
    if (m & B::kHiLoVcc) {
        add(SHOWN_TEXT("Hi_Verify"), kHiVcc, B::kHiLoVcc, 4, {kHiVcc});
        add(SHOWN_TEXT("Lo_Verify"), kLoVcc, B::kHiLoVcc, 4, {kLoVcc});
    }
    if (m & B::kChecksum) add(SHOWN_TEXT("CheckSum"), kChecksum, B::kChecksum, 4, {kChecksum});
    return list;
}

void COptionModel::ApplyChipDefaults(const ChipInfoRecord& info)
{
    chip = info;
    std::memset(voltages, 0, sizeof voltages);
    std::memset(times, 0, sizeof times);
    const uint32_t m = info.operationMask;
    checkId = (m & ChipOpMask::kCheckId) ? 1 : 0;
    flags = (m & ChipOpMask::kPinCheck) ? kPinCheck : 0;
    if (m & ChipOpMask::kInsertion) {
        // The off bit counts only together with the insertion bit, and then clears the pin check
        // flag as well. Insertion and pin check without it give 0x3.
        if (m & ChipOpMask::kInsertionOff)
            flags = 0;
        else
            flags |= kInsertion;
    }
    start = 0;
    // The end address is inclusive: size 0x1000 gives 0xFFF. Size 0 would wrap to the largest
    // 64-bit value, so the next line sets 0.
    end = uint64_t(info.chipSize) - 1;
    if (info.chipSize == 0) end = 0;
    operations = DefaultOperations(m);
}

std::vector<CString> COptionModel::PageOperations() const
{
    std::vector<CString> names;
    for (const OptOperation& op : operations)
        for (const char* n : {"Program", "Read", "Erase", "Verify", "Secure"})
            if (op.name == n) names.push_back(op.name);
    return names;
}

// Gives the first match, or null. The pointer holds only until the list changes.
OptOperation* COptionModel::Find(const CString& name)
{
    for (OptOperation& op : operations)
        if (op.name == name) return &op;
    return nullptr;
}

// A code without a list entry is left out, so the result can be shorter than the flow and
// positions need not match. Where several entries share a command, the first one gives the name.
std::vector<CString> COptionModel::FlowNames(const CString& operation) const
{
    std::vector<CString> names;
    for (const OptOperation& op : operations) {
        if (!(op.name == operation)) continue;
        for (uint32_t code : op.flow)
            for (const OptOperation& e : operations)
                if (e.command == code) {
                    names.push_back(e.name);
                    break;
                }
        break;
    }
    return names;
}

namespace {
constexpr const char* kStars = "*********************************************************************";
// The bool parameter makes any nonzero flag test count as on, such as flags & kMasterCopy, which
// yields 8.
const char* OnOff(bool on) { return on ? "Enabled" : "Disabled"; }
} // namespace

// Needs a log that is not null, as do the two dumps below; Dump makes that test for them. A line
// reads, for example, Blank Check -> Erase if blank fail -> Program.
void COptionModel::DumpFlows(CLogMsg* log) const
{
    log->PrintLog(LOG_NORMAL, "|==Operations And Sequences==|");
    for (const OptOperation& op : operations) {
        if (op.kind != 7) continue;
        log->PrintLog(LOG_NORMAL, "[%s]", op.name.GetString());
        CString line;
        for (size_t i = 0; i < op.flow.size(); ++i) {
            if (i) line += " -> ";
            line += OptCodeName(op.flow[i]);
        }
        log->PrintLog(LOG_NORMAL, "    %s", line.GetString());
    }
}

void COptionModel::DumpVoltages(CLogMsg* log) const
{
    log->PrintLog(LOG_NORMAL, "|==  Driver  Voltage Setting  ==|");
    for (int i = 0; i < 10; ++i) {
        const uint32_t v = voltages[i][0];
        // Values are in units of 10 mV: 330 prints as 3.30V, and 505 as 5.05V thanks to the
        // two-digit padding. Zero stands for the default, and only the first of the three columns
        // is shown.
        if (v)
            log->PrintLog(LOG_NORMAL, "%-8s: %d.%02dV", kVoltageNames[i], int(v / 100), int(v % 100));
        else
            log->PrintLog(LOG_NORMAL, "%-8s: Default", kVoltageNames[i]);
    }
}

void COptionModel::DumpTimes(CLogMsg* log) const
{
    log->PrintLog(LOG_NORMAL, "|==  Driver  Times  Setting   ==|");
    for (int i = 0; i < 11; ++i) {
        const uint32_t v = times[i][0];
        if (v)
            log->PrintLog(LOG_NORMAL, "%-20s: %d %s", kTimeNames[i], int(v), kTimeUnits[i]);
        else
            log->PrintLog(LOG_NORMAL, "%-20s: Default", kTimeNames[i]);
    }
}

// The chip and adapter names come from para, the rest from the model; a null para leaves both
// names empty.
void COptionModel::Dump(CLogMsg* log, const OptDlgPara* para) const
{
    if (!log) return;
    log->PrintLog(LOG_NORMAL, "%s", kStars);
    log->PrintLog(LOG_NORMAL, "******************    Option Dump    ********************************");
    log->PrintLog(LOG_NORMAL, "%s", kStars);
    log->PrintLog(LOG_NORMAL, "ChipName        : %s", para ? para->chipName : "");
    log->PrintLog(LOG_NORMAL, "AdapterName     : %s", para ? para->adapterName : "");
    log->PrintLog(LOG_NORMAL, "Check ID        : %s", OnOff(checkId));
    log->PrintLog(LOG_NORMAL, "Pin Check       : %s", OnOff(flags & kPinCheck));
    log->PrintLog(LOG_NORMAL, "Master Copy     : %s", OnOff(flags & kMasterCopy));
    log->PrintLog(LOG_NORMAL, "Insertion Check : %s", OnOff(flags & kInsertion));
    log->PrintLog(LOG_NORMAL, "Auto-Sensing    : %s", OnOff(flags & kAutoSensing));
    log->PrintLog(LOG_NORMAL, "Start Address   : 0x%llX", (unsigned long long)start);
    log->PrintLog(LOG_NORMAL, "End Address     : 0x%llX", (unsigned long long)end);
    log->PrintLog(LOG_NORMAL, "CheckSum Type   : %s", checksumText.GetString());
    DumpFlows(log);
    DumpVoltages(log);
    DumpTimes(log);
    log->PrintLog(LOG_NORMAL, "%s", kStars);
    log->PrintLog(LOG_NORMAL, "******************        END        ********************************");
    log->PrintLog(LOG_NORMAL, "%s", kStars);
}

uint32_t COptionModel::VoltsToUnits(float volts)
{
    // The negated test also sends NaN to 0, along with zero and negative volts.
    if (!(volts > 0)) return 0;
    // Adding 5 mV before the division drops the remainder rounds to the nearest unit: 0.125 V
    // becomes 130, then 13.
    const double scaled = double(volts) * 1000.0 + 5.0;
    // From here up, infinity included, the quotient would not fit below the 32-bit maximum, so the
    // result is capped.
    if (scaled >= 4294967295.0 * 10) return 0xFFFFFFFFu;
    return uint32_t(uint64_t(scaled) / 10);
}
