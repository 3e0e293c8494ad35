// The model table, the site-information record and its readers, and the
// device record of the network scan.
#include "devlink/CDevNet.h"
#include "common/CMultiCfg.h"
#include "common/CSerial.h"
#include "project/ChipDBName.h"
#include "devlink/DeviceRecord.h"
#include "devlink/SiteInfoReader.h"
#include "devlink/SiteModels.h"
#include "common/ReturnCodes.h"

#include <gtest/gtest.h>

#include <cstring>

// ---------------------------------------------------------------- models

TEST(ModelTable, SiteTypeMatching)
{
    // With matchEn 0 the types are not compared, so ZT4700 passes for ZT4100. With it on, case is
    // ignored, but the relation is a list of pairs and does not chain: KM4100 matches ZT4100 and
    // ZT4100 matches RX300, yet KM4100 does not match RX300. oemCompat adds pairs for R-350V with
    // ZT4100, RX300 and ZT2300, and leaves KM4100 out. A suffix counts as part of the type, so
    // ZT4700 and ZT4700F differ.
    struct Case {
        int matchEn, oemCompat;
        const char *site, *dev;
        int match;
    } cases[] = {
        {0, 0, "ZT4700", "ZT4100", 1},  {1, 0, "ZT4700", "ZT4100", 0}, {1, 0, "zt2300", "ZT2300", 1},
        {1, 0, "ZT4100", "RX300", 1},   {1, 0, "RX300", "ZT2300", 1},  {1, 0, "KM4100", "RX300", 0},
        {1, 0, "KM4100", "ZT4100", 1},  {1, 0, "ZT4100", "KM4100", 1}, {1, 0, "R-350V", "ZT4100", 0},
        {1, 1, "R-350V", "ZT4100", 1},  {1, 1, "RX300", "R-350V", 1},  {1, 1, "R-350V", "ZT2300", 1},
        {1, 1, "KM4100", "R-350V", 0},  {1, 0, "ZT4700C", "zt4700c", 1}, {1, 0, "ZT4700", "ZT4700F", 0},
    };
    for (const auto& c : cases) {
        CMultiCfg cfg;
        cfg.MatchDevTypeEn = c.matchEn;
        cfg.OEMCompatible = c.oemCompat;
        EXPECT_EQ(IsSiteTypeMatch(cfg, c.site, c.dev), c.match) << c.site << " / " << c.dev << " " << c.matchEn
                                                                 << c.oemCompat;
    }
}

