/*
 * Builds QJBN container files byte by byte, then checks how CQjMbn reads them and how a make job
 * takes its segments from them. Container lays out the bytes with fitting offsets and sums; the
 * tests load the result directly, or write it to a rig's folder and run ParseJob and then
 * ScanFiles. That order matters, because ScanFiles fills in the records that ParseJob made.
 * Several damaged inputs are a good container with one field overwritten, so that a refusal has a
 * single cause.
 */
#include "MmcBuilder/CQjMbn.h"
#include "MmcTestRig.h"

#include "common/platform/LeBytes.h"

#include <gtest/gtest.h>

namespace {

// Holds one record as plain values until Container packs it. The name has to stay under 256 bytes:
// it is copied without a length check, and the zero-filled field supplies its ending.
struct MbnRecord {
    std::string name;
    uint64_t size = 0;
    uint32_t checksum = 0;
    uint8_t kind = 1;
    uint8_t partition = 0;
    uint64_t load = 0;
    std::vector<tQjMbnSegment> segs;
};

// A container as the outside tool lays it out: header, entries, records.
std::string Container(const std::vector<MbnRecord>& recs, int count = -1, int corruptSum = -1)
{
    // Header and entry table are sized before any record is added, so the first record starts at
    // 16 + 16 * n, which is 32 for a single record.
    std::string out(16 + 16 * recs.size(), '\0');
    memcpy(out.data(), "QJBN", 4);
    Put32(reinterpret_cast<uint8_t*>(out.data() + 4), uint32_t(count < 0 ? int(recs.size()) : count));
    for (size_t i = 0; i < recs.size(); ++i) {
        const MbnRecord& r = recs[i];
        std::string rec(304 + 16 * r.segs.size(), '\0');
        auto* p = reinterpret_cast<uint8_t*>(rec.data());
        memcpy(p, r.name.data(), r.name.size());
        // The 64-bit size goes in as two 32-bit halves, low half first. The load address is split
        // the same way.
        Put32(p + 256, uint32_t(r.size));
        Put32(p + 260, uint32_t(r.size >> 32));
        Put32(p + 264, r.checksum);
        p[288] = r.kind;
        p[289] = r.partition;
        Put32(p + 292, uint32_t(r.segs.size()));
        Put32(p + 296, uint32_t(r.load));
        Put32(p + 300, uint32_t(r.load >> 32));
        for (size_t k = 0; k < r.segs.size(); ++k) {
            uint8_t* s = p + 304 + 16 * k;
            Put32(s, r.segs[k].firstBlock);
            Put32(s + 4, r.segs[k].blockCount);
            Put16(s + 8, r.segs[k].crc);
            Put16(s + 10, r.segs[k].feature);
        }
        uint32_t sum = 0;
        for (unsigned char b : rec) sum += b;
        // The flip comes after the sum was taken, so the stored sum no longer fits the bytes. Byte
        // 307 lies in the first segment, so a record picked for damage needs at least one segment.
        if (int(i) == corruptSum) rec[304 + 3] ^= 1;
        // Taken anew for each record, because appending rec can move the buffer of out. The offset
        // is stored before the append, while out.size() is still the place where this record will
        // start.
        auto* e = reinterpret_cast<uint8_t*>(out.data() + 16 + 16 * i);
        Put32(e, uint32_t(out.size()));
        Put32(e + 8, sum);
        out += rec;
    }
    return out;
}

int Load(CQjMbn& m, const std::string& bytes) { return m.Load(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()); }

} // namespace

