/*
 * Describes each key-release sub-command as data and finds the description by code. A row joins a
 * captureless lambda, which passes an item's hex texts and the answer buffer to one entry point of
 * CKeyIssueClient, with the texts to log for each way the request can fail. Control goes from the
 * sub-command code through FindKeyReleaseRow to the row's call, whose result decides whether
 * exportLine is needed. The rows are constant, so lookups share them without a lock.
 */
#include "KeyReleaseTable.h"

#include "CKeyIssueClient.h"

namespace {

using Fields = std::vector<std::string>;

// The field texts differ in wording and case, and a row picks which one its first and later fields
// log; merging them would change the logged lines.
const char* kHexFirst = "Hex convert  to string failed";
const char* kChipFirst = "ChipID Convert hex to string failed";
const char* kHexLater = "Hex Convert  to string failed";

// clang-format off
const KeyReleaseRow kRows[] = {
    {0x10000014, "HandleGetDefaultScpAuth", 3,
     [](const CKeyIssueClient& c, const Fields& f, char* out) {
         // The indexes run to f[2] because fieldCount is 3: the two must agree, since operator[]
         // does not check the range. Testing the pointer first keeps an unbound entry point from
         // being called. The row's exportLine has three %s and a %d, which ExportLine::Fields
         // fills with the three texts and the result.
         return c.getDefaultScpAuth ? c.getDefaultScpAuth(f[0].c_str(), f[1].c_str(), f[2].c_str(), out) : -1; },
     kChipFirst, kHexLater, ExportLine::Fields,
     "Run getDefaultScpAuth Failed, ChipId=%s, HostRandom=%s, InitOutData=%s, FunctionReturnValue = %d",
     "Get defaultScpAuthData Failed", "the size  of defaultScpAuthData is not correct, please check it out", true},
    {0x10000015, "HandleGetUpdateScpKey", 1,
     [](const CKeyIssueClient& c, const Fields& f, char* out) {
         // With one field there is no later one to fail, so laterFieldLine is null; a row that
         // grows to two fields needs a text there. ExportLine::Plain goes with an exportLine that
         // has no conversions.
         return c.getUpdateScpKey ? c.getUpdateScpKey(f[0].c_str(), out) : -1; },
     kHexFirst, nullptr, ExportLine::Plain, "Run getUpdateScpKey Failed",
     "Get updateScpKeyData Failed", "the size  of updateScpKeyData is not correct, please check it out", false},
    {0x10000016, "HandleGetDiversifyScpAuth", 3,
     [](const CKeyIssueClient& c, const Fields& f, char* out) {
         // Three fields again, but this row logs the plain text alone, without the fields or the
         // result.
         return c.getDiversifyScpAuth ? c.getDiversifyScpAuth(f[0].c_str(), f[1].c_str(), f[2].c_str(), out) : -1; },
     kHexFirst, kHexLater, ExportLine::Plain, "Run getDiversifyScpAuth Failed",
     "Get diversifyScpAuthData Failed", "the size  of DiversifyScpAuthData is not correct, please check it out", false},
    {0x10000017, "HandleGetRootExternalAuthKey", 1,
     [](const CKeyIssueClient& c, const Fields& f, char* out) {
         return c.getRootExternalAuthKey ? c.getRootExternalAuthKey(f[0].c_str(), out) : -1; },
     kHexFirst, nullptr, ExportLine::Plain, "Run getRootExternalAuthKey Failed",
     "Get rootExternalAuthKeyData Failed", "the size  of rootExternalAuthKeyData is not correct, please check it out", false},
    {0x10000018, "HandleGetRootInternalAuthKey", 1,
     [](const CKeyIssueClient& c, const Fields& f, char* out) {
         return c.getRootInternalAuthKey ? c.getRootInternalAuthKey(f[0].c_str(), out) : -1; },
     kHexFirst, nullptr, ExportLine::Plain, "Run getRootInternalAuthKey Failed",
     "Get rootInternalAuthKeyData Failed", "the size  of rootInternalAuthKeyData is not correct, please check it out", false},
    {0x10000019, "HandleGetRootTransferKey", 1,
     [](const CKeyIssueClient& c, const Fields& f, char* out) {
         return c.getRootTransferKey ? c.getRootTransferKey(f[0].c_str(), out) : -1; },
     kHexFirst, nullptr, ExportLine::Plain, "Run getRootTransferKey Failed",
     "Get rootTransferKeyData Failed", "the size  of rootTransferKeyData is not correct, please check it out", false},
    {0x10000020, "HandleGetSubExternalAuthKey", 1,
     [](const CKeyIssueClient& c, const Fields& f, char* out) {
         // The codes step from 0x10000019 to 0x10000020, so 0x1000001A to 0x1000001F have no row.
         return c.getSubExternalAuthKey ? c.getSubExternalAuthKey(f[0].c_str(), out) : -1; },
     kHexFirst, nullptr, ExportLine::Plain, "Run GetSubExternalAuthKey Failed",
     "Get Data Failed", "the size  of Data is not correct, please check it out", false},
    {0x10000021, "HandleGetSubInternalAuthKey", 1,
     [](const CKeyIssueClient& c, const Fields& f, char* out) {
         return c.getSubInternalAuthKey ? c.getSubInternalAuthKey(f[0].c_str(), out) : -1; },
     kHexFirst, nullptr, ExportLine::Plain, "Run GetSubInternalAuthKey Failed",
     "Get Data Failed", "the size  of Data is not correct, please check it out", false},
    {0x10000022, "HandleGetSubTransferKey", 1,
     [](const CKeyIssueClient& c, const Fields& f, char* out) {
         return c.getSubTransferKey ? c.getSubTransferKey(f[0].c_str(), out) : -1; },
     kHexFirst, nullptr, ExportLine::Plain, "Run GetSubTransferKey Failed",
     "Get Data Failed", "the size  of Data is not correct, please check it out", false},
    // The data fields of these three are file contents and randoms: their
    // failure lines show how long they were, not what they held.
    {0x10000023, "HandleGetEncryptFileData", 4,
     [](const CKeyIssueClient& c, const Fields& f, char* out) {
         // The format follows the field order: %s for f[0], %zu for the lengths of f[1] and f[2],
         // %s for f[3], then %d for the result. A length counts hex characters, so 16 bytes show
         // as 32.
         return c.getEncryptFileData
                    ? c.getEncryptFileData(f[0].c_str(), f[1].c_str(), f[2].c_str(), f[3].c_str(), out) : -1; },
     kChipFirst, kHexLater, ExportLine::ChipAndLengths,
     "Run getEncryptFileData Failed, ChipId=%s, plainText=(%zu characters), Random=(%zu characters), prefix =%s, "
     "FunctionReturnValue = %d",
     "Get Data Failed", "the size  of Data is not correct, please check it out", false},
    {0x10000024, "HandleGetDecryptFileData", 2,
     [](const CKeyIssueClient& c, const Fields& f, char* out) {
         // Two fields: one %s, one %zu, then the result.
         return c.getDecryptFileData ? c.getDecryptFileData(f[0].c_str(), f[1].c_str(), out) : -1; },
     kChipFirst, kHexLater, ExportLine::ChipAndLengths,
     "Run getDecryptFileData Failed, ChipId=%s,  cipherText=(%zu characters), FunctionReturnValue = %d",
     "Get Data Failed", "the size  of Data is not correct, please check it out", false},
    {0x10000025, "HandleGetMacData", 3,
     [](const CKeyIssueClient& c, const Fields& f, char* out) {
         return c.getMacData ? c.getMacData(f[0].c_str(), f[1].c_str(), f[2].c_str(), out) : -1; },
     kChipFirst, kHexLater, ExportLine::ChipAndLengths,
     "Run getMacData Failed, ChipId=%s, plainText=(%zu characters), Random=(%zu characters), FunctionReturnValue = %d",
     "Get Data Failed", "the size  of Data is not correct, please check it out", false},
};
// clang-format on

} // namespace

// Returns the first match in table order, so codes must stay unique: a second row with the same
// code would never be reached. The pointer leads into the static table, stays valid for the whole
// run and must not be freed.
const KeyReleaseRow* FindKeyReleaseRow(uint32_t code)
{
    for (const KeyReleaseRow& row : kRows)
        if (row.code == code) return &row;
    // 0x10000026 and 0x10000027 end here too, as they have no row.
    return nullptr;
}
