/*
 * Plays scripted replies to command 163 on a simulated site and renders received commands as short
 * texts. The handler that PlayFamily installs splits the command with SplitCustom, as CommandTrace
 * does, then either leaves it to the site's own answer or sends an optional board request followed
 * by the final status. It holds a copy of the script but a reference to the site, so it must not
 * run after the site is gone.
 */
#include "SimFamily.h"
#include "common/platform/LeBytes.h"

#include <cstdio>
#include <algorithm>
#include <cstring>

namespace progsim {

namespace {
constexpr uint32_t kCustom = 163;
constexpr uint32_t kTagBoard = 0x20000100;
constexpr uint32_t kTagBoardUid = 0x20000502;

} // namespace

bool SplitCustom(const Message& command, uint32_t& tag, std::vector<uint8_t>& data)
{
    if (command.cmd != kCustom || command.param.size() < 8) return false;
    tag = Get32(command.param.data());
    const uint32_t length = Get32(command.param.data() + 4);
    // The size is at least 8 here, so the subtraction cannot wrap. Bytes beyond the stated length
    // are accepted and left out of data.
    if (command.param.size() - 8 < length) return false;
    data.assign(command.param.begin() + 8, command.param.begin() + 8 + length);
    return true;
}

std::vector<std::string> CommandTrace(const std::vector<Message>& commands)
{
    std::vector<std::string> out;
    for (const auto& c : commands) {
        uint32_t tag = 0;
        std::vector<uint8_t> data;
        char text[32];
        if (SplitCustom(c, tag, data)) std::snprintf(text, sizeof text, "163:0x%08X", tag);
        else std::snprintf(text, sizeof text, "%u", c.cmd);
        out.emplace_back(text);
    }
    return out;
}

void PlayFamily(SimSite& site, const FamilyScript& script)
{
    site.SetHandler(kCustom, [script, &site](Exchange& ex) {
        uint32_t tag = 0;
        std::vector<uint8_t> data;
        if (!SplitCustom(ex.Command(), tag, data)) {
            ex.Answer(1);
            return;
        }
        // The two board tags are handled here even without a listed status.
        if (tag != kTagBoard && tag != kTagBoardUid && !script.tagStatus.count(tag)) {
            site.AnswerCustom(ex);
            return;
        }
        if (tag == kTagBoard && script.answerBoard) {
            std::vector<uint8_t> board(20, 0);
            for (int i = 0; i < 4; ++i) board[size_t(i)] = uint8_t(script.boardState >> (8 * i));
            // A name of 16 or more characters fills its field with no terminating zero.
            std::memcpy(board.data() + 4, script.boardName.data(), std::min<size_t>(script.boardName.size(), 16));
            ex.Custom(kTagBoard, board);
        } else if (tag == kTagBoardUid && script.answerBoardUid && script.boardState == 1) {
            std::vector<uint8_t> uid(8);
            for (int i = 0; i < 8; ++i) uid[size_t(i)] = uint8_t(script.boardUid >> (8 * i));
            ex.Custom(kTagBoardUid, uid);
        }
        auto it = script.tagStatus.find(tag);
        ex.Answer(it == script.tagStatus.end() ? 0 : it->second);
    });
}

} // namespace progsim
