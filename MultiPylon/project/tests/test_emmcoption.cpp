// eMMC options: payload round trip in both layouts, the device payload and
// its all-zero key question, zone sizes, partition names, the CID and
// command/response logs.
#include "common/platform/AppDir.h"
#include "common/CSerial.h"
#include "project/CeMMCOption.h"
#include "common/platform/MsgBoxHook.h"
#include "common/RemoteOutput.h"
#include "support/ProjTestSupport.h"
#include "common/ReturnCodes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace {
// Exercises CeMMCOption and the eMMC helper functions around it from the caller's side. Options
// are given known values, written to a CSerial and read back, or turned into the payload for the
// device, and the resulting bytes, codes and messages are compared. Fill supplies the populated
// option, and a test then changes the fields it is about. Success codes differ by direction:
// Serial and SerialToDevice return 0, while SerialIn returns 1. Message box hook, server mode and
// application folder are set outside the option object, so a test that changes them affects code
// beyond its own locals.
void Fill(CeMMCOption& o, uint32_t copySel)
{
    o.m_operation = 1;
    o.m_flags = CeMMCOption::FLAG_RPMB_KEY;
    o.m_copySel = copySel;
    for (int i = 0; i < 16; ++i) o.m_seed[i] = uint8_t(i * 31 + 1);
    // Bytes 1 to 32, so the key is not all zero and SerialToDevice does not stop to ask about it
    // unless a test clears it.
    for (int i = 0; i < 32; ++i) o.m_authKey[i] = uint8_t(i + 1);
    // Two bits are set so that a payload keeping only bit 0 can be told from one copying the whole
    // value.
    o.m_partitions[2].flags = 3;
    // Needs more than 32 bits, so a field narrowed on the way through a payload would show.
    o.m_partitions[2].first = 0x1122334455ull;
    o.m_extCSDImage[511] = 0x77;
    eMMCFileRecord r;
    r.SetWord12(0xFFFF);
    // The two records make the checksum overflow: 0xFFFF + 0xFFFF = 0x1FFFE, of which 16 bits keep
    // 0xFFFE.
    o.m_files = {r, r};
}

TEST(EmmcOption, KeyRoundTripsInBothLayouts)
{
    for (uint32_t sel : {0u, 1u}) {
        CeMMCOption a;
        Fill(a, sel);
        CSerial s;
        ASSERT_EQ(a.Serial(s), 0);
        // The stored key is scrambled, never the key itself.
        EXPECT_EQ(std::search(s.GetData(), s.GetData() + s.GetLength(), a.m_authKey, a.m_authKey + 32),
                  s.GetData() + s.GetLength());
        // Reading into a separate object means the matches below can only come from the payload,
        // not from values left over in the source.
        CeMMCOption b;
        ASSERT_EQ(b.SerialIn(s), 1);
        EXPECT_EQ(std::memcmp(b.m_authKey, a.m_authKey, 32), 0);
        EXPECT_EQ(b.m_verifyPresent, 0u);    // no tail
        EXPECT_EQ(b.m_totalVerify.VerifyEn, 0);
        // Each layout is checked by what it carries: the file checksum for copySel 0, the
        // partition table for copySel 1.
        if (sel == 0) {
            EXPECT_EQ(b.m_fileChecksum, 0xFFFE);   // 16-bit wrap-around
        } else {
            EXPECT_EQ(b.m_partitions[2].first, 0x1122334455ull);
        }
    }
}

