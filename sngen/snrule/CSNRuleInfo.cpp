/*
 * Splits the block into fields once, on construction; Find then searches them by prefix. For the
 * fields "ID:12" and "SN:7", Find("SN:") gives the value "7" and next 2.
 */
#include "CSNRuleInfo.h"

#include "common/abi/SNRuleApi.h"

#include <cstring>

CSNRuleInfo::CSNRuleInfo(const char* info)
{
    // A null block has no fields, so each Find fails.
    if (!info) return;
    size_t pos = 0;
    while (pos < SN_RULE_INFO_MAX) {
        const void* zero = std::memchr(info + pos, 0, SN_RULE_INFO_MAX - pos);
        const size_t end = zero ? size_t(static_cast<const char*>(zero) - info) : size_t(SN_RULE_INFO_MAX);
        if (end == pos) break;   // the empty field ends the block
        m_fields.emplace_back(info + pos, end - pos);
        if (!zero) break;
        pos = end + 1;
    }
}

CSNRuleInfo::Field CSNRuleInfo::Find(const char* marker, size_t from) const
{
    const size_t n = std::strlen(marker);
    for (size_t i = from; i < m_fields.size(); ++i) {
        if (m_fields[i].compare(0, n, marker) == 0) return Field{true, m_fields[i].substr(n), i + 1};
    }
    return Field{};
}
