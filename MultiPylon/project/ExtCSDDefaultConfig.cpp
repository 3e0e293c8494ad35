/*
 * Reads register presets from a JSON table and copies a chosen set into an eMMC make
 * configuration. Load fetches the file's text and passes it to LoadText, which rebuilds m_entries;
 * FindEntry copies out a match, and ApplyExtCSDDefaults writes its registers into the ExtCSD
 * bytes. A load has to come before a lookup and replaces what an earlier load held. Unusable input
 * shortens or empties the table while the return code stays kOk.
 */
#include "ExtCSDDefaultConfig.h"

#include "common/JsonText.h"
#include "common/ReturnCodes.h"
#include "common/platform/AppDir.h"

#include <json/json.h>

#include <fstream>
#include <iterator>

namespace {

// "0x" and one to eight hexadecimal digits.
bool ParseValue(const std::string& text, uint32_t& value)
{
    // Ten characters are the prefix and eight digits, so the shifts below cannot push a digit out
    // of the 32 bits.
    if (text.size() < 3 || text.size() > 10 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
    value = 0;
    for (size_t i = 2; i < text.size(); ++i) {
        const char c = text[i];
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        // The value may already hold the leading digits here, so callers may use it only after
        // true.
        if (d < 0) return false;
        // Earlier digits move up four bits: "0x1F" gives 1, then 16 + 15 = 31.
        value = value << 4 | uint32_t(d);
    }
    return true;
}

} // namespace

int ExtCSDDefaultConfig::Load(const CString& folder)
{
    // Cleared here as well as in LoadText, because the return for a missing file never gets that
    // far.
    m_entries.clear();
    const std::string base = folder.IsEmpty() ? AppDir() : ToNativePath(folder.str());
    std::ifstream in(base + "/data/eMMC/extcsd_cfg.json", std::ios::binary);
    if (!in) return rcode::kOk;
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    return LoadText(CString(text.c_str()));
}

int ExtCSDDefaultConfig::LoadText(const CString& text)
{
    m_entries.clear();
    Json::Value root;
    CLogMsg quiet;
    if (!ParseJsonText(text, root, &quiet) || !root.isObject()) return rcode::kOk;
    const Json::Value& config = root["Config"];
    if (!config.isArray()) return rcode::kOk;
    for (const Json::Value& e : config) {
        if (!e.isObject()) continue;
        ExtCSDDefaultEntry entry;
        if (e["ChipName"].isString()) entry.ChipName = e["ChipName"].asString().c_str();
        if (e["Adapter"].isString()) entry.Adapter = e["Adapter"].asString().c_str();
        const Json::Value& regs = e["ExtCSD"];
        // The array test sits in the loop condition, so an entry without a register list is still
        // stored, with no registers.
        for (Json::ArrayIndex i = 0; regs.isArray() && i < regs.size(); ++i) {
            const Json::Value& r = regs[i];
            if (!r.isObject() || !r["ByteAddr"].isIntegral() || !r["Value"].isString()) continue;
            // Negative numbers are integral too, and asUInt64 would throw on them, so isUInt64 is
            // asked first. 511 passes, 512 is skipped.
            if (r["ByteAddr"].isUInt64() ? r["ByteAddr"].asUInt64() > 511 : true) continue;
            uint32_t value = 0;
            if (!ParseValue(r["Value"].asString(), value)) continue;
            entry.Registers.emplace_back(uint32_t(r["ByteAddr"].asUInt64()), value);
        }
        m_entries.push_back(std::move(entry));
    }
    return rcode::kOk;
}

int ExtCSDDefaultConfig::FindEntry(const CString& chipName, const CString& adapter, ExtCSDDefaultEntry& out) const
{
    for (const ExtCSDDefaultEntry& e : m_entries) {
        if (e.Adapter == adapter && e.ChipName == chipName) {
            out = e;
            return 1;
        }
    }
    return 0;
}

int ApplyExtCSDDefaults(const ExtCSDDefaultEntry& entry, eMMCMakeConfig& make, CLogMsg* log)
{
    if (log) log->PrintLog(LOG_NORMAL, "Config ExtCSD From Database...");
    for (const auto& [address, value] : entry.Registers) {
        // The range test must precede the array access. As the mark is set right after, the first
        // of two pairs with the same address wins.
        if (address >= eMMCMakeConfig::kRegisters || make.configured[address] == 1) continue;
        make.configured[address] = 1;
        const uint8_t v = uint8_t(value);
        uint8_t* x = make.extCSD.bytes;
        switch (address) {
        case 162:
            x[eMMCExtCSDConfig::RST_n_FUNCTION] = v;
            if (log) log->PrintLog(LOG_WARNING, "Set RST_N_FUNCTION[162] as 0x%02X automatically", v);
            break;
        case 167:
            x[eMMCExtCSDConfig::WR_REL_SET] = v;
            x[eMMCExtCSDConfig::WR_REL_PARAM] = 0x05;
            if (log) log->PrintLog(LOG_WARNING, "Set WR_REL_SET[167] as 0x%02X automatically", v);
            break;
        case 177:
            x[eMMCExtCSDConfig::BOOT_BUS_CONDITIONS] = v;
            if (log) log->PrintLog(LOG_WARNING, "Set BOOT_BUS_CONDITIONS[177] as 0x%02X automatically", v);
            break;
        case 179:
            x[eMMCExtCSDConfig::PARTITION_CONFIG] = v;
            if (log) log->PrintLog(LOG_WARNING, "Set PARTITION_CFG[179] as 0x%02X automatically", v);
            break;
        default:
            if (log) log->PrintLog(LOG_WARNING, "Not Support ByteAddr[%d]", int(address));
            break;
        }
    }
    // Set even when the loop skipped every register.
    make.flags |= eMMCMakeConfig::FLAG_CONFIGURED;
    return rcode::kOk;
}
