/*
 * Makes an eMMC master card on a connected site and builds a project from the image that results.
 * AutoCreateeMMCProject runs the whole sequence: pick the site, describe the job as JSON, load the
 * builder library, read the card's ExtCSD, configure it, send the configuration, make the image
 * and turn it into a project. CMCardMaker carries the state between these steps: BaseConfig holds
 * what the card reported, and MakeConfig what is to be written. The builder library calls back
 * through static functions, which find their way to the object or to the site link through a
 * pointer registered beforehand.
 */
#include "CMCardMaker.h"

#include "CImgFile.h"
#include "CProjInfo.h"
#include "CreateProjParam.h"
#include "ExtCSDDefaultConfig.h"
#include "HostLinkSetting.h"
#include "common/CLogMsg.h"
#include "common/CSerial.h"
#include "common/ReturnCodes.h"
#include "common/platform/AppDir.h"
#include "common/platform/IniFile.h"
#include "common/platform/LeBytes.h"
#include "common/platform/MsgBoxHook.h"

#include <json/json.h>
#include "common/TinyXmlText.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <strings.h>

namespace {

void PrepareDriverParam(eMMCDriverParam& p)
{
    // Everything is cleared first, so each byte not set below goes out as 0 whatever the block
    // held before.
    memset(p.bytes, 0, sizeof p.bytes);
    p.bytes[20] = 1;
    p.bytes[12] = 1;
    p.bytes[13] = 0;
    Put32(p.bytes + 8, 0);
}

// Skips blanks and tabs, then wants a sign or a digit. Parsing stops at the first other character,
// so "12 KB" gives 12, while an empty text, "abc" or a lone sign fails.
bool ScanDecimal(const char* text, long& value)
{
    if (!text) return false;
    while (*text == ' ' || *text == '\t') ++text;
    if (!(*text == '-' || *text == '+' || (*text >= '0' && *text <= '9'))) return false;
    // strtol sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would make a good number look bad.
    errno = 0;
    char* end = nullptr;
    value = strtol(text, &end, 10);
    return end != text && errno == 0;
}

bool ScanHex(const char* text, unsigned long& value)
{
    if (!text) return false;
    while (*text == ' ' || *text == '\t') ++text;
    // Requiring a hex digit first refuses a sign, which strtoul would accept: "-1" would turn into
    // a huge value. A 0x prefix passes, since it starts with a digit, so "0x1F" and "1F" both give
    // 31. The cast is needed because isxdigit is undefined for negative char values.
    if (!isxdigit(static_cast<unsigned char>(*text))) return false;
    errno = 0;
    char* end = nullptr;
    value = strtoul(text, &end, 16);
    return end != text && errno == 0;
}

} // namespace

// The sites object is kept by reference and by pointer, so it must outlive the maker. The link in
// m_linkContext is filled in later by PrepareMmcBuilder.
CMCardMaker::CMCardMaker(IMCardSites& sites) : m_sites(sites)
{
    MakeConfig.flags = 0;
    m_linkContext.sites = &sites;
}

CMCardMaker::~CMCardMaker() = default;

void CMCardMaker::Line(int level, const char* fmt, ...)
{
    if (!m_log) return;
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    // Longer messages are cut to 1023 characters. The finished text is then passed on as an
    // argument, so a percent sign in a path or name is not read as a format a second time.
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    m_log->PrintLog(level, "%s", text);
}

CString GetSiteToMakeMCard(const CString& programFolder)
{
    const std::string ini = std::string(programFolder.GetString()) + "/data/eMMCCfg.ini";
    char alias[261] = {};
    // Without the key in the file the alias is Site01. AutoCreateeMMCProject uses it when there is
    // not exactly one connected site.
    GetPrivateProfileString("Config", "SiteToMakeMCard", "Site01", alias, sizeof alias, ini.c_str());
    return CString(alias);
}

// Numbers are written as text: the version in decimal, the two ids in upper-case hex without a
// prefix, so a devId of 0x1A2B becomes "1A2B". The empty indentation setting keeps the whole
// object on one line.
CString CMCardMaker::ChipInfoJson() const
{
    Json::Value root(Json::objectValue);
    root["Name"] = Chip.name.GetString();
    root["Type"] = Chip.chipType.GetString();
    root["Pack"] = Chip.package.GetString();
    root["Manu"] = Chip.manufacture.GetString();
    root["Adapter"] = Chip.adapter.GetString();
    char text[16];
    snprintf(text, sizeof text, "%d", int(Chip.version));
    root["Version"] = text;
    snprintf(text, sizeof text, "%X", Chip.devId);
    root["ChipID"] = text;
    snprintf(text, sizeof text, "%X", Chip.adapterAttr);
    root["SkbID"] = text;
    Json::StreamWriterBuilder w;
    w["indentation"] = "";
    return CString(Json::writeString(w, root));
}

