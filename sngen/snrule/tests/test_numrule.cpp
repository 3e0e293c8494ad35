// The three rule plug-ins as a loader sees them: the exports, the sample
// rule's table, and AES and MD5 known answers under set keys.
#include "RuleLib.h"

#include "snrule/CSNRuleInfo.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(NumRuleDemo, CopiesUidAndSerialOrRefuses)
{
    RuleLib lib("NumRuleDemo");
    ASSERT_TRUE(lib.Ok());
    void* again = nullptr;
    ASSERT_EQ(lib.init(&again), 0);
    EXPECT_EQ(again, lib.handle);   // one generator for every caller
    ASSERT_EQ(lib.setCfg(lib.handle, "any"), 0);

    struct Case {
        std::vector<std::string> fields;
        int size;
        int result;
        std::string out;     // bytes written, zeros shown as '|'
        std::string error;
    } cases[] = {
        {{"ID:1A2B3C4D", "SN:0001"}, 32, 0, "1A2B3C4D|0001|", ""},
        {{"ID:1A2B3C4D", "SN:0001"}, 12, -1, "", "Please enlarge SNValueSize=14, LenNeed=12"},
        {{"SN:77"}, 32, 0, "77|", ""},
        {{"X:1", "ID:9"}, 2, 0, "9|", ""},
        {{"X:1"}, 16, -1, "", "UID or SN must be set at least one"},
        {{}, 16, -1, "", "UID or SN must be set at least one"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out + " / " + c.error);
        std::vector<uint8_t> out;
        EXPECT_EQ(lib.Value(c.fields, c.size, out), c.result);
        if (c.result == 0) {
            std::string got(out.begin(), out.begin() + c.out.size());
            for (char& ch : got) if (ch == 0) ch = '|';
            EXPECT_EQ(got, c.out);
        } else {
            EXPECT_EQ(lib.Error(), c.error);
        }
    }
}

TEST(NumRuleDemo, SerialBeforeUidIsNotFoundAfterIt)
{
    RuleLib lib("NumRuleDemo");
    ASSERT_TRUE(lib.Ok());
    // With the UID copied, the serial is looked for after the UID field only.
    std::vector<uint8_t> out;
    ASSERT_EQ(lib.Value({"SN:1", "ID:AB"}, 8, out), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data())), "AB");
    EXPECT_EQ(out[3], 0xEE);
}

TEST(NumRuleExports, NullHandleErrorTextAndItsBuffer)
{
    RuleLib lib("NumRuleDemo");
    ASSERT_TRUE(lib.Ok());
    char buf[64];
    uint8_t out[8];
    EXPECT_EQ(lib.setCfg(nullptr, "x"), -1);
    EXPECT_EQ(lib.value(nullptr, 0, 0, "ID:1\0", 0, out, 8), -1);
    EXPECT_EQ(lib.errMsg(nullptr, buf, 64), -1);
    EXPECT_EQ(lib.errMsg(lib.handle, buf, 64), 1);   // no error yet

    std::vector<uint8_t> v;
    ASSERT_EQ(lib.Value({"X:1"}, 4, v), -1);
    const std::string text = "UID or SN must be set at least one";   // 34 characters
    EXPECT_EQ(lib.errMsg(lib.handle, buf, 10), -1);
    EXPECT_EQ(lib.errMsg(lib.handle, buf, int(text.size())), -1);   // no room for the terminator
    ASSERT_EQ(lib.errMsg(lib.handle, buf, int(text.size()) + 1), 0);
    EXPECT_EQ(std::string(buf), text);

    // A successful value keeps the text; a successful configuration clears it.
    ASSERT_EQ(lib.Value({"SN:5"}, 4, v), 0);
    EXPECT_EQ(lib.Error(), text);
    ASSERT_EQ(lib.setCfg(lib.handle, ""), 0);
    EXPECT_EQ(lib.errMsg(lib.handle, buf, 64), 1);
    EXPECT_EQ(lib.freeRule(), 0);
}

TEST(NumRuleAes, KnownAnswersUnderTheBuiltInAndASetKey)
{
    RuleLib lib("NumRuleAes");
    ASSERT_TRUE(lib.Ok());
    ASSERT_EQ(lib.setCfg(lib.handle, ""), 0);
    struct Case { std::string uid; int size; std::string hex; } builtIn[] = {
        {"00FF", 16, "2f63963e83f885bd7c34de72212cb13d"},   // the single byte 0xFF
        {"ff", 16, "2f63963e83f885bd7c34de72212cb13d"},
        {"0000", 16, "70ac89db16e30ae11be069cd93bf80c9"},   // zero is the single byte 0
    };
    for (const Case& c : builtIn) {
        SCOPED_TRACE(c.uid);
        std::vector<uint8_t> out;
        ASSERT_EQ(lib.Value({"ID:" + c.uid}, c.size, out), 0);
        EXPECT_EQ(Hex(out, 16), c.hex);
    }

    support::TempDir dir("aes");
    const std::string ini = dir.File("rule.ini", "[Config]\r\nAesKey=000102030405060708090A0B0C0D0E0F\r\n");
    ASSERT_EQ(lib.setCfg(lib.handle, ini.c_str()), 0);
    std::vector<uint8_t> out;
    ASSERT_EQ(lib.Value({"ID:123456"}, 20, out), 0);
    EXPECT_EQ(Hex(out, 20), "0af9a492cc4b79ebee013757f339b5a1" "00000000");   // the rest zero-filled
    // 32 digits with a non-zero first digit: 16 bytes, a second block of padding only.
    ASSERT_EQ(lib.Value({"ID:8011223344556677" "8899AABBCCDDEEFF"}, 32, out), 0);
    EXPECT_EQ(Hex(out, 32), "c4b6cc20a1961062ee8104adb441b569954f64f2e4e86e9eee82d20216684899");
    // 31 digits make 16 bytes too; that result does not fit 31 bytes, and
    // the error names the value-size word.
    ASSERT_EQ(lib.Value({"ID:811223344556677" "8899AABBCCDDEEFF"}, 31, out, 7), -1);
    EXPECT_EQ(lib.Error(), "Please enlarge SNValueSize=7, LenNeed=32");
}

