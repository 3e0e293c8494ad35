// The simulated programmer's journal of the serial numbers it wrote into
// chips (progsim --sn-journal, SimSite::SetSNJournal): one line per chip,
// "<site SN> <socket 1-8> <index> <bytes>", and the question every test of
// the numbers asks of it: which number went to more than one chip.
#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace support {

struct SNJournalLine {
    std::string site;
    int socket = 0;
    uint32_t index = 0;
    std::string bytes;   // the number's data in hexadecimal ("+" between groups)
};

// The whole lines of the journal at path (a line still being written is
// left out).
inline std::vector<SNJournalLine> ReadSNJournal(const std::string& path)
{
    std::vector<SNJournalLine> out;
    std::ifstream f(path);
    std::string text;
    while (std::getline(f, text)) {
        if (f.eof()) break;   // no newline yet: not whole
        std::istringstream fields(text);
        SNJournalLine line;
        if (fields >> line.site >> line.socket >> line.index >> line.bytes) out.push_back(line);
    }
    return out;
}

// Every number whose bytes went to more than one chip, with the chips
// ("<site>:<socket> index <i>") it went to.
inline std::map<std::string, std::vector<std::string>> NumbersOnTwoChips(const std::vector<SNJournalLine>& lines)
{
    std::map<std::string, std::vector<std::string>> chips;
    for (const SNJournalLine& l : lines)
        chips[l.bytes].push_back(l.site + ":" + std::to_string(l.socket) + " index " + std::to_string(l.index));
    for (auto it = chips.begin(); it != chips.end();)
        it = it->second.size() > 1 ? std::next(it) : chips.erase(it);
    return chips;
}

} // namespace support
