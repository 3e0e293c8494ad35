// The programmer families as the host meets them at a project download. The
// model text (SimConfig::model) makes a site a gang ("ZT4700"), gang-C
// ("ZT4700C"), single ("") or bottom-board ("ZT4100") programmer; a
// bottom-board site also answers the questions for its board with the
// custom-tag requests a real one sends before its final answer. Any custom
// tag can be made to fail.
#pragma once

#include "ProgSim.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace progsim {

struct FamilyScript {
    // Bottom board: state 0 none, 1 fitted; its name and UID.
    bool answerBoard = true;        // false: the board question gets no 0x20000100 request
    uint32_t boardState = 0;
    std::string boardName;
    uint64_t boardUid = ~0ull;
    bool answerBoardUid = true;
    // Final status of command 163 by its tag (0 when not listed).
    std::map<uint32_t, uint8_t> tagStatus;
};

// Installs the command-163 handling of the script on the site; tags the
// script does not name are answered as every simulated site answers them.
void PlayFamily(SimSite& site, const FamilyScript& script);

// The commands as short texts in arrival order: "31", "9", and for custom
// commands "163:0x20000100" with the tag in hex.
std::vector<std::string> CommandTrace(const std::vector<Message>& commands);

// Tag and data of a custom command's parameter; false when it is not one.
bool SplitCustom(const Message& command, uint32_t& tag, std::vector<uint8_t>& data);

} // namespace progsim