TEST(QjMbn, ReadsRecordsAndRefusesDamage)
{
    MbnRecord r{"boot.img", 1000, 0x1234, 1, 1, 0x4000, {{0, 2, 0xAAAA, 0xBBBB}}};
    CQjMbn m;
    ASSERT_EQ(Load(m, Container({r})), 0);
    ASSERT_EQ(m.Records().size(), 1u);
    EXPECT_EQ(m.Records()[0].name, "boot.img");
    EXPECT_EQ(m.Records()[0].loadAddr, 0x4000u);
    EXPECT_EQ(m.Records()[0].segs[0].crc, 0xAAAA);
    EXPECT_EQ(m.Records()[0].segs[0].feature, 0xBBBB);

    // 352 bytes in all: 16 of header, 16 of entry, 304 of fixed record and 16 for the one segment.
    const std::string good = Container({r});
    std::string hugeCount = good;
    Put32(reinterpret_cast<uint8_t*>(hugeCount.data() + 4), 0x7FFFFFFF);
    std::string hugeSegs = good;
    // The entry's sum is left as it was, yet the expected message is about the Vfile. The segment
    // count must therefore be checked before the sum is compared.
    Put32(reinterpret_cast<uint8_t*>(hugeSegs.data() + 32 + 292), 0xFFFFFFFF);
    std::string farOffset = good;
    // Adding the 304 fixed bytes in 32 bits would wrap to 0x30, which lies inside the file, so the
    // bounds check must not be done in that width.
    Put32(reinterpret_cast<uint8_t*>(farOffset.data() + 16), 0xFFFFFF00);
    struct Case {
        std::string bytes;
        const char* error;
    } cases[] = {
        {"QJB", "Qjmbn File Error: Read Header Failed"},
        {std::string("QJBX") + std::string(12, '\0'), "Qjmbn File Error: Read Header Failed"},
        {Container({r}, -1, 0), "Qjmbn File Error: FileInfo Checksum Compare Failed, ExpectSum:0x"},
        {hugeCount, "Qjmbn File Error: Read Entry["},
        {hugeSegs, "Qjmbn File Error: Read Vfile["},
        {farOffset, "Qjmbn File Error: Read FileInfo[0] Failed"},
        {good.substr(0, good.size() - 1), "Qjmbn File Error: Read Vfile["},
    };
    // One reader serves all the cases and starts with the record of the good load, so a refused
    // load has to drop what an earlier one left behind.
    for (const Case& c : cases) {
        EXPECT_EQ(Load(m, c.bytes), -1) << c.error;
        EXPECT_NE(m.Error().find(c.error), std::string::npos) << m.Error();
        EXPECT_TRUE(m.Records().empty());
    }
    EXPECT_NE(m.Load("/nonexistent/x.qjmbn"), 0);
    EXPECT_EQ(m.Error(), "Open File Failed:/nonexistent/x.qjmbn");
}

TEST(QjMbn, ManyEntriesSharingOneHugeRecordAreRefused)
{
    // Every entry names the same record with many segments: their segments
    // together would outnumber what the file holds.
    MbnRecord r{"a", 1, 0, 1, 0, 0, std::vector<tQjMbnSegment>(1000)};
    std::string one = Container({r});
    // The sum covers the record's bytes alone, so it remains right when the record is moved behind
    // a longer entry table.
    const uint32_t recAt = Get32(reinterpret_cast<const uint8_t*>(one.data() + 16));
    const uint32_t sum = Get32(reinterpret_cast<const uint8_t*>(one.data() + 24));
    std::string bytes = one.substr(0, 16);
    // 200 entries of 1000 segments claim 3,200,000 bytes of segments, while the file has 16 + 3200
    // + 16304 = 19520 bytes. Each entry on its own is valid, so only a running total can refuse
    // the file.
    const int n = 200;
    Put32(reinterpret_cast<uint8_t*>(bytes.data() + 4), n);
    std::string entries;
    std::string rec = one.substr(recAt);
    for (int i = 0; i < n; ++i) {
        std::string e(16, '\0');
        Put32(reinterpret_cast<uint8_t*>(e.data()), 16 + 16 * n);
        Put32(reinterpret_cast<uint8_t*>(e.data() + 8), sum);
        entries += e;
    }
    bytes += entries + rec;
    CQjMbn m;
    EXPECT_EQ(Load(m, bytes), -1);
    EXPECT_NE(m.Error().find("Read Vfile["), std::string::npos);
}

TEST(QjMbn, FileNames)
{
    EXPECT_EQ(QjMbnFileName("C:\\images\\boot.img"), "boot.img");
    EXPECT_EQ(QjMbnFileName("/data/images/boot.img"), "boot.img");
    // Without an extension the path comes back whole, folders included.
    EXPECT_EQ(QjMbnFileName("C:\\images\\boot"), "C:\\images\\boot");
    EXPECT_EQ(QjMbnFileName("boot.img"), "boot.img");
}

