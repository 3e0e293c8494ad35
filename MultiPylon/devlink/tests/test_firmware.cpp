// Firmware download and update against a simulated programmer: the blocks on
// the wire, the progress, the header checks and the release after success.
#include "support/DevMngTestUtil.h"
#include "devlink/CFirmwareUpdate.h"
#include "devlink/FirmwareDownload.h"
#include "devlink/FirmwareHeader.h"
#include "common/platform/MsgBoxHook.h"

#include <fstream>

namespace {

// Builds the smallest header that ParseFirmwareHeader accepts, 32 bytes. The model field starts at
// byte 18 and takes the remaining 14, so a longer model is cut there and has no closing zero.
// Bytes not set here stay zero.
std::vector<uint8_t> Header(const char* magic, const char* model, int year, int month, int day)
{
    std::vector<uint8_t> h(32, 0);
    std::memcpy(h.data(), magic, 4);
    h[8] = 7;  // version 2.07
    h[9] = 2;
    h[12] = uint8_t(day);
    h[13] = uint8_t(month);
    // The year is stored as an offset from 1900 to fit one byte: 2025 becomes 125.
    h[14] = uint8_t(year - 1900);
    std::memcpy(h.data() + 18, model, std::min<size_t>(std::strlen(model), 14));
    return h;
}

// Returns the full path. The stream is a temporary that closes at the end of its statement, so the
// bytes are on disk before a caller opens the file.
std::string WriteFile(const support::TempDir& dir, const std::string& name, const std::vector<uint8_t>& bytes)
{
    const std::string path = dir / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

class FirmwareDownloadTest : public SimSiteTest {
protected:
    // The command codes the simulated site recorded, in the order they arrived, so a test can
    // compare a whole exchange at once.
    std::vector<uint32_t> Codes()
    {
        std::vector<uint32_t> out;
        for (const auto& c : Sim().Commands()) out.push_back(c.cmd);
        return out;
    }
    support::TempDir dir{"firmware"};
};

} // namespace

TEST_F(FirmwareDownloadTest, BlocksAndProgressFollowTheFileLength)
{
    struct Case {
        size_t size;
        std::vector<uint32_t> commands;
        std::vector<std::pair<uint32_t, uint32_t>> progress;
    };
    // Code 19 opens the download, 20 carries one block and 21 ends it. An empty file still sends
    // 19 and 21 but reports no progress. One byte over 32768 costs a second block, and each
    // progress pair is bytes sent so far, then the total.
    const Case cases[] = {
        {0, {19, 21}, {}},
        {32768, {19, 20, 21}, {{32768, 32768}}},
        {32769, {19, 20, 20, 21}, {{32768, 32769}, {32769, 32769}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // Each pass ends with a disconnect, so later passes must connect again.
        if (!link.IsConnected()) {
            ASSERT_EQ(link.Connect(&site), 1);
        }
        // Cleared after connecting, so that only what the download itself causes is compared.
        Sim().ClearRecords();
        panel.progress.clear();
        std::vector<uint8_t> bytes(c.size);
        // Neighbouring bytes differ, so a lost or shifted byte shows up in the comparison; the
        // value wraps at 256, as in 37 * 7 = 259, stored as 3.
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7);
        const std::string path = WriteFile(dir, "fw.fwm", bytes);
        EXPECT_EQ(DownloadFirmware(&link, CString(path)), 0);
        EXPECT_EQ(Codes(), c.commands);
        EXPECT_EQ(panel.progress, c.progress);
        EXPECT_EQ(Sim().FirmwareName(), "fw.fwm");
        EXPECT_EQ(Sim().FirmwareBytes(), bytes);
        for (const auto& b : Sim().FirmwareBlocks()) EXPECT_LE(b.size(), kFirmwareBlockSize);
        link.Disconnect();
    }
}

TEST_F(FirmwareDownloadTest, NameIsThePartAfterTheLastSeparator)
{
    EXPECT_EQ(FirmwareFileName("C:\\fw\\new.fwm"), "new.fwm");
    // Both kinds of slash count as separators, even mixed in one path, and the last of either kind
    // wins.
    EXPECT_EQ(FirmwareFileName("/tmp/a\\b/c.bin"), "c.bin");
    EXPECT_EQ(FirmwareFileName("plain.fwm"), "plain.fwm");
}

TEST_F(FirmwareDownloadTest, AFailingBlockEndsTheDownloadWithItsStatus)
{
    // Blocks count from 1, so the second of three is answered with status 9. The third block and
    // the closing 21 are then never sent, and progress is reported only for the block that was
    // accepted.
    Sim().FailFirmwareBlock(2, 9);
    const std::string path = WriteFile(dir, "fw.bin", std::vector<uint8_t>(3 * 32768, 0x5A));
    EXPECT_EQ(DownloadFirmware(&link, CString(path)), 9);
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{19, 20, 20}));
    EXPECT_EQ(panel.progress.size(), 1u);
    EXPECT_EQ(Sim().FirmwareVersion(), "V0.80");  // no restart without 21
}

