// The handler task of the automation application: what the operator tells
// the handler before a run (pass lot, the adapter, tray and tape data files,
// pick and place positions), kept in a handler task file (".htask", one JSON
// object) and handed to the application as one comma-separated command text.
#pragma once

#include "common/platform/CString.h"

#include <cstdint>
#include <string>

class HandlerTaskFile {
public:
    static constexpr const char* kExtension = ".htask";

    // Command 2 sends the data files and one position; any other command
    // (normally 3) sends a task file and the start positions.
    int command = 3;
    // Command 2.
    uint32_t lot = 0;
    CString adapterData;
    CString tryData;
    CString tapeData;
    int tapeIn = 0;
    uint32_t xPos = 0;
    uint32_t yPos = 0;
    // Command 3.
    uint32_t passLotCmd3 = 0;
    CString taskPath;
    int supplySet = 0;
    uint32_t supplyX = 0;
    uint32_t supplyY = 0;
    int okSet = 0;
    uint32_t okX = 0;
    uint32_t okY = 0;
    int ngSet = 0;
    uint32_t ngX = 0;
    uint32_t ngY = 0;
    uint32_t realStartPos = 0;

    // All 20 keys, whatever the command, as the styled writer puts them.
    std::string ToJson() const;
    // Reads the keys of the text's command into this record ("CommandSelect"
    // missing: command 2); the other command's values stay. A missing value
    // or one of the wrong type reads as 0 or an empty text. 0, or
    // rcode::htask::kParseFailed (nothing changed) when the text is not one
    // JSON object.
    int Parse(const char* text, size_t length);
    // Writes ToJson() through a temporary file renamed over the target; 0 or
    // rcode::htask::kWriteFailed (an old file stays as it was).
    int Save(const std::string& path) const;

    // The command text: "2,lot,adapter,tray,tape,tapeIn,x,y" for command 2,
    // otherwise twenty fields beginning with 3 and ending in seven empty ones.
    CString GetTaskCommand() const;
    // The key of the first text field of the current command that cannot go
    // into the command text (it holds a comma, which would shift every later
    // field, or a NUL, which would cut it), or null when all can.
    const char* FindUnsendableField() const;
};