// A reset option is a new option again, its verification records included:
// a later project must not inherit an earlier one's verification.
TEST(EmmcOption, ResetForgetsTheVerification)
{
    CeMMCOption a;
    Fill(a, 0);
    // Marks the verification records as present, so Serial writes them and SerialIn can find them
    // again.
    a.m_verifyPresent = 1;
    a.m_verify[1].partIndex = 1;
    a.m_verify[1].VerifyEn = 1;
    a.m_verify[1].checksum = 0xA1B2C3D4;
    a.m_totalVerify.VerifyEn = 1;
    CSerial s;
    ASSERT_EQ(a.Serial(s), 0);
    CeMMCOption b;
    ASSERT_EQ(b.SerialIn(s), 1);
    // Guards the test itself: if the records had not arrived in b, the checks after Reset would
    // pass without proving anything.
    ASSERT_EQ(b.m_verifyPresent, 1u);

    b.Reset();
    EXPECT_EQ(b.m_verifyPresent, 0u);
    EXPECT_EQ(b.m_verify[1].VerifyEn, 0);
    EXPECT_EQ(b.m_verify[1].checksum, 0u);
    EXPECT_EQ(b.m_totalVerify.VerifyEn, 0);
    // Comparing whole payloads also covers serialized fields that the single checks above do not
    // name.
    CSerial reset, fresh;
    ASSERT_EQ(b.Serial(reset), 0);
    ASSERT_EQ(CeMMCOption().Serial(fresh), 0);
    EXPECT_EQ(std::vector<uint8_t>(reset.GetData(), reset.GetData() + reset.GetLength()),
              std::vector<uint8_t>(fresh.GetData(), fresh.GetData() + fresh.GetLength()));
}

TEST(EmmcOption, UnsupportedCopySelAndShortPayload)
{
    LogCapture logs;
    CeMMCOption a;
    CSerial s;
    std::vector<uint8_t> head(272, 0);
    s.SerialInBuff(uint32_t(head.size()), head.data());
    // The third word after the 272 leading bytes is the copySel, here 5, which has no layout.
    s << uint32_t(1) << uint32_t(0) << uint32_t(5);
    EXPECT_EQ(a.SerialIn(s), 0);
    EXPECT_TRUE(logs.Has("eMMC CopySel=5 Not Support"));
    // The option counts as loaded although SerialIn returned 0, so m_loaded alone does not tell a
    // caller that the layout was understood.
    EXPECT_EQ(a.m_loaded, 1u);

    // A file count the payload cannot hold is refused before anything is reserved.
    CSerial big;
    big.SerialInBuff(uint32_t(head.size()), head.data());
    // The last word claims 0x7FFFFFFF files with no data behind it. The result is -1, distinct
    // from the 0 for an unsupported copySel.
    big << uint32_t(1) << uint32_t(0) << uint32_t(0) << uint32_t(7) << uint32_t(0x7FFFFFFF);
    EXPECT_EQ(a.SerialIn(big), -1);
}

TEST(EmmcOption, ZeroKeyIsAskedAboutInBothLayouts)
{
    struct Case {
        uint32_t copySel;
        uint32_t flags;
        int server;
        int answer;
        int code;
        int asked;
    };
    // Columns follow Case. With flag 8 and no server, Cancel gives -46 and OK gives 0, after one
    // question. Without the flag nothing is asked and the key passes. In server mode the payload
    // is refused with -46 and no question, even though the hook would answer OK.
    const Case cases[] = {
        {1, 8, 0, IDCANCEL, -46, 1}, {1, 8, 0, IDOK, 0, 1}, {0, 8, 0, IDCANCEL, -46, 1}, {0, 8, 0, IDOK, 0, 1},
        {1, 0, 0, IDCANCEL, 0, 0},   {0, 8, 1, IDOK, -46, 0}, {1, 8, 1, IDOK, -46, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.copySel << " " << c.flags << " " << c.server);
        int asked = 0;
        // The hook stands in for the dialog, counts its calls and holds asked and c by reference,
        // so it is valid only within this loop pass.
        SetMsgBoxHook([&](const std::string& text, const std::string&, unsigned) {
            ++asked;
            EXPECT_EQ(text, "The AuthKey in RPMB is all zero, are you sure to use this key?");
            return c.answer;
        });
        SetServerMode(c.server);
        CeMMCOption o;
        Fill(o, c.copySel);
        // Must come after Fill, which sets its own flags and a nonzero key.
        o.m_flags = c.flags;
        std::memset(o.m_authKey, 0, 32);
        CSerial out;
        EXPECT_EQ(o.SerialToDevice(out), c.code);
        EXPECT_EQ(asked, c.asked);
        if (c.code == 0) {
            EXPECT_GT(out.GetLength(), 12u + 211 + 32);
        }
    }
    // Both settings outlive the test. The hook still refers to locals of the last pass, so it has
    // to be removed here.
    SetServerMode(0);
    SetMsgBoxHook(nullptr);
}

