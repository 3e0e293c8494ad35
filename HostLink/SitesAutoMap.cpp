/*
 * Reads the pairs in one pass: characters gather in a piece that '<' empties and '>' splits at its
 * first comma.
 */
#include "SitesAutoMap.h"

#include <cstdlib>

int ParseSitesAutoMap(const std::string& text, SitesAutoMapList& pairs)
{
    pairs.clear();
    int depth = 0;
    std::string piece;
    for (char c : text) {
        if (c == '<') {
            piece.clear();
            ++depth;
        } else if (c == '>') {
            const size_t comma = piece.find(',');
            if (comma == std::string::npos) return -1;
            const std::string alias = piece.substr(0, comma);
            // The number is read from at most 100 characters.
            const std::string number = piece.substr(comma + 1, 100);
            if (alias.empty() || number.empty()) return -1;
            // Leading digits count: "2x" gives 2 and "x" gives 0, not a failure. Pairs stored
            // before a later failure stay in the list.
            pairs.emplace_back(alias, int(std::strtol(number.c_str(), nullptr, 10)));
            piece.clear();
            --depth;
        } else {
            piece += c;
        }
    }
    return depth != 0 ? -1 : 0;
}
