// The per-chip key-release requests: one row per sub-command with the
// key-issue export it asks, the item's fields and the lines its failures
// log. One handler (CSecuritySolution::HandleKeyRelease) serves them all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CKeyIssueClient;

// What the export-failed line of a row shows of the item's fields.
enum class ExportLine {
    Plain,          // the text alone
    Fields,         // every field's hex text, then the export's result
    ChipAndLengths, // chipId's text, the lengths of the other fields' texts
                    // (prefix shown as text), then the result
};

struct KeyReleaseRow {
    uint32_t code;
    const char* handler;        // named in the final line "run %s  failed"
    int fieldCount;             // 1 to 4, in the export's argument order
    // Calls the export with the fields' hex texts and the answer buffer:
    // its result, -1 when the entry point is not bound.
    int (*call)(const CKeyIssueClient& client, const std::vector<std::string>& fields, char* answer);
    const char* firstFieldLine; // the first field gave no text
    const char* laterFieldLine; // a later field gave no text
    ExportLine exportKind;
    const char* exportLine;
    const char* emptyLine;      // the export answered nothing
    const char* sizeLine;       // the answer has an odd length
    bool statusItemOn7;         // -7 answers a status item and goes on
};

// The row of a sub-command, or null.
const KeyReleaseRow* FindKeyReleaseRow(uint32_t code);
