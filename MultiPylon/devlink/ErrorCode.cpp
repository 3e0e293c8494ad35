#include "ErrorCode.h"

#include "common/ReturnCodes.h"
#include "common/ShownText.h"

namespace {
struct ErrorCodeEntry {
    uint32_t code;
    const char* text;
    uint32_t reserved;
};

const ErrorCodeEntry kErrorCodes[] = {
    {0x0000, "Inactive", 0},
    {0x2010, "Command Error", 0},
    {0x2070, "Read Fail", 0},
    {0x2071, "Blank Fail", 0},
    {0x2072, "Illegal Fail", 0},
    {0x2073, "Erase Fail", 0},
    {0x2074, "Program Fail", 0},
    {0x2075, "Verify Fail", 0},
    {0x2076, "Hi-VF Fail", 0},
    {0x2077, "Lo-VF Fail", 0},
    {0x2078, "Secure Fail", 0},
    {0x2079, "Protect Fail", 0},
    {0x207A, "Unprotect Fail", 0},
    {0x207B, "CheckID Fail", 0},
    {0x2083, "Bad blocks was over limit", 0},
    {0x2091, "Checksum compare error", 0},
    {0x208D, "Device in error position", 0},
    {0x2106, "HW Init Fail", 0},
    {0x2090, "DrvInit Fail", 0},
    {0x2108, "DevInit Fail", 0},
    {0x208C, "No Device", 0},
    {0x208F, "PCC Fail Pin", 0},
    {0x2063, "Config UP Fail", 0},
    {0x2093, "PRT REG Fail", 0},
    {0x2100, "Algo ERR", 0},
    {0x2101, "Block ERR", 0},
    {0x2102, "Pinmap ERR", 0},
    {0x2103, "Parameter ERR", 0},
    {0x210B, "DatabaseParse ERR", 0},
    {0x2104, "ChipData ERR", 0},
    {0x2105, "AdpConfig ERR", 0},
    {0x20A7, "BadFlag ERR", 0},
    {0x207D, "HidROM IG Fail", 0},
    {0x207E, "HidROM ER Fail", 0},
    {0x207F, "HidROM PG Fail", 0},
    {0x2080, "HidROM VF Fail", 0},
    {0x2081, "HidROM BK Fail", 0},
    {0x2107, "Logic ERR", 0},
    {0x2109, "Config ERR", 0},
    {0x210A, "Device Protected", 0},
    {0x208A, "Device Secured", 0},
    {0x210C, "FakeloadParse ERR", 0},
    {0x20A0, "FileFormatERR", 0},
    {0x210D, "PowerOn ERR", 0},
    {0x210E, "PowerOff ERR", 0},
    {0x210F, "SNInit ERR", 0},
    {0x2110, "SNFree ERR", 0},
    {0x2111, "AdpPinMapSet ERR", 0},
    {0x2113, "Regist master ERR", 0},
    {0x20A1, "No Master", 0},
    {0x20A2, "M-CheckID Fail", 0},
    {0x20A3, "M-InitialFail", 0},
    {0x20A4, "M-ReadFail", 0},
    {0x20A5, "M-PCCFail", 0},
    {0x20A6, "Adp Mismatch", 0},
    {0x20AE, "Adp productor match failed", 0},
    {0x20AF, "Adp count over limited", 0},
    {0x20F0, "Adp Access ERR", 0},
    {0x204F, "VRCalibrationFail", 0},
    {0x2045, "PinDriverTest Fail", 0},
    {0x2030, "VCCPCalibrationFail", 0},
    {0x2031, "VPP1CalibrationFail", 0},
    {0x2032, "VPP2CalibrationFail", 0},
    {0x2033, "VHHCalibrationFail", 0},
    {0x2114, "VCCPFail_TPL0202", 0},
    {0x2115, "VCCPFail", 0},
    {0x2116, "VHHFail_TPL0202", 0},
    {0x2117, "TTLFail", 0},
    {0x2118, "VPP1Fail_TPL0202", 0},
    {0x2119, "VPP1Fail", 0},
    {0x211A, "VPP2Fail_TPL0202", 0},
    {0x211B, "VPP2Fail", 0},
    {0x211C, "VIHFail", 0},
    {0x211D, "ResisterFail", 0},
    {0x211E, "GNDFail", 0},
    {0x211F, "DDRFail", 0},
    {0x2120, "3v3 ERR", 0},
    {0x2121, "5v0 ERR", 0},
    {0x2122, "Backup 5v0 ERR", 0},
    {0x2123, "7v0 ERR", 0},
    {0x2094, "LockFail", 0},
    {0x20A8, "PaswdFail", 0},
    {0x20AB, "PaswdWRFail", 0},
    {0x20AC, "PaswdVFFail", 0},
    {0x20AD, "PaswdBKFail", 0},
    {0x20A9, "PaswdRDFail", 0},
    {0x2124, "Chip Overlap", 0},
};
static_assert(sizeof kErrorCodes / sizeof kErrorCodes[0] == 87);
} // namespace