TEST(ModelTable, BrandListsChipDatabasesAndFamilies)
{
    // A null configuration still gives a list, the nine models below. The vectors are compared
    // element by element, so the order is checked as well as the names.
    std::vector<CString> combo;
    EXPECT_EQ(FillModelList(nullptr, combo), 0);
    std::vector<CString> belmoric = {"ZT4100", "ZT2300", "ZT4100F", "RX300", "KM4100",
                                     "ZT4700", "ZT4800", "ZT4700F", "ZT4700C"};
    EXPECT_EQ(combo, belmoric);
    CMultiCfg cfg;
    cfg.OEMName = "Tamsword";
    // The list is appended to and not cleared first, so an entry the caller already had stays in
    // front.
    combo = {"kept"};
    FillModelList(&cfg, combo);
    EXPECT_EQ(combo, (std::vector<CString>{"kept", "R-350V"}));
    // An empty brand name adds a single empty entry instead of falling back to the nine models.
    cfg.OEMName = "";
    combo.clear();
    FillModelList(&cfg, combo);
    EXPECT_EQ(combo, std::vector<CString>{""});

    // An empty model has a row of its own: a database, family 1 and one socket. Unlike the type
    // matching above, this lookup depends on case: "zt4100" gets an empty file name, family 0 and
    // no sockets, the same as the unknown ZT9999. ZT4700C shares the database of ZT4700.
    struct Case {
        const char* model;
        const char* db;
        int family;
        uint8_t sockets;
    } cases[] = {{"", "chipdata_ZT4100.dbs", 1, 1},     {"ZT4700", "chipdata_ZT4700.dbs", 2, 8},
                 {"ZT4700C", "chipdata_ZT4700.dbs", 2, 8}, {"ZT4100", "DB23V.dbs", 3, 8},
                 {"R-350V", "DB23V.dbs", 3, 8},          {"zt4100", "", 0, 0},
                 {"ZT9999", "", 0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(GetChipDBFileName(c.model), c.db) << c.model;
        SITEINFO site;
        site.strType = c.model;
        CDevNet link;
        link.m_pSite = &site;
        EXPECT_EQ(GetSiteModelFamily(&link), c.family) << c.model;
        EXPECT_EQ(GetSiteSocketCount(&site), c.sockets) << c.model;
        // The record is a local of the loop body, so the link is detached before its destructor
        // runs.
        link.m_pSite = nullptr;
    }
    EXPECT_EQ(GetSiteModelFamily(nullptr), 0);
}

// ---------------------------------------------------------------- site information

namespace {
// A site-information block up to and including the DHCP word, then tail.
CSerial InfoBlock(const std::vector<uint8_t>& tail, const char* type = "ZT4700C")
{
    // The order of the writes is the wire format: four texts, a 32-bit word, thirteen texts and
    // the DHCP word. The parser reads by position, so a text added or dropped here shifts what
    // follows it.
    CSerial s;
    s << CString("SN42") << CString("Line 1") << CString(type) << CString("Normal") << uint32_t(0);
    for (const char* t : {"V0.100", "2024-01-02", "r1", "B1", "128MB", "HW3", "02:00:00:00:00:01", "127.0.0.9",
                          "255.0.0.0", "127.0.0.1", "127.0.0.1", "127.0.0.1", "HOST"})
        s << CString(t);
    s << uint32_t(1);
    // The tail goes in as raw bytes without a terminator. An empty vector may have a null data
    // pointer, so nothing is appended for it.
    if (!tail.empty()) s.SerialInBuff(uint32_t(tail.size()), tail.data());
    return s;
}

// The bytes count up from 0xA0, so for the sizes used here they are distinct and not zero. A byte
// that was shifted, lost or cleared therefore shows up in the comparison.
std::vector<uint8_t> Settings(size_t n)
{
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(0xA0 + i);
    return b;
}
} // namespace

TEST(SiteInfoRecord, FieldsAndTheSettingsBlockInBothSizes)
{
    SITEINFO site;
    // A value left from earlier, which the 11-byte block below does not carry. It must read 0
    // afterwards, which shows that the short form clears the rest of the settings instead of
    // leaving old values.
    site.settings.notifyPercent = 77;
    CDevNet link;
    link.m_pSite = &site;

    // Two sizes of the settings block are accepted at the end of the input. The 11-byte form fills
    // the first 11 bytes of the structure, the 20-byte form fills 20.
    CSerial s = InfoBlock(Settings(11));
    ASSERT_EQ(ParseSiteInfo(s, &link, 1), 0);
    EXPECT_EQ(site.strSN, "SN42");
    EXPECT_EQ(site.strAlias, "Line 1");
    EXPECT_EQ(site.strFwVersion, "V0.100");
    EXPECT_EQ(site.strPCName, "HOST");
    EXPECT_EQ(site.dwDHCP, 1u);
    EXPECT_EQ(site.sktCount, 8);
    // This points into the record itself, so the comparison after the second parse sees the new
    // bytes through the same pointer.
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(&site.settings);
    EXPECT_EQ(std::vector<uint8_t>(raw, raw + 11), Settings(11));
    EXPECT_EQ(int(site.settings.notifyMode), 0);
    EXPECT_EQ(uint32_t(site.settings.notifyPercent), 0u);
    EXPECT_EQ(uint32_t(site.settings.notifyAbsolute), 0u);

    s = InfoBlock(Settings(20));
    ASSERT_EQ(ParseSiteInfo(s, &link, 1), 0);
    EXPECT_EQ(std::vector<uint8_t>(raw, raw + 20), Settings(20));
    EXPECT_TRUE(site.strSDStatus.IsEmpty());  // nothing after the block: untouched
    link.m_pSite = nullptr;
}

TEST(SiteInfoRecord, ShortBlocksFailAndKeepWhatWasRead)
{
    // Lengths between the two accepted sizes fail as a cut-off long block. They are not taken as
    // the 11-byte form with a few bytes left over.
    for (size_t n : {12, 15, 19}) {
        SITEINFO site;
        CSerial s = InfoBlock(Settings(n));
        EXPECT_EQ(ParseSiteInfoInto(s, &site, 1), rcode::link::kSerialFailed) << n;
        // The parser stores fields as it goes and does not roll back, so after a failure the
        // record holds a mix of new and old values. Callers must go by the return code.
        EXPECT_EQ(site.strSN, "SN42");
    }
    SITEINFO site;
    CSerial cut;
    cut << CString("SN43") << CString("A");
    cut << uint8_t('Z');  // the type text has no terminator
    EXPECT_EQ(ParseSiteInfoInto(cut, &site, 1), rcode::link::kSerialFailed);
    EXPECT_EQ(site.strSN, "SN43");
    EXPECT_EQ(site.strAlias, "A");
    // The link has no site record and the input is empty as well. The missing record decides the
    // code, so this differs from the failure for short input.
    CSerial any;
    CDevNet link;
    EXPECT_EQ(ParseSiteInfo(any, &link, 1), rcode::link::kNoSiteRecord);
}

TEST(SiteInfoRecord, SdCardJson)
{
    // Keys match without regard to case, and a key that is absent leaves its field alone, as "old"
    // beside size 99 shows. Text that is not JSON changes neither field and does not fail the
    // parse. With the flag at 0 the same valid JSON is not applied.
    struct Case {
        const char* json;
        int flag;
        const char* status;
        uint32_t size;
    } cases[] = {
        {"{\"SDCardStatus\":\"Ready\",\"SDSize\":15000}", 1, "Ready", 15000},
        {"{\"sdcardstatus\":\"Lower\",\"sdsize\":12}", 1, "Lower", 12},
        {"{\"SDSize\":99}", 1, "old", 99},
        {"not json", 1, "old", 5},
        {"{\"SDCardStatus\":\"Ready\",\"SDSize\":15000}", 0, "old", 5},
    };
    for (const auto& c : cases) {
        SITEINFO site;
        site.strSDStatus = "old";
        site.dwSDSize = 5;
        std::vector<uint8_t> tail = Settings(20);
        // The extra 1 copies the terminating zero, which ends the text in the stream.
        tail.insert(tail.end(), c.json, c.json + std::strlen(c.json) + 1);
        CSerial s = InfoBlock(tail);
        ASSERT_EQ(ParseSiteInfoInto(s, &site, c.flag), 0) << c.json;
        EXPECT_EQ(site.strSDStatus, c.status) << c.json;
        EXPECT_EQ(site.dwSDSize, c.size) << c.json;
        // The text is consumed in each case, also when it is not JSON or the flag is 0, so nothing
        // is left over for a later read.
        EXPECT_EQ(s.GetLength(), 0u);
    }
}

TEST(SiteInfoRecord, StatusAndLinkTexts)
{
    SITEINFO site;
    // The status is the index into this table. The texts are compared exactly, so the spelling of
    // the last one counts.
    const char* states[] = {"Idle", "Offline Working", "USB Connected", "NET Connected", "UnKnow"};
    for (uint32_t i = 0; i < 5; ++i) {
        site.dwStatus = i;
        EXPECT_EQ(GetSiteStateText(&site), states[i]);
    }
    // The flags are bits: 1 gives USB, 2 gives NET, and 3 joins both with a bar.
    const char* links[] = {"", "USB", "NET", "USB|NET"};
    for (uint32_t i = 0; i < 4; ++i) {
        site.dwLinkFlags = i;
        EXPECT_EQ(GetSiteScanTypeText(&site), links[i]);
    }
}

TEST(SiteInfoRecord, FirmwareVersionsCompareByTheirNumbers)
{
    // The parts between the dots are compared as whole numbers, not as decimals or text: 100 is
    // above 75, but V0.8 is older than V0.75 because 8 is below 75. A leading zero does not count,
    // so v0.076 is 76 and passes. An extra part makes a version newer, and an empty version fails.
    struct Case {
        const char *have, *need;
        int ok;
    } cases[] = {{"V0.100", "V0.75", 1}, {"V0.8", "V0.75", 0},   {"V0.75", "V0.75", 1}, {"V1.0", "V0.75", 1},
                 {"V0.75.1", "V0.75", 1}, {"V0.74", "V0.75", 0}, {"", "V0.75", 0},      {"v0.076", "V0.75", 1}};
    for (const auto& c : cases) {
        SITEINFO site;
        site.strFwVersion = c.have;
        CDevNet link;
        link.m_pSite = &site;
        EXPECT_EQ(CheckFirmwareVersion(&link, c.need), c.ok) << c.have;
        link.m_pSite = nullptr;
    }
    EXPECT_EQ(CheckFirmwareVersion(nullptr, "V0.75"), 0);
    // The number is too long for 64 bits. The comparison must still see it as larger and not wrap
    // round.
    EXPECT_GT(CompareVersionText("V99999999999999999999999", "V1"), 0);
}

TEST(SiteInfoRecord, OperationSlots)
{
    // The position in this list is the slot, and the codes are not in ascending order. An unknown
    // code gives -1, for which the name lookup returns an empty text, so the two calls can be
    // chained.
    const uint32_t codes[] = {66, 67, 61, 63, 65, 53, 68};
    const char* names[] = {"Program", "Verify", "Read", "Secure", "Erase", "Blank Check", "Illegal Check"};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(GetOpIndex(codes[i]), i);
        EXPECT_EQ(GetOpSlotName(i), names[i]);
    }
    EXPECT_EQ(GetOpIndex(64), -1);
    EXPECT_EQ(GetOpSlotName(7), "");
    EXPECT_EQ(GetOpSlotName(-1), "");
}

