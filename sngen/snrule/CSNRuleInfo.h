// Reader of a chip information block: zero-terminated text fields one after
// the other, ended by an empty field. The block comes without a length, so
// the reader never looks past SN_RULE_INFO_MAX bytes; a block whose end is
// not found within them ends there.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class CSNRuleInfo {
public:
    struct Field {
        bool found = false;
        std::string value;   // the text after the marker
        size_t next = 0;     // index of the field after this one
    };

    explicit CSNRuleInfo(const char* info);

    // The first field at index `from` or later that starts with the marker.
    Field Find(const char* marker, size_t from = 0) const;
    size_t FieldCount() const { return m_fields.size(); }

private:
    std::vector<std::string> m_fields;
};