TEST_F(FirmwareDownloadTest, NoLinkOrNoFileSendsNothing)
{
    // Both refusals return -38, so the log text is what tells a missing file from a closed link.
    EXPECT_EQ(DownloadFirmware(&link, CString(dir / "missing.fwm")), -38);
    EXPECT_TRUE(logs.Has("File " + (dir / "missing.fwm") + " no exist"));
    link.Disconnect();
    EXPECT_EQ(DownloadFirmware(&link, CString(WriteFile(dir, "x.fwm", {1, 2}))), -38);
    EXPECT_TRUE(logs.Has("Down load firmware failed, connect it first"));
    EXPECT_TRUE(Codes().empty());
}

TEST_F(FirmwareDownloadTest, AfterTheEndTheSiteRestartsWithTheFilesVersionAndDate)
{
    auto bytes = Header("ZIDE", "ZT4700", 2025, 3, 9);
    // Resizing keeps the 32 header bytes and appends filler; version and date below come from
    // bytes 8, 9 and 12 to 14.
    bytes.resize(1000, 0xEE);
    EXPECT_EQ(DownloadFirmware(&link, CString(WriteFile(dir, "fw.fwm", bytes))), 0);
    EXPECT_EQ(Sim().FirmwareVersion(), "V2.07");
    EXPECT_EQ(Sim().FirmwareDate(), "20250309");
}

TEST(FirmwareHeader, ReadsOnlyWhatIsThere)
{
    FirmwareHeader h;
    auto zide = Header("ZIDE", "ZT4100", 2024, 12, 1);
    // The first four bytes decide the kind. The date is rebuilt as year, month, day with zeros
    // filled in: 124, 12 and 1 give 20241201.
    ASSERT_EQ(ParseFirmwareHeader(zide.data(), zide.size(), h), 0);
    EXPECT_EQ(h.kind, FIRMWARE_KIND_PROGRAMMER);
    EXPECT_EQ(h.model, "ZT4100");
    EXPECT_EQ(h.date, "20241201");

    auto qjmp = Header("QJMP", "", 2024, 1, 1);
    ASSERT_EQ(ParseFirmwareHeader(qjmp.data(), qjmp.size(), h), 0);
    EXPECT_EQ(h.kind, FIRMWARE_KIND_MP);

    // A model without its zero ends at its 14 bytes.
    auto full = Header("ZIDE", "ABCDEFGHIJKLMNOP", 2024, 1, 1);
    // The 14 letters run to the very end of the buffer, so the parser must stop by field length;
    // searching for a zero would read past it.
    ASSERT_EQ(ParseFirmwareHeader(full.data(), full.size(), h), 0);
    EXPECT_EQ(h.model, "ABCDEFGHIJKLMN");

    FirmwareHeader none;
    // One byte short of a full header is refused.
    EXPECT_EQ(ParseFirmwareHeader(zide.data(), 31, none), -1);
    EXPECT_EQ(none.model, "unknown");
    auto other = Header("ELF\x7f", "ZT4100", 2024, 1, 1);
    EXPECT_EQ(ParseFirmwareHeader(other.data(), other.size(), none), -1);
    EXPECT_EQ(none.kind, FIRMWARE_KIND_NONE);
}

// ---------------------------------------------------------------- update

class FirmwareUpdateTest : public DevMngTest {
protected:
    void SetUp() override
    {
        DevMngTest::SetUp();
        // Message boxes are answered Yes unless a test sets another answer.
        boxes.answer = IDYES;
    }
    support::TempDir dir{"firmware"};
};

TEST_F(FirmwareUpdateTest, StartIsRefusedWithoutSitesPathOrKnownFormat)
{
    CFirmwareUpdate update;
    // The checks run in order: site count, path, then file content. An empty result means the
    // update may start, and the header read here decides the kind.
    EXPECT_EQ(update.CheckStart(0, "x"), "Please connect the sites first");
    EXPECT_EQ(update.CheckStart(1, ""), "Please select the firmware first");
    EXPECT_EQ(update.CheckStart(1, CString(WriteFile(dir, "short.fwm", std::vector<uint8_t>(20, 'Z')))),
              "The firmware format is not support!");
    EXPECT_EQ(update.CheckStart(1, CString(dir / "none.fwm")), "The firmware format is not support!");
    EXPECT_EQ(update.CheckStart(1, CString(WriteFile(dir, "ok.bin", Header("QJMP", "", 2020, 1, 1)))), "");
    EXPECT_EQ(update.Kind(), FIRMWARE_KIND_MP);
}