TEST(SiteInfoRecord, DurationsAddWithCarriesAndNeverGoBelowZero)
{
    // The fields are hours, minutes, seconds and milliseconds. The minus seconds come off the
    // operation first, and the reduced value is both written back and added to the total: 1:01
    // less 2 gives 0:59 in both. An operation of 10 seconds is left whole, while one of 13 seconds
    // is reduced.
    struct Case {
        OpDuration total, op;
        int minus;
        OpDuration opAfter, sum;
    } cases[] = {
        {{0, 0, 0, 1}, {0, 0, 0, 999}, 0, {0, 0, 0, 999}, {0, 0, 1, 0}},
        {{0, 0, 0, 0}, {0, 1, 1, 0}, 2, {0, 0, 59, 0}, {0, 0, 59, 0}},
        {{0, 0, 0, 0}, {0, 0, 10, 0}, 2, {0, 0, 10, 0}, {0, 0, 10, 0}},
        {{0, 0, 0, 0}, {0, 0, 30, 0}, 2, {0, 0, 28, 0}, {0, 0, 28, 0}},
        {{1, 59, 59, 500}, {0, 0, 1, 600}, 0, {0, 0, 1, 600}, {2, 0, 1, 100}},
        // More seconds off than the operation lasted: zero, not a wrap.
        {{0, 0, 0, 0}, {0, 0, 13, 0}, 20, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {{0, 0, 0, 0}, {1, 0, 13, 0}, 20, {0, 59, 53, 0}, {0, 59, 53, 0}},
        {{0, 0, 0, 0}, {0, 1, 5, 0}, 100, {0, 0, 0, 0}, {0, 0, 0, 0}},
        // Fields out of their ranges still add up.
        {{0, 59, 59, 999}, {0, 255, 255, 4000}, 0, {0, 255, 255, 4000}, {5, 19, 18, 999}},
    };
    // The last row carries step by step: 999 + 4000 ms is 4 s and 999 ms; 59 + 255 + 4 = 318 s is
    // 5 min 18 s; 59 + 255 + 5 = 319 min is 5 h 19 min.
    int row = 0;
    // Taken by value because AddOpTime changes both durations it is given.
    for (auto c : cases) {
        AddOpTime(c.total, c.op, c.minus);
        EXPECT_EQ(std::memcmp(&c.op, &c.opAfter, sizeof c.op), 0) << "row " << row;
        // Packed fields are compared by value.
        EXPECT_EQ(uint32_t(c.total.hours), uint32_t(c.sum.hours)) << "row " << row;
        EXPECT_EQ(int(c.total.minutes), int(c.sum.minutes)) << "row " << row;
        EXPECT_EQ(int(c.total.seconds), int(c.sum.seconds)) << "row " << row;
        EXPECT_EQ(uint32_t(c.total.milliseconds), uint32_t(c.sum.milliseconds)) << "row " << row;
        ++row;
    }
}

// ---------------------------------------------------------------- device record

TEST(DeviceRecord, RoundTripAndFieldLimits)
{
    SITEINFO a;
    a.strSN = "0123456789ABCDEFGHIJ";  // longer than its 16-byte field
    a.strAlias = "Line";
    a.strType = "ZT4800";
    a.dwStatus = 3;
    a.strIP = "127.0.0.7";
    a.strPCName = "PC";
    a.dwDHCP = 1;
    // 10000 is 0x2710. Its low byte 0x10 is expected at offset 7 of the settings, which pins both
    // the offset and the little-endian order.
    a.settings.backlight = 10000;
    a.settings.notifyAbsolute = 0x01020304;
    std::vector<uint8_t> rec = BuildDeviceRecord(a);
    ASSERT_EQ(rec.size(), 588u);
    // The 16-byte field keeps 15 characters and a terminating zero, so the serial number comes
    // back as 0123456789ABCDE.
    EXPECT_EQ(rec[15], 0);
    EXPECT_EQ(rec[DEVREC_STATUS], 3);
    EXPECT_EQ(rec[DEVREC_SETTINGS + 7], 0x10);
    // The high byte of notifyAbsolute is the last byte of the record, so the settings end exactly
    // where the record does.
    EXPECT_EQ(rec[587], 0x01);

    SITEINFO b;
    ASSERT_EQ(ParseDeviceRecord(rec.data(), rec.size(), &b), 0);
    EXPECT_EQ(b.strSN, "0123456789ABCDE");
    EXPECT_EQ(b.strAlias, "Line");
    EXPECT_EQ(b.strType, "ZT4800");
    EXPECT_EQ(b.strIP, "127.0.0.7");
    EXPECT_EQ(b.strPCName, "PC");
    EXPECT_EQ(b.dwStatus, 3u);
    EXPECT_EQ(b.dwDHCP, 1u);
    EXPECT_EQ(std::memcmp(&a.settings, &b.settings, 20), 0);
    EXPECT_EQ(ParseDeviceRecord(rec.data(), 587, &b), rcode::link::kSerialFailed);

    // A field the peer filled to its end is read to its end, no further.
    std::memset(rec.data(), 'S', 16);
    EXPECT_EQ(DeviceRecordSN(rec.data(), rec.size()), "SSSSSSSSSSSSSSSS");
}

TEST(DeviceRecord, WhatCountsAsAReply)
{
    // A reply is a 16-byte header and a 588-byte record, 604 bytes together. The length stands at
    // offset 8, low byte first: 0x4C + 2 * 256 = 588. The checks below break one condition at a
    // time and restore it before the next.
    std::vector<uint8_t> reply(604, 0);
    reply[0] = 1;
    reply[8] = 0x4C;
    reply[9] = 0x02;  // 588
    EXPECT_TRUE(IsScanReply(reply.data(), reply.size()));
    EXPECT_FALSE(IsScanReply(reply.data(), 603));
    reply[4] = 1;
    EXPECT_FALSE(IsScanReply(reply.data(), reply.size()));
    reply[4] = 0;
    reply[0] = 2;
    EXPECT_FALSE(IsScanReply(reply.data(), reply.size()));
    EXPECT_FALSE(IsScanReply(nullptr, 604));

    EXPECT_EQ(BuildScanQuery(), (std::vector<uint8_t>{0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // The filler differs from the header bytes and from the trailing zeros, so a record copied to
    // the wrong offset is noticed.
    std::vector<uint8_t> record(588, 0x11);
    std::vector<uint8_t> set = BuildSetPacket(1, record.data());
    // The length field holds 0x024E = 590, the record and the two bytes in front of it. With 12
    // bytes before those two and four zeros at the end the packet has 12 + 2 + 588 + 4 = 606
    // bytes.
    ASSERT_EQ(set.size(), 606u);
    EXPECT_EQ(std::vector<uint8_t>(set.begin(), set.begin() + 14),
              (std::vector<uint8_t>{0, 0, 0, 0, 3, 0, 0, 0, 0x4E, 0x02, 0, 0, 1, 1}));
    EXPECT_EQ(std::vector<uint8_t>(set.begin() + 14, set.begin() + 602), record);
    EXPECT_EQ(std::vector<uint8_t>(set.begin() + 602, set.end()), std::vector<uint8_t>(4, 0));
}