TEST(EmmcOption, DevicePayloadLayout)
{
    CeMMCOption o;
    Fill(o, 1);
    CSerial out;
    ASSERT_EQ(o.SerialToDevice(out), 0);
    // 12 leading bytes, 8 partitions of 20, a 211-byte block, the 512-byte ExtCSD image and the
    // 32-byte key: 927 in total.
    ASSERT_EQ(out.GetLength(), 12u + 8 * 20 + 211 + 512 + 32);
    const uint8_t* p = out.GetData();
    // Partition 2 starts at 12 + 2 * 20 = 52. Its flags were 3 and arrive as 1.
    EXPECT_EQ(p[12 + 2 * 20], 1);     // only bit 0 of the partition flags
    EXPECT_EQ(p[12 + 160 + 211 + 511], 0x77);
    EXPECT_EQ(std::memcmp(p + out.GetLength() - 32, o.m_authKey, 32), 0);   // the key in clear

    o.m_operation = 2;
    EXPECT_EQ(o.SerialToDevice(out), rcode::project::kNotSupported);
    // Restored so that the unsupported copySel is the only reason for the second refusal.
    o.m_operation = 1;
    o.m_copySel = 2;
    EXPECT_EQ(o.SerialToDevice(out), rcode::project::kNotSupported);
}

TEST(EmmcOption, ZoneSizesAndPartitionNames)
{
    eMMCExtCSDConfig cfg;
    CString reason;
    // The size is in KBytes and the register counts units of 128: 16384 / 128 = 128. One unit
    // more, 16512, exceeds the limit.
    EXPECT_EQ(SetRPMBZoneSize(cfg, 16384, reason), 1);
    EXPECT_EQ(cfg.bytes[eMMCExtCSDConfig::RPMB_SIZE_MULT], 128);
    EXPECT_EQ(SetRPMBZoneSize(cfg, 16512, reason), 0);
    EXPECT_EQ(reason, "Sorry, the maximum size of RPMB zone is 16MBytes");
    EXPECT_EQ(SetBootZoneSize(cfg, 100, reason), 0);
    EXPECT_EQ(reason, "Sorry, the boot zone size must be multiple of 128KBytes");
    // A multiple of 128, but the multiplier 256 does not fit the one-byte register.
    EXPECT_EQ(SetBootZoneSize(cfg, 256 * 128, reason), 0);
    EXPECT_EQ(SetGPPZoneSize(cfg, 1, 64), 0);   // group sizes still 0: refused, not divided
    cfg.bytes[eMMCExtCSDConfig::HC_ERASE_GRP_SIZE] = 2;
    cfg.bytes[eMMCExtCSDConfig::HC_WP_GRP_SIZE] = 3;
    // This size is in MBytes. An erase group of 2 x 512 KBytes times 3 gives 3 MBytes per unit, so
    // 999 / 3 = 333. Each partition has three bytes, hence offset 3 for index 1.
    EXPECT_EQ(SetGPPZoneSize(cfg, 1, 999), 1);
    EXPECT_EQ(cfg.GetMulti(eMMCExtCSDConfig::GP_SIZE_MULT + 3, 3), 333u);
    // Sizes the groups do not divide are refused, not truncated.
    EXPECT_EQ(SetGPPZoneSize(cfg, 1, 1000), 0);
    EXPECT_EQ(cfg.GetMulti(eMMCExtCSDConfig::GP_SIZE_MULT + 3, 3), 333u);

    uint8_t index = 0xEE;
    EXPECT_EQ(eMMCPartitionNameToIndex("gpp3", index), 0);
    EXPECT_EQ(index, 6);
    EXPECT_EQ(eMMCPartitionNameToIndex("Enhanced", index), 0);
    EXPECT_EQ(index, 9);
    EXPECT_EQ(eMMCPartitionNameToIndex("ExtCSD", index), -1);
    CString name;
    // The two lookups are not exact inverses: "Enhanced" gives 9, but 9 gives "USER". An unknown
    // index returns 1 and still fills in a name.
    EXPECT_EQ(eMMCPartitionIndexToName(9, name), 0);
    EXPECT_EQ(name, "USER");
    EXPECT_EQ(eMMCPartitionIndexToName(4096, name), 1);
    EXPECT_EQ(name, "Undefined");
}

