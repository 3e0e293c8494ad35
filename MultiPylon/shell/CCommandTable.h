// The command table of the main frame: device operations, menu items and
// tool-bar buttons tied together.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

struct CommandRow {
    uint32_t id;            // 0: separator
    uint32_t index;         // operation index
    const char* shortName;
    const char* menuText;
    uint32_t bitmapId;      // 0xFFFFFFFF: none
    uint32_t reserved;
};

// {command id (0 = separator), enabled}
using CommandState = std::pair<uint32_t, uint32_t>;

class CCommandTable {
public:
    static constexpr uint32_t kNoBitmap = 0xFFFFFFFFu;
    static constexpr int kRows = 18;
    static constexpr int kMaxStates = 32;

    static const CommandRow* Rows();
    static const CommandRow* FindById(uint32_t id);
    static const CommandRow* FindByIndex(uint32_t index);
    // Operation code of an operation index (Erase 65 ... Illegal Check 68); 0 for none.
    static uint32_t OperationCode(uint32_t index);
};