TEST_F(FirmwareUpdateTest, ModelAndDateDecideWhichSitesStart)
{
    CFirmwareUpdate update;
    // An MP firmware goes to every site without checks.
    ASSERT_EQ(update.CheckStart(2, CString(WriteFile(dir, "mp.bin", Header("QJMP", "xx", 1990, 1, 1)))), "");
    // Model and date would both fail here, yet no question is asked.
    EXPECT_TRUE(update.ShouldStart("S1", "ZT4100", "20991231"));
    EXPECT_EQ(boxes.Count(), 0u);

    ASSERT_EQ(update.CheckStart(2, CString(WriteFile(dir, "g.fwm", Header("ZIDE", "ZT4700", 2024, 5, 6)))), "");
    // A wrong model is refused with a log line only, without a box. An equal date, as for S2, does
    // not count as older.
    EXPECT_FALSE(update.ShouldStart("S1", "ZT4100", "20240101"));
    EXPECT_TRUE(logs.Has("The firmware selected is suit for ZT4700, can't used on S1"));
    EXPECT_TRUE(update.ShouldStart("S2", "ZT4700", "20240506"));
    EXPECT_EQ(boxes.Count(), 0u);

    // Older than the site's: asked, and only Yes goes on.
    boxes.answer = IDNO;
    EXPECT_FALSE(update.ShouldStart("S3", "ZT4700", "20250101"));
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Texts()[0], "The firmware is older than the one on the S3, do you want to continue?");
    boxes.answer = IDYES;
    EXPECT_TRUE(update.ShouldStart("S3", "ZT4700", "20250101"));
}

TEST_F(FirmwareUpdateTest, SuccessReleasesTheSiteAfterThePanelLeftIt)
{
    ASSERT_TRUE(ScanAll());
    SiteRef ref = Find(DEVLIST_SCANNED, sim.Site(0).SerialNumber());
    ConnectByHand(ref);
    RecordingPanel panel;
    ref->pDlg = &panel;
    auto bytes = Header("ZIDE", "ZT4700", 2026, 1, 2);
    bytes.resize(40000, 0x3C);
    const std::string path = WriteFile(dir, "fw.fwm", bytes);

    SITEINFO* site = ref.get();
    // RunUpdate clears the caller's pointer on success, while ref still allows the site to be
    // inspected. The 40000 bytes travel as blocks of 32768 and 7232.
    EXPECT_EQ(CFirmwareUpdate::RunUpdate(mng.get(), site, CString(path)), 0);
    EXPECT_EQ(site, nullptr);
    // The panel is a local of this test, so the site must not keep pointing to it.
    EXPECT_EQ(ref->pDlg, nullptr);
    EXPECT_EQ(mng->SiteCountOf(DEVLIST_CONNECTED), 0u);
    EXPECT_EQ(sim.Site(0).FirmwareBytes(), bytes);
    EXPECT_EQ(panel.progress.back(), (std::pair<uint32_t, uint32_t>{40000, 40000}));

    SITEINFO* gone = nullptr;
    // A null site gives 1 instead of a download status.
    EXPECT_EQ(CFirmwareUpdate::RunUpdate(mng.get(), gone, CString(path)), 1);
}

TEST_F(FirmwareUpdateTest, FailureLeavesTheSiteConnected)
{
    ASSERT_TRUE(ScanAll());
    SiteRef ref = Find(DEVLIST_SCANNED, sim.Site(1).SerialNumber());
    ConnectByHand(ref);
    sim.Site(1).FailFirmwareBlock(1, 4);
    SITEINFO* site = ref.get();
    // The 100 bytes fit in one block, so failing block 1 fails the whole download. Its status 4 is
    // passed through, and the caller's pointer, the list entry and the link all stay as they were.
    EXPECT_EQ(CFirmwareUpdate::RunUpdate(mng.get(), site, CString(WriteFile(dir, "f.fwm", std::vector<uint8_t>(100, 1)))), 4);
    EXPECT_EQ(site, ref.get());
    EXPECT_EQ(mng->SiteCountOf(DEVLIST_CONNECTED), 1u);
    EXPECT_EQ(ref->Link()->IsConnected(), 1);
}