// The builder hands back the pointer given to m_setLog, which is this object. Its text goes
// through a fixed format because it may contain percent signs.
void CMCardMaker::OnLog(void* param, const char* text)
{
    auto* self = static_cast<CMCardMaker*>(param);
    if (self && self->m_log && text) self->m_log->PrintLog(LOG_NORMAL, "%s", text);
}

void CMCardMaker::OnProgress(void* param, uint32_t current, uint32_t total)
{
    auto* self = static_cast<CMCardMaker*>(param);
    if (self) self->m_sites.Progress(current, total);
}

// The record's device pointer leads to m_linkContext, which supplies both the sites object and the
// link. The builder passes the length before the data, while the sites call takes the data first.
int CMCardMaker::OnCustomDoCmd(MmcIProg* record, uint32_t tag, uint32_t length, const uint8_t* data)
{
    auto* ctx = record ? static_cast<LinkContext*>(record->device) : nullptr;
    if (!ctx || !ctx->sites) return rcode::kFailed;
    return ctx->sites->CustomDoCmd(ctx->link, tag, data, length);
}

int CMCardMaker::OnRegisterTagHandler(MmcIProg* record, uint32_t tag, void* context, MmcTagHandler handler)
{
    auto* ctx = record ? static_cast<LinkContext*>(record->device) : nullptr;
    if (!ctx || !ctx->sites) return rcode::kFailed;
    return ctx->sites->RegisterTagHandler(ctx->link, tag, context, handler);
}

// Any earlier library is released and Ready is cleared before the new one is loaded. A failed load
// therefore leaves MakeMasterCard refusing to run and not calling into a library that is gone.
int CMCardMaker::LoadMmcBuilder(const CString& path)
{
    if (m_module) FreeLibrary(m_module);
    m_module = nullptr;
    Ready = 0;
    m_module = LoadLibrary(path.GetString());
    if (!m_module) return rcode::kFailed;
    m_setLog = GetProc<QJ_SeteMMCLog_t>(m_module, "QJ_SeteMMCLog");
    m_setChipInfo = GetProc<QJ_SetChipInfo_t>(m_module, "QJ_SetChipInfo");
    m_setProgress = GetProc<QJ_SeteMMCProgress_t>(m_module, "QJ_SeteMMCProgress");
    m_setIProg = GetProc<QJ_SetIProg_t>(m_module, "QJ_SetIProg");
    m_make = GetProc<QJ_MMake_t>(m_module, "QJ_MMake");
    // All five entry points are required, as PrepareMmcBuilder calls four of them without a
    // further check and MakeMasterCard needs the fifth. On failure the library stays loaded until
    // the next call releases it.
    if (!m_setLog || !m_setChipInfo || !m_setProgress || !m_setIProg || !m_make) return rcode::kFailed;
    return 0;
}

int CMCardMaker::PrepareMmcBuilder(void* link, CProjInfo& project, const CreateProjParam& request)
{
    // Comes first because ChipInfoJson below and the later database lookup both read the Chip
    // passed here.
    request.InitProjectEnv(project, Chip);
    const std::string folder = AppDir();
    MakePos = GetPrivateProfileInt("Config", "MakePos", 1, (folder + "/data/eMMCCfg.ini").c_str());
    int r = m_sites.InitSiteEnvironment(project, link);
    if (r != 0) return r;
    if ((r = LoadMmcBuilder(CString(folder + "/MmcBuilder.so"))) != 0) return r;
    m_setLog(&CMCardMaker::OnLog, this);
    m_setProgress(&CMCardMaker::OnProgress, this);
    // The link and both callbacks are in place before m_setIProg hands the record over, so the
    // builder does not see a half-filled one. Since m_prog and m_linkContext are members, their
    // addresses stay valid as long as this object lives.
    m_linkContext.link = link;
    m_prog.customCommand = &CMCardMaker::OnCustomDoCmd;
    m_prog.registerTagHandler = &CMCardMaker::OnRegisterTagHandler;
    m_prog.device = &m_linkContext;
    m_setIProg(&m_prog);
    const int chip = m_setChipInfo(ChipInfoJson().GetString());
    // A fresh configuration drops the registers, flags and key of an earlier run before the fixed
    // start values are set.
    MakeConfig = eMMCMakeConfig{};
    MakeConfig.mode = 2;
    MakeConfig.flags = 0x1F7;
    PrepareDriverParam(MakeConfig.driverParam);
    // Only a zero answer to the chip description makes the builder usable. Any other code goes
    // back to the caller, and MakeMasterCard keeps refusing.
    Ready = chip == 0 ? 1 : 0;
    return chip;
}