TEST(QjMbn, MatchingWithTheJobFiles)
{
    MmcTestRig rig;
    const std::string f = rig.File("boot.img", std::string(1000, 'z'));
    MbnRecord wrongPart{"boot.img", 1000, 0x11, 1, 2, 0x4000, {{0, 1, 1, 1}}};
    MbnRecord first{"boot.img", 1000, 0x22, 1, 1, 0x4000, {{0, 2, 0x1111, 0x2222}}};
    MbnRecord second{"boot.img", 1000, 0x33, 1, 1, 0x4000, {{5, 5, 5, 5}}};
    const std::string job = [&](const std::string& mbn) {
        return MmcTestRig::Job({{f, "0x4000", "BOOT1"}}, ",\"QJMBN\":\"" + mbn + "\"");
    }(rig.File("c.qjmbn", Container({first})));
    ASSERT_EQ(rig.detail.ParseJob(job.c_str()), 0);
    ASSERT_EQ(rig.detail.ScanFiles(), 0);
    const auto& rec = rig.detail.Records()[0];
    ASSERT_EQ(rec.segs.size(), 1u);
    EXPECT_EQ(rec.segs[0].crc, 0x1111);
    EXPECT_EQ(rec.checksum, 0x22u);
    EXPECT_TRUE(rig.Logged("All Files Checksum=0x00000022 -Byte"));
    {
        MmcTestRig r2;
        const std::string g = r2.File("boot.img", std::string(1000, 'z'));
        const std::string c = r2.File("c.qjmbn", Container({first, second}));
        ASSERT_EQ(r2.detail.ParseJob(MmcTestRig::Job({{g, "0x4000", "BOOT1"}}, ",\"QJMBN\":\"" + c + "\"").c_str()), 0);
        // The number of records is compared with the number of files, so this fails although the
        // first record would fit. The job's record must be left without segments.
        EXPECT_EQ(r2.detail.ScanFiles(), -1);
        EXPECT_TRUE(r2.Logged("LoadQJMBNFile Failed : File Number Selected:1, File Number In QJMBN:2"));
        EXPECT_TRUE(r2.detail.Records()[0].segs.empty());
    }
    // The first pair differs from the job in the file name, the second only in the partition: 2
    // against the 1 that BOOT1 stands for.
    for (const auto& [file, record] : {std::make_pair(std::string("other.img"), first), std::make_pair(std::string("boot.img"), wrongPart)}) {
        MmcTestRig r3;
        const std::string g = r3.File(file, std::string(1000, 'z'));
        const std::string c = r3.File("c.qjmbn", Container({record}));
        ASSERT_EQ(r3.detail.ParseJob(MmcTestRig::Job({{g, "0x4000", "BOOT1"}}, ",\"QJMBN\":\"" + c + "\"").c_str()), 0);
        EXPECT_EQ(r3.detail.ScanFiles(), -1);
        EXPECT_TRUE(r3.Logged("LoadQJMBNFile Failed : Can't Find FileInfo Match With The File Selected"));
    }
    {
        MmcTestRig r4;
        const std::string c = r4.File("c.qjmbn", Container({}));
        ASSERT_EQ(r4.detail.ParseJob(MmcTestRig::Job({}, ",\"QJMBN\":\"" + c + "\"").c_str()), 0);
        // Zero records against zero files counts as a match.
        EXPECT_EQ(r4.detail.ScanFiles(), 0);
    }
}

TEST(QjMbn, TwoRecordsFitTheFirstIsTaken)
{
    MmcTestRig rig;
    const std::string f = rig.File("a.bin", std::string(10, 'z'));
    const std::string g = rig.File("sub/a.bin", std::string(10, 'y'));
    MbnRecord r1{"a.bin", 10, 0x1, 1, 0, 0, {{0, 1, 0x1, 0}}};
    MbnRecord r2{"a.bin", 10, 0x2, 1, 0, 0, {{0, 1, 0x2, 0}}};
    const std::string c = rig.File("c.qjmbn", Container({r1, r2}));
    ASSERT_EQ(rig.detail.ParseJob(MmcTestRig::Job({{f, "0x0", "USER"}, {g, "0x0", "USER"}}, ",\"QJMBN\":\"" + c + "\"").c_str()), 0);
    ASSERT_EQ(rig.detail.ScanFiles(), 0);
    // A matched record is not used up: both files have the base name a.bin and 10 bytes, so each
    // takes r1 and r2 goes unused.
    EXPECT_EQ(rig.detail.Records()[0].checksum, 1u);
    EXPECT_EQ(rig.detail.Records()[1].checksum, 1u);
}