TEST(EmmcOption, CidAndResponseLogs)
{
    TempDir app;
    SetAppDir(app.str());
    CeMMCOption o;
    EXPECT_EQ(o.OpenCIDLog("proj"), 0);   // no eMMC settings file: nothing opened
    EXPECT_TRUE(o.GetCIDLogPath().IsEmpty());

    std::filesystem::create_directories(app / "data");
    WriteFile(app / "data/eMMCCfg.ini", "[Config]\nLogDir=\nMSBFirst=0\nPSNOnly=1\n");
    ASSERT_EQ(o.OpenCIDLog("proj"), 0);
    // Find returning 0 means the path begins with this prefix; an empty LogDir leads to the log
    // folder under the application folder.
    EXPECT_EQ(o.GetCIDLogPath().Find(CString(app / "log/proj-CID-")), 0);
    uint8_t cid[16];
    for (int i = 0; i < 16; ++i) cid[i] = uint8_t(0x10 + i);
    o.LogCID(cid, 16);
    // A 16-byte head, then records of 17 bytes: a 16-byte CID and a status, where 1 is logged as
    // OK and 0 as NG.
    std::vector<uint8_t> resp(16 + 2 * 17, 0);
    resp[0] = 2;
    std::memcpy(resp.data() + 16, cid, 16);
    resp[16 + 16] = 1;
    o.LogCmdResp(resp.data(), uint32_t(resp.size()));
    o.LogCmdResp(resp.data(), 20);   // fewer bytes than one record: nothing
    const CString cidPath = o.GetCIDLogPath(), respPath = o.GetRespLogPath();
    o.CloseCIDLog();

    std::vector<uint8_t> c = ReadAll(cidPath.str());
    // The CID holds 0x10 to 0x1F, so the serial number is bytes 10 to 13, printed last byte first
    // with MSBFirst=0.
    EXPECT_EQ(std::string(c.begin(), c.end()), "PSN[00000001]:\t1D 1C 1B 1A \r\n");
    std::vector<uint8_t> r = ReadAll(respPath.str());
    EXPECT_EQ(std::string(r.begin(), r.end()),
              "PSN[00000001]:\t1D 1C 1B 1A \t RespStatus: OK\r\nPSN[00000002]:\t00 00 00 00 \t RespStatus: NG\r\n");

    WriteFile(app / "data/eMMCCfg.ini", "[Config]\nLogDir=./cid\nPSNOnly=0\nDelimiterSpace=0\n");
    ASSERT_EQ(o.OpenCIDLog("p"), 0);
    o.LogCID(cid, 4);
    const CString second = o.GetCIDLogPath();
    o.CloseCIDLog();
    EXPECT_EQ(second.Find(CString(app / "./cid/p-CID-")), 0);
    c = ReadAll(second.str());
    // The line number starts at 1 again after reopening, and DelimiterSpace=0 joins the bytes.
    EXPECT_EQ(std::string(c.begin(), c.end()), "CID[00000001]:\t10111213\r\n");
}

TEST(EmmcOption, FilesImportsInformation)
{
    LogCapture logs;
    CLogMsg log;
    PrintFilesImportsInfo("", &log);
    EXPECT_TRUE(logs.Has("No Files Imports Information Find, Ignore it"));
    // Cleared so that the count below covers only the second call, where an "OTHER" source logs
    // nothing despite its list entry.
    logs.Clear();
    PrintFilesImportsInfo("{\"InforSource\":\"OTHER\",\"FilesImports\":[{\"Index\":1,\"Path\":\"a\"}]}", &log);
    EXPECT_EQ(logs.Count(), 0u);
}
} // namespace