// Receives the card's answer and merges it into BaseConfig. The three parts are joined into one
// flat buffer, overlaid with the payload and split again. A payload of 100 bytes replaces the 32
// head bytes and the first 68 ExtCSD bytes; the rest keeps its earlier value.
int CMCardMaker::OnCardExtCSD(void* link, void* context, uint32_t tag, uint32_t length, const uint8_t* data)
{
    (void)link;
    auto* self = static_cast<CMCardMaker*>(context);
    if (!self || tag != mmctag::CARD_CONFIG) return 1;
    uint8_t raw[eMMCBaseConfig::kSize] = {};
    memcpy(raw, &self->BaseConfig.head, 32);
    memcpy(raw + 32, self->BaseConfig.extCSD.bytes, eMMCExtCSDConfig::kSize);
    memcpy(raw + 32 + eMMCExtCSDConfig::kSize, self->BaseConfig.tail, 48);
    // The length is cut to the size of the buffer, so surplus bytes of a longer payload are
    // ignored.
    if (data) memcpy(raw, data, std::min<uint32_t>(length, eMMCBaseConfig::kSize));
    memcpy(self->BaseConfig.head, raw, 32);
    memcpy(self->BaseConfig.extCSD.bytes, raw + 32, eMMCExtCSDConfig::kSize);
    memcpy(self->BaseConfig.tail, raw + 32 + eMMCExtCSDConfig::kSize, 48);
    return 0;
}

// Returns 1 for success and 0 for failure, unlike the methods here that return 0 when all went
// well.
int CMCardMaker::ReadCardExtCSD(void* link)
{
    Line(LOG_NORMAL, "Scard[%d] Get ExtCSD Information...", int(MakePos));
    ExtCSDRead = 0;
    // The data arrives through the handler and not as a result of the command, so the handler is
    // registered before sending and removed once the command returns, whether or not it worked.
    m_sites.RegisterTagHandler(link, mmctag::CARD_CONFIG, this, &CMCardMaker::OnCardExtCSD);
    uint8_t pos[4];
    Put32(pos, MakePos);
    const int r = m_sites.CustomDoCmd(link, mmctag::CARD_CONFIG, pos, 4);
    m_sites.UnregisterTagHandler(link);
    if (r != 0) {
        // In server mode the hook logs the text and answers at once; the
        // run fails either way.
        const char* text = "Read Chip Information error.Please check that the programmer is connected and the card "
                           "is put on the SCard1 socket";
        Line(LOG_ERROR, "%s", text);
        ShowMessageBox(text, "MultiPylon", MB_OK | MB_ICONERROR);
        return 0;
    }
    ExtCSDRead = 1;
    return 1;
}

int CMCardMaker::ConfigExtCSDFromDatabase(const CString& folder)
{
    ExtCSDDefaultConfig table;
    table.Load(folder);
    ExtCSDDefaultEntry entry;
    // A chip and adapter pair without an entry leaves MakeConfig as it is and gives 0, so a
    // missing default is no error.
    if (table.FindEntry(Chip.name, Chip.adapter, entry) != 1) return 0;
    return ApplyExtCSDDefaults(entry, MakeConfig, m_log);
}

