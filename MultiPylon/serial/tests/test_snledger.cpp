// The ledger of the numbers on chips of one program folder: what counts as
// one number, what two programs on one folder see of each other, and what a
// damaged, cut or foreign file does.
#include "serial/CSNDigestSet.h"
#include "serial/CSNLedger.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>
#include <vector>

namespace {

// A record of the groups given as (address, bytes).
std::vector<uint8_t> Record(const std::vector<std::pair<uint64_t, std::string>>& groups)
{
    std::vector<uint8_t> out;
    auto put = [&out](uint64_t v, int n) {
        for (int i = 0; i < n; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    put(groups.size(), 4);
    for (const auto& [address, bytes] : groups) {
        put(address, 8);
        put(bytes.size(), 4);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

uint64_t Digest(const std::vector<uint8_t>& record)
{
    return CSNLedger::NumberDigest(record.data(), uint32_t(record.size()));
}

class SNLedger : public ::testing::Test {
protected:
    // Notes and commits as a host does before its numbers go out.
    static int Give(CSNLedger& ledger, std::initializer_list<uint64_t> digests)
    {
        for (uint64_t d : digests) ledger.NoteGiven(d);
        std::vector<uint64_t> taken;
        const int err = ledger.Commit(taken);
        EXPECT_TRUE(taken.empty());
        return err;
    }

    support::TempDir dir{"snledger"};
    const std::string path = dir / "tmp/SNLedger.bin";
};

// A number counts by the data of its groups, wherever it is written; a
// record without data is no number, and one that cannot be walked counts
// by all its bytes.
TEST_F(SNLedger, ANumberIsItsDataWhereverItIsWritten)
{
    const uint64_t one = Digest(Record({{0x100, "00000001"}}));
    EXPECT_NE(one, 0u);
    EXPECT_EQ(Digest(Record({{0x200, "00000001"}})), one);
    EXPECT_NE(Digest(Record({{0x100, "00000002"}})), one);
    // The groups' bounds are part of the number.
    EXPECT_NE(Digest(Record({{0x100, "0000"}, {0x104, "0001"}})), one);
    EXPECT_NE(Digest(Record({{0x100, "000"}, {0x104, "00001"}})), Digest(Record({{0x100, "0000"}, {0x104, "0001"}})));
    EXPECT_EQ(Digest(Record({})), 0u);
    EXPECT_EQ(Digest(Record({{0x100, ""}})), 0u);
    std::vector<uint8_t> cut = Record({{0x100, "00000001"}});
    cut.pop_back();
    EXPECT_NE(Digest(cut), 0u);
    EXPECT_NE(Digest(cut), one);
}

// The table of digests against a plain set, through growth and many
// removals, the two digests it keeps beside its slots included.
TEST(SNDigestSet, HoldsWhatAPlainSetHolds)
{
    CSNDigestSet table;
    std::set<uint64_t> plain;
    std::mt19937_64 rng(95);
    for (int i = 0; i < 200000; ++i) {
        const uint64_t d = i % 7 == 0 ? rng() % 4 : rng() % 5000;
        if (rng() % 3 == 0) {
            EXPECT_EQ(table.Erase(d), plain.erase(d) == 1) << d;
        } else {
            EXPECT_EQ(table.Insert(d), plain.insert(d).second) << d;
        }
        if (i % 997 == 0) {
            ASSERT_EQ(table.Size(), plain.size());
        }
    }
    for (uint64_t d = 0; d < 5000; ++d) EXPECT_EQ(table.Contains(d), plain.count(d) == 1) << d;
    table.Clear();
    EXPECT_EQ(table.Size(), 0u);
    EXPECT_FALSE(table.Contains(0));
    EXPECT_FALSE(table.Contains(1));
}

// What one program noted and committed, another program of the folder
// reads; a number given back may be given again; nothing is written before
// the first commit.
TEST_F(SNLedger, TwoProgramsOfOneFolderSeeTheNumbersTheOtherGaveAndGaveBack)
{
    CSNLedger a(path), b(path);
    ASSERT_EQ(a.Open(), 0);
    ASSERT_EQ(b.Open(), 0);
    a.NoteGiven(1);
    EXPECT_TRUE(a.IsGiven(1));
    EXPECT_FALSE(std::filesystem::exists(path));
    std::vector<uint64_t> taken;
    ASSERT_EQ(a.Commit(taken), 0);
    ASSERT_EQ(Give(a, {2, 3}), 0);
    EXPECT_FALSE(b.IsGiven(2));
    ASSERT_EQ(b.CatchUp(), 0);
    for (uint64_t d : {1, 2, 3}) EXPECT_TRUE(b.IsGiven(d)) << d;

    // Its chip failed: given back, then given again by the other.
    a.NoteBack(2);
    EXPECT_FALSE(a.IsGiven(2));
    ASSERT_EQ(a.Commit(taken), 0);
    ASSERT_EQ(b.CatchUp(), 0);
    EXPECT_FALSE(b.IsGiven(2));
    ASSERT_EQ(Give(b, {2}), 0);

    // A third program reads the whole history in order.
    CSNLedger c(path);
    ASSERT_EQ(c.Open(), 0);
    EXPECT_EQ(c.GivenCount(), 3u);
    for (uint64_t d : {1, 2, 3}) EXPECT_TRUE(c.IsGiven(d)) << d;
    EXPECT_FALSE(c.IsGiven(4));
}

// Two programs took one number at once: the first commit has it; the
// second is told, writes it not, and never gives the first's back.
TEST_F(SNLedger, ANumberTwoProgramsTookAtOnceGoesToTheFirstOnly)
{
    CSNLedger a(path), b(path);
    ASSERT_EQ(a.Open(), 0);
    ASSERT_EQ(b.Open(), 0);
    a.NoteGiven(7);
    b.NoteGiven(7);
    b.NoteGiven(8);
    std::vector<uint64_t> taken;
    ASSERT_EQ(a.Commit(taken), 0);
    EXPECT_TRUE(taken.empty());
    // b's job fails and gives its numbers back before its commit.
    b.NoteBack(7);
    ASSERT_EQ(b.Commit(taken), 0);
    EXPECT_EQ(taken, std::vector<uint64_t>{7});
    EXPECT_TRUE(b.IsGiven(7));
    EXPECT_TRUE(b.IsGiven(8));
    CSNLedger c(path);
    ASSERT_EQ(c.Open(), 0);
    EXPECT_TRUE(c.IsGiven(7));
    EXPECT_EQ(c.GivenCount(), 2u);
}

// A record cut short at the end (a writer that failed) is left out and cut
// off by the next writer; a record whose check sum fails is skipped alone;
// a file that is no ledger is refused and left as it is; a ledger removed
// is what every program goes by from its next look.
TEST_F(SNLedger, CutDamagedForeignAndRemovedFiles)
{
    {
        CSNLedger a(path);
        ASSERT_EQ(Give(a, {1, 2, 3}), 0);
    }
    const std::string whole = support::ReadFile(path);
    ASSERT_EQ(whole.size(), 16u + 3 * 16u);

    std::string cut = whole;
    cut.resize(cut.size() - 5);
    support::WriteFile(path, cut);
    {
        CSNLedger b(path);
        ASSERT_EQ(b.Open(), 0);
        EXPECT_TRUE(b.IsGiven(2));
        EXPECT_FALSE(b.IsGiven(3));
        ASSERT_EQ(Give(b, {4}), 0);
        EXPECT_EQ(support::ReadFile(path).size(), 16u + 3 * 16u);
    }
    {
        CSNLedger c(path);
        ASSERT_EQ(c.Open(), 0);
        for (uint64_t d : {1, 2, 4}) EXPECT_TRUE(c.IsGiven(d)) << d;
    }

    std::string damaged = support::ReadFile(path);
    damaged[16 + 16 + 3] ^= 0x40;   // a byte of the second record's digest
    support::WriteFile(path, damaged);
    {
        CSNLedger d(path);
        ASSERT_EQ(d.Open(), 0);
        EXPECT_EQ(d.DamagedRecords(), 1u);
        EXPECT_TRUE(d.IsGiven(1));
        EXPECT_FALSE(d.IsGiven(2));
        EXPECT_TRUE(d.IsGiven(4));
    }

    const std::string foreign = dir / "foreign.bin";
    support::WriteFile(foreign, std::string(40, 'x'));
    {
        CSNLedger e(foreign);
        EXPECT_EQ(e.Open(), EILSEQ);
        std::vector<uint64_t> taken;
        e.NoteGiven(9);
        EXPECT_EQ(e.Commit(taken), EILSEQ);
    }
    EXPECT_EQ(support::ReadFile(foreign), std::string(40, 'x'));

    CSNLedger f(path);
    ASSERT_EQ(f.Open(), 0);
    EXPECT_TRUE(f.IsGiven(1));
    std::filesystem::remove(path);
    ASSERT_EQ(f.CatchUp(), 0);
    EXPECT_FALSE(f.IsGiven(1));
    ASSERT_EQ(Give(f, {1}), 0);
    EXPECT_EQ(support::ReadFile(path).size(), 16u + 16u);
}

} // namespace