TEST(NumRuleAes, Refusals)
{
    RuleLib lib("NumRuleAes");
    ASSERT_TRUE(lib.Ok());
    support::TempDir dir("aes");
    struct Case { std::vector<std::string> fields; int size; std::string error; } cases[] = {
        {{"SN:1"}, 16, "UID or SN must be set at least one"},
        {{"ID:12345678"}, 7, "Please enlarge SNValueSize=9, LenNeed=7"},
        // Each of these would otherwise give every such chip the same value.
        {{"ID:12G4"}, 16, "UID is not a hexadecimal number: \"12G4\""},
        {{"ID:"}, 16, "UID is not a hexadecimal number: \"\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        std::vector<uint8_t> out;
        EXPECT_EQ(lib.Value(c.fields, c.size, out), -1);
        EXPECT_EQ(lib.Error(), c.error);
    }
    for (const char* key : {"0011", "000102030405060708090A0B0C0D0E0G"}) {
        const std::string ini = dir.File("bad.ini", std::string("[Config]\nAesKey=") + key + "\n");
        EXPECT_EQ(lib.setCfg(lib.handle, ini.c_str()), -1) << key;
        EXPECT_EQ(lib.Error(), "AesKey must be 32 hexadecimal digits");
    }
}

TEST(NumRuleMd5, KnownAnswersWithSetAndDefaultKeys)
{
    RuleLib lib("NumRuleMd5");
    ASSERT_TRUE(lib.Ok());
    std::vector<uint8_t> out;
    ASSERT_EQ(lib.Value({"ID:DEADBEEF"}, 16, out), -1);
    EXPECT_EQ(lib.Error(), "SNGenGetSNValue: Key1 or Key2 is not specified, Please assign first");

    support::TempDir dir("md5");
    ASSERT_EQ(lib.setCfg(lib.handle, dir.File("k.ini", "[Config]\nKey1=k1\nKey2=k2\n").c_str()), 0);
    ASSERT_EQ(lib.Value({"SN:x", "ID:DEADBEEF"}, 16, out), 0);
    EXPECT_EQ(Hex(out, 16), "f56819460cb939c34b9e8d561e5f4a7a");

    // A file without the keys: the built-in defaults.
    ASSERT_EQ(lib.setCfg(lib.handle, dir.File("none.ini", "[Other]\nKey1=z\n").c_str()), 0);
    ASSERT_EQ(lib.Value({"ID:A1B2C3D4"}, 16, out), 0);
    EXPECT_EQ(Hex(out, 16), "3da2f767c6e366b6c05984561dde4183");

    // A failed configuration keeps the last good keys.
    ASSERT_EQ(lib.setCfg(lib.handle, dir.File("e.ini", "[Config]\nKey1=\nKey2=q\n").c_str()), -1);
    ASSERT_EQ(lib.setCfg(lib.handle, dir.File("e2.ini", "[Config]\nKey1=q\nKey2=\n").c_str()), -1);
    ASSERT_EQ(lib.Value({"ID:A1B2C3D4"}, 16, out), 0);
    EXPECT_EQ(Hex(out, 16), "3da2f767c6e366b6c05984561dde4183");

    struct Case { std::vector<std::string> fields; int size; std::string error; } cases[] = {
        {{"ID:A1B2C3D4"}, 32, "SNGenGetSNValue: SNValueSize Must Be 16 Bytes"},
        {{"ID:A1B2C3D4E"}, 16, "Can't Find UID"},
        {{"SN:1"}, 16, "Can't Find UID"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lib.Value(c.fields, c.size, out), -1);
        EXPECT_EQ(lib.Error(), c.error);
    }
}

TEST(CSNRuleInfo, ReadsNoFurtherThanItsLimit)
{
    // A block without its closing empty field within the limit ends there.
    std::string big(SN_RULE_INFO_MAX, 'A');
    std::memcpy(big.data(), "ID:1", 4);
    CSNRuleInfo block(big.data());
    ASSERT_EQ(block.FieldCount(), 1u);
    EXPECT_EQ(block.Find("ID:").value.size(), size_t(SN_RULE_INFO_MAX - 3));
    EXPECT_EQ(CSNRuleInfo(nullptr).FieldCount(), 0u);
}