// Both lists are cleared on entry, so if a file has several ExtCSD elements the last one counts.
// Sizes are converted here, but register entries are kept as text and checked in ApplyQJXMLExtCSD.
int CMCardMaker::ParseQJXMLExtCSD(TiXmlElement* element, CString& error)
{
    PartitionSizes.clear();
    Registers.clear();
    for (TiXmlElement* p = element->FirstChildElement("PartitionSize"); p; p = p->NextSiblingElement("PartitionSize")) {
        // Missing attributes become empty texts. An empty unit or size is refused below, while an
        // empty name is stored and refused later as an unsupported partition.
        const char* unit = p->Attribute("Unit") ? p->Attribute("Unit") : "";
        const char* size = p->Attribute("Size") ? p->Attribute("Size") : "";
        uint64_t factor = 0;
        if (strcasecmp(unit, "KBytes") == 0)
            factor = 1;
        else if (strcasecmp(unit, "MBytes") == 0)
            factor = 1024;
        else {
            error.Format("ExtCSD ParationSize's Unit[%s] is not supported, please check", unit);
            return rcode::kFailed;
        }
        long value = 0;
        // Sizes are kept in KBytes in 32 bits: "4" with MBytes becomes 4096. The product is formed
        // in 64 bits, so 4194304 MBytes, which comes to 4294967296 KBytes, is seen to be one too
        // large and is refused.
        if (!ScanDecimal(size, value) || value < 0 || uint64_t(value) * factor > 0xFFFFFFFFu) {
            error.Format("ExtCSD Get PartitinSize Failed, Size:%s", size);
            return rcode::kFailed;
        }
        PartitionSizes.push_back({CString(p->Attribute("Name") ? p->Attribute("Name") : ""), uint32_t(uint64_t(value) * factor)});
    }
    for (TiXmlElement* r = element->FirstChildElement("Reg"); r; r = r->NextSiblingElement("Reg")) {
        auto attr = [&](const char* n) { return CString(r->Attribute(n) ? r->Attribute(n) : ""); };
        Registers.push_back({attr("Addr"), attr("Value"), attr("Name")});
    }
    return 0;
}

int CMCardMaker::ParseQJXMLText(const char* text, CString& error)
{
    TiXmlDocument doc;
    // A null text counts as length 0.
    if (!ParseXmlText(doc, text, text ? std::strlen(text) : 0)) {
        error.Format("Error Happened At Parsing Qjxml[%d,%d], Message=%s", doc.ErrorRow(), doc.ErrorCol(), doc.ErrorDesc());
        return rcode::kFailed;
    }
    TiXmlElement* root = doc.RootElement();
    // The root name must match exactly, while the ExtCSD children are found in any mix of upper
    // and lower case. Other children are skipped without an error.
    if (!root || strcmp(root->Value(), "eMMC") != 0) {
        error = "Can't find eMMC Element";
        return rcode::kFailed;
    }
    for (TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement())
        if (strcasecmp(e->Value(), "ExtCSD") == 0 && ParseQJXMLExtCSD(e, error) != 0) return rcode::kFailed;
    return 0;
}

int CMCardMaker::ParseQJXML(const CString& path, CString& error)
{
    std::string local = path.GetString();
    // Paths may come with backslashes, which are ordinary characters in a file name on this
    // platform and would not separate folders.
    for (char& c : local)
        if (c == '\\') c = '/';
    TiXmlDocument doc;
    if (!LoadXmlFile(doc, local.c_str())) {
        error.Format("Error Happened At Parsing Qjxml[%d,%d], Message=%s", doc.ErrorRow(), doc.ErrorCol(), doc.ErrorDesc());
        return rcode::kFailed;
    }
    // The loaded document is printed back to text so that files and plain text pass through the
    // same checks in ParseQJXMLText.
    TiXmlPrinter printer;
    doc.Accept(&printer);
    return ParseQJXMLText(printer.CStr(), error);
}