CString GetErrorCodeText(uint32_t code)
{
    // A programmer's codes have 16 bits; a code that fills all 32 is a job's
    // own negative result (JobFailureCode), which names itself. One row per
    // value: where a value has several meanings, its text is true of each.
    struct JobCodeText {
        int32_t code;
        const char* text;
    };
    static const JobCodeText kJobCodes[] = {
        // The job's command could not be exchanged: its programmer was lost
        // on the way (a receive or a send that failed closes the link; a job
        // whose programmer went before its command fails its chips under the
        // lost receive's code), or its link was released.
        {rcode::link::kReceiveFailed, SHOWN_TEXT("The programmer is not connected")},
        {rcode::link::kSendShort, SHOWN_TEXT("The programmer is not connected")},
        {rcode::link::kDetached, SHOWN_TEXT("The programmer is not connected")},
        {rcode::site::kLinkLost, SHOWN_TEXT("The programmer is not connected")},
        // The programmer's answer could not be read, or the command could
        // not be written as a message.
        {rcode::link::kSerialFailed, SHOWN_TEXT("Communication with the programmer failed")},
        {rcode::link::kNoMemory, SHOWN_TEXT("No memory for the programmer's answer")},
        // Three meanings, one value: a remote job on a site whose set-up
        // failed (the project is not on its programmer); the serial-number
        // mode, the serial numbers or the adapter options the job sends
        // before its command refused by the programmer; a chip the programmer
        // failed without a code in a command that itself passed.
        {rcode::kOperationFailed, SHOWN_TEXT("The project or its serial numbers could not be set up on the programmer, or it failed the chip without an error code")},
        // The job's serial-number step. The project numbers its chips itself
        // (its own serial-number mode), or the programmer was not in its
        // per-socket serial-number mode when the numbers were to go down.
        {rcode::site::kSerialConflict, SHOWN_TEXT("The project's or programmer's SN mode does not take the SN generator's numbers")},
        // A socket got no number: a remote job fails the whole site's chips.
        {rcode::site::kNoSerialNumber, SHOWN_TEXT("Not every chip of the job got a serial number")},
        {rcode::site::kSerialEnd, SHOWN_TEXT("SN Max Reach")},
        {rcode::site::kSerialNotVerified, SHOWN_TEXT("The chip's serial number or UID could not be checked with the SN server")},
        {rcode::site::kSNInsertRefused, SHOWN_TEXT("The SN server refused the chip's serial-number record")},
        // A Program refused before its command: its numbers could not be
        // recorded as taken.
        {rcode::site::kBreakPointNotSaved, SHOWN_TEXT("Save SN break point failed")},
    };
    for (const JobCodeText& e : kJobCodes)
        if (code == uint32_t(e.code)) return CString(e.text);
    const uint16_t key = uint16_t(code & 0x3FFF);
    CString text;
    for (const auto& e : kErrorCodes) {
        if (uint16_t(e.code) == key) text = e.text;
    }
    if (text.IsEmpty()) text = "Undefined Error Message";
    return text;
}