// Needs the card's ExtCSD in BaseConfig, so ReadCardExtCSD has to run first. A bad entry ends the
// work at once with the earlier entries already applied, so after a failure MakeConfig must not be
// sent.
int CMCardMaker::ApplyQJXMLExtCSD()
{
    // With nothing to apply, defaults taken from the database stay in force. Otherwise the lines
    // below discard them.
    if (Registers.empty() && PartitionSizes.empty()) return 0;
    // Starting from the card's own values means that registers not named in the file keep what the
    // card reported.
    MakeConfig.extCSD = BaseConfig.extCSD;
    memset(MakeConfig.configured, 0, sizeof MakeConfig.configured);
    Line(LOG_NORMAL, "===Config ExtCSD From QJXML Automatically, Need To Connect Programmer And Put The Device In Socket====");
    uint8_t* x = MakeConfig.extCSD.bytes;
    for (const Reg& reg : Registers) {
        const char* a = reg.addr.GetString();
        long addr = 0, second = 0;
        bool ok;
        // The search for a dash starts at the second character, so "-5" is not taken for a range;
        // it is read as a number and refused as negative. "53-52" gives 53 as the address, and the
        // second number only has to be present.
        if (strlen(a) > 1 && strchr(a + 1, '-'))
            ok = sscanf(a, "%ld-%ld", &addr, &second) == 2;
        else
            ok = ScanDecimal(a, addr);
        // Only a register of the ExtCSD (0-511) has a configured flag.
        if (!ok || addr < 0 || addr >= long(eMMCMakeConfig::kRegisters)) {
            Line(LOG_ERROR, "Format ExtCSD Reg Addr Failed, Addr:%s", a);
            return rcode::kFailed;
        }
        unsigned long value = 0;
        if (!ScanHex(reg.value.GetString(), value)) {
            Line(LOG_ERROR, "Format ExtCSD Reg Value Failed, Value:%s", reg.value.GetString());
            return rcode::kFailed;
        }
        // For an address whose flag is already set, the first entry wins and later ones are
        // skipped without a message.
        if (MakeConfig.configured[addr] == 1) continue;
        MakeConfig.configured[addr] = 1;
        const uint8_t v = uint8_t(value);
        auto single = [&](uint32_t pos, const char* name) {
            x[pos] = v;
            Line(LOG_NORMAL, "Config %s[%d] as 0x%02X automatically", name, int(addr), unsigned(value));
        };
        switch (addr) {
        // A two-byte field is named by its upper address, so the file writes 53 or 53-52. The
        // value is cut to 16 bits.
        case 53:
            MakeConfig.extCSD.SetMulti(eMMCExtCSDConfig::EXT_PARTITIONS_ATTRIBUTE, 2, uint32_t(value & 0xFFFF));
            Line(LOG_NORMAL, "Config EXT_PARTITIONS_ATTRIBUTE[53:52] as 0x%04X automatically", unsigned(value & 0xFFFF));
            break;
        case 139:
            MakeConfig.extCSD.SetMulti(eMMCExtCSDConfig::ENH_START_ADDR, 4, uint32_t(value));
            // The flag moves from the upper address of the four-byte field, which the file uses,
            // to its lowest one.
            MakeConfig.configured[139] = 0;
            MakeConfig.configured[136] = 1;
            break;
        case 155: single(eMMCExtCSDConfig::PARTITION_SETTING_COMPLETED, "PARTITION_SETTING_COMPLETED"); break;
        case 156: single(eMMCExtCSDConfig::PARTITIONS_ATTRIBUTE, "PARTITIONS_ATTRIBUTE"); break;
        case 162: single(eMMCExtCSDConfig::RST_n_FUNCTION, "RST_N_FUNCTION"); break;
        case 163: single(eMMCExtCSDConfig::BKOPS_EN, "BKOPS_EN"); break;
        case 167:
            // WR_REL_PARAM gets this fixed value whatever the file gives for WR_REL_SET.
            x[eMMCExtCSDConfig::WR_REL_PARAM] = 0x05;
            single(eMMCExtCSDConfig::WR_REL_SET, "WR_REL_SET");
            break;
        case 169: single(eMMCExtCSDConfig::FW_CONFIG, "FW_CONFIG"); break;
        case 171: single(eMMCExtCSDConfig::USER_WP, "USER_WP"); break;
        case 173: single(eMMCExtCSDConfig::BOOT_WP, "BOOT_WP"); break;
        case 177: single(eMMCExtCSDConfig::BOOT_BUS_CONDITIONS, "BOOT_BUS_CONDITIONS"); break;
        case 178: single(eMMCExtCSDConfig::BOOT_CONFIG_PROT, "BOOT_CONFIG_PROT"); break;
        case 179: single(eMMCExtCSDConfig::PARTITION_CONFIG, "PARTITION_CFG"); break;
        // An address without a case above stops the run, even though it passed the range check. To
        // support another register, add a case here.
        default:
            Line(LOG_ERROR, "Not Support Addr:%s Value:%s", a, reg.value.GetString());
            return rcode::kFailed;
        }
    }
    for (const PartitionSize& p : PartitionSizes) {
        const char* name = p.name.GetString();
        CString reason;
        // Accepts exactly GPP1 to GPP4 in any case. The test for the end of the text keeps "GPP10"
        // from passing as GPP1.
        if (strncasecmp(name, "GPP", 3) == 0 && name[3] >= '1' && name[3] <= '4' && name[4] == 0) {
            const int g = name[3] - '1';
            // Whole MBytes are used, and the division drops a remainder: 4096 KBytes give 4 and
            // 1536 give 1.
            const uint32_t mb = p.sizeKB / 1024;
            if (SetGPPZoneSize(MakeConfig.extCSD, g, mb) != 1) {
                Line(LOG_ERROR, "Config GPP%d Size Failed, Size:%d MBytes", g + 1, int(mb));
                return rcode::kFailed;
            }
            // Each general purpose partition has a three-byte size field, so the flags for GPP1 to
            // GPP4 are at 143, 146, 149 and 152.
            MakeConfig.configured[143 + 3 * g] = 1;
            Line(LOG_NORMAL, "Config GPP%d Size as %d MBytes automatically", g + 1, int(mb));
        } else if (strcasecmp(name, "RPMB") == 0) {
            if (SetRPMBZoneSize(MakeConfig.extCSD, p.sizeKB, reason) != 1) {
                Line(LOG_ERROR, "Config RMPB Size Failed, Size:%d KBytes", int(p.sizeKB));
                Line(LOG_ERROR, "%s", reason.GetString());
                return rcode::kFailed;
            }
            // 168 is the address of the RPMB size register; the boot size below is flagged at 226
            // in the same way.
            MakeConfig.configured[168] = 1;
            Line(LOG_NORMAL, "Config RPMB Size as %d KBytes automatically", int(p.sizeKB));
        } else if (strcasecmp(name, "BOOT") == 0) {
            if (SetBootZoneSize(MakeConfig.extCSD, p.sizeKB, reason) != 1) {
                Line(LOG_ERROR, "Config BOOT Size Failed, Size:%d KBytes", int(p.sizeKB));
                Line(LOG_ERROR, "%s", reason.GetString());
                return rcode::kFailed;
            }
            MakeConfig.configured[226] = 1;
            Line(LOG_NORMAL, "Config BOOT Size as %dKBytes automatically", int(p.sizeKB));
        } else {
            Line(LOG_ERROR, "Config ExtCSD PartitionSize [%s] is not supported", name);
            return rcode::kFailed;
        }
    }
    // Reached only when each entry was accepted, so a partly applied file does not raise the flag.
    MakeConfig.flags |= eMMCMakeConfig::FLAG_CONFIGURED;
    return 0;
}

// The error text is filled for parsing problems only. When applying the entries fails, the reason
// goes to the maker's log and the error text is left as it was.
int CMCardMaker::ConfigExtCSDFromQJXML(const CString& path, CString& error)
{
    if (ParseQJXML(path, error) != 0) return rcode::kFailed;
    return ApplyQJXMLExtCSD();
}

int CMCardMaker::LoadConfigToProgrammer(void* link)
{
    MakeConfig.mode = 2;
    // The RPMB key travels in clear only in this payload, which the
    // programmer needs; it is never logged.
    std::vector<uint8_t> p(8 + eMMCExtCSDConfig::kSize + eMMCMakeConfig::kRegisters + 32);
    Put32(p.data(), MakeConfig.mode);
    Put32(p.data() + 4, MakeConfig.flags);
    memcpy(p.data() + 8, MakeConfig.extCSD.bytes, eMMCExtCSDConfig::kSize);
    memcpy(p.data() + 8 + eMMCExtCSDConfig::kSize, MakeConfig.configured, eMMCMakeConfig::kRegisters);
    memcpy(p.data() + 8 + eMMCExtCSDConfig::kSize + eMMCMakeConfig::kRegisters, MakeConfig.rpmbKey, 32);
    int r = m_sites.CustomDoCmd(link, mmctag::MAKE_CONFIG, p.data(), uint32_t(p.size()));
    // Placed before the result is checked, so the failure path passes through it as well.
    memset(p.data(), 0, p.size());
    if (r != 0) return r;
    // The driver parameters follow as a command of their own, and only once the configuration was
    // accepted.
    return m_sites.CustomDoCmd(link, mmctag::DRIVER_PARAM, MakeConfig.driverParam.bytes, eMMCDriverParam::kSize);
}

int CMCardMaker::MakeMasterCard(const CString& jobJson, const CString& imagePath)
{
    // Ready is set by a successful PrepareMmcBuilder. Without it the builder may not be loaded or
    // may not know the chip.
    if (!Ready || !m_make) {
        Line(LOG_ERROR, "Need to Initialize the Programmer first!");
        return rcode::kFailed;
    }
    return m_make(jobJson.GetString(), imagePath.GetString());
}

// Adds the checksums of the eight verify records, skipping those whose second byte is 0. Two used
// records with 0x10 and 0x20 and an unused one with 0x99 give 0x30. The sum wraps at 32 bits.
uint32_t CMCardMaker::SumVerifyChecksums(const uint8_t verify[kVerifyBytes])
{
    uint32_t sum = 0;
    for (uint32_t i = 0; i < 8; ++i) {
        const uint8_t* r = verify + i * eMMCVerifyRecord::kSize;
        // The checksum starts at offset 3 and so is not aligned, which is why it is read through
        // Get32 and not through a cast pointer.
        if (r[1] != 0) sum += Get32(r + 3);
    }
    return sum;
}

// Collects what the project needs from the finished image and writes it to the stream. As side
// effects it sets DriverParam, RpmbKey, Verify and VerifySum. A failure while writing can leave a
// partial payload in the stream, so the caller must drop it when the result is not 0.
int CMCardMaker::BuildEMMCOptionTag(CSerial& out, const CString& imagePath)
{
    uint8_t seed[16];
    std::minstd_rand gen(uint32_t(time(nullptr)));
    for (uint8_t& b : seed) b = uint8_t(gen());
    CImgFile img;
    if (!img.Open(imagePath)) return rcode::kFailed;
    eMMCImgPartitionList partitions;
    PrepareDriverParam(DriverParam);
    CSerial verify;
    const int r = img.ReadImage(BaseConfig, MakeConfig, partitions, verify);
    if (r != 0) return r;
    // Copied after ReadImage, which is handed MakeConfig, so a key stored there by that call is
    // the one used below.
    memcpy(RpmbKey, MakeConfig.rpmbKey, sizeof RpmbKey);
    CSerial records;
    BuildFileRecords(partitions, records);
    // The read that follows is outside the try block, so the length is tested first and short data
    // gives a return code.
    if (verify.GetLength() < kVerifyBytes) return rcode::emimg::kShort;
    verify.SerialOutBuff(kVerifyBytes, Verify);
    VerifySum = SumVerifyChecksums(Verify);
    try {
        // The order of these writes is the layout of the option payload. The file records vary in
        // length and the image path is a string, so the parts behind them have no fixed offset.
        out.SerialInBuff(eMMCDriverParam::kSize, DriverParam.bytes);
        out.SerialInBuff(sizeof seed, seed);
        out << uint32_t(1) << uint32_t(0x1F7) << uint32_t(0) << uint32_t(7);
        out.SerialInBuff(records.GetLength(), records.GetData());
        out.SerialInBuff(eMMCExtCSDConfig::kSize, BaseConfig.extCSD.bytes);
        uint8_t scrambled[32];
        // The seed was written near the start of the payload, and the key goes in only in the form
        // scrambled with that seed.
        ScrambleAuthKey(seed, RpmbKey, scrambled);
        out.SerialInBuff(sizeof scrambled, scrambled);
        out << imagePath;
        out.SerialInBuff(kVerifyBytes, Verify);
    } catch (const CQJException&) {
        return rcode::kFailed;
    }
    ClearPartitionList(partitions);
    return 0;
}

int CMCardMaker::CreateProjectFromImage(CProjInfo& project, const CString& imagePath, const CString& projectPath,
                                        const CreateProjParam& request)
{
    CSerial option;
    // Has to run before the project is built, since it sets the VerifySum passed below along with
    // the option payload.
    const int r = BuildEMMCOptionTag(option, imagePath);
    if (r != 0) return r;
    return request.BuildEMMCProject(project, projectPath, option, VerifySum);
}

// Each step depends on the one before it, so the first failure is logged and its code returned,
// with no later step tried.
int AutoCreateeMMCProject(CProjInfo& project, IMCardSites& sites, const CString& projectPath,
                          const CreateProjParam& request)
{
    CLogMsg& log = project.m_log;
    CMCardMaker maker(sites);
    const std::string folder = AppDir();
    const CString wanted = GetSiteToMakeMCard(CString(folder));
    const std::vector<IMCardSites::Site> connected = sites.ConnectedSites();
    void* link = nullptr;
    // A single connected site is used whatever its alias. With Site01 and Site02 connected, the
    // alias from the ini file decides. No match leaves the link null, which is reported further
    // down, after the settings were checked.
    if (connected.size() == 1) {
        link = connected[0].link;
    } else {
        for (const auto& s : connected)
            if (s.alias == wanted) {
                link = s.link;
                break;
            }
    }
    HostLinkSetting setting;
    if (setting.Load() != 0) {
        log.PrintLog(LOG_NORMAL, "Load HostLink Setting Failed");
        return rcode::projcreate::kHostLinkUnreadable;
    }
    CString qjmbn, qjxml;
    if (GetEMMCProjectParams(project, qjmbn, qjxml) != 0) {
        log.PrintLog(LOG_NORMAL, "Get eMMC Project Parameters Failed");
        // The return code is the same as for unreadable settings above; only the log line tells
        // the two cases apart.
        return rcode::projcreate::kHostLinkUnreadable;
    }
    Json::Value job(Json::objectValue);
    // With a QJXML file the job names the target file and that file. Without one, the target is
    // listed as a single file loaded at address 0 of the USER partition, next to the QJMBN file.
    if (!qjxml.IsEmpty()) {
        job["Platform"] = "Dunmere";
        job["BIN"] = request.TargetFile.GetString();
        job["QJXML"] = qjxml.GetString();
    } else {
        job["Platform"] = "SeperatedBin";
        Json::Value file(Json::objectValue);
        file["FilePath"] = request.TargetFile.GetString();
        file["LoadAddr"] = "0";
        file["Partition"] = "USER";
        job["Files"].append(file);
        job["QJMBN"] = qjmbn.GetString();
    }
    Json::StreamWriterBuilder w;
    w["indentation"] = "";
    const CString jobText(Json::writeString(w, job));
    // Checked before the maker is used, so without a site neither the builder library nor a card
    // is touched.
    if (!link) {
        log.PrintLog(LOG_ERROR, "No Site To Make MCard: %s", wanted.GetString());
        return rcode::kFailed;
    }

    // Set before the first step, because the maker drops its own messages and those of the builder
    // while it has no log.
    maker.SetLog(sites.Log());
    int r = maker.PrepareMmcBuilder(link, project, request);
    if (r != 0) {
        log.PrintLog(LOG_ERROR, "Prepare MCard Making Environment Failed");
        return r;
    }
    if (maker.ReadCardExtCSD(link) != 1) {
        log.PrintLog(LOG_ERROR, "Read MCard Information Failed");
        return rcode::kFailed;
    }
    // Defaults come after the card was read and before the QJXML step. A QJXML file with entries
    // starts again from the card's values and so takes the place of these defaults.
    maker.ConfigExtCSDFromDatabase(PylonFolder(setting.PylonPath));
    if (!qjxml.IsEmpty()) {
        CString error;
        if ((r = maker.ConfigExtCSDFromQJXML(qjxml, error)) != 0) {
            log.PrintLog(LOG_ERROR, "Config ExtCSD From QJXML Failed: %s", error.GetString());
            return r;
        }
    }
    log.PrintLog(LOG_NORMAL, "Load Config To Programmer...");
    // The configuration has to be complete at this point, because the payload is a copy of
    // MakeConfig and later changes would not reach the programmer.
    if ((r = maker.LoadConfigToProgrammer(link)) != 0) {
        log.PrintLog(LOG_ERROR, "Load Config To Programmer Failed, Ret:%d", r);
        return r;
    }
    log.PrintLog(LOG_NORMAL, "Load Config To Programmer Done, Ret:%d", r);
    // The image lies in the project object's own folder under tmp: another
    // program on the same program folder making a card at the same time
    // never writes over it. A project is never built from the image of an
    // earlier run.
    project.m_chipFiles.SetTmpFolder(CString(folder + "/tmp"));
    // Asked for only after the tmp folder was set above. An empty answer means there is no folder
    // to write to, and errno is read at once for the message.
    const CString own = project.m_chipFiles.OwnFolder();
    if (own.IsEmpty()) {
        log.PrintLog(LOG_ERROR, "Make Master Card Failed, Folder=%s/tmp, ErrMsg=%s", folder.c_str(), std::strerror(errno));
        return rcode::kFailed;
    }
    const CString image(own + "/MCardAuto.emimg");
    // A missing file is the normal case and no error. Any other failure, such as a lack of
    // permission, ends the run because the old image could still be there.
    if (unlink(image.GetString()) != 0 && errno != ENOENT) {
        log.PrintLog(LOG_ERROR, "Make Master Card Failed");
        return rcode::kFailed;
    }
    if ((r = maker.MakeMasterCard(jobText, image)) != 0) {
        log.PrintLog(LOG_ERROR, "Make Master Card Failed");
        return r;
    }
    // Reads back the image that the builder has just written to this path, so it must come after
    // MakeMasterCard has succeeded.
    if ((r = maker.CreateProjectFromImage(project, image, projectPath, request)) != 0) {
        log.PrintLog(LOG_ERROR, "eMMC Create Project Failed");
        return r;
    }
    return 0;
}
