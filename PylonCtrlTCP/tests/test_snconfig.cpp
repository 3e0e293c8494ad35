// The serial-number configuration file and the SetSN payload packed from it.
#include "PylonCtrlTCP/CSNConfig.h"
#include "PylonTestUtil.h"

#include <gtest/gtest.h>

namespace {

// Addr, Size and Value are hex text without a prefix, in either case. SNGroup is 2, so the third
// entry of the second chip, which has none of the needed members, must be passed over.
const char* const kTwoChips = R"({"AdapterCnt":2,"SNGroup":2,"SNInfo":[
  {"SKTIdx":1,"SN":[{"Addr":"100000000","Size":"2","Value":"0a0B"},{"Addr":"10","Size":"1","Value":"ff"}]},
  {"SKTIdx":3,"SN":[{"Addr":"0","Size":"0","Value":""},{"Addr":"FFFFFFFFFFFFFFFF","Size":"3","Value":"010203"},{"x":1}]}]})";

} // namespace

TEST(SNConfig, PacksTheGoldenPayload)
{
    RecordingLogger log;
    CSNConfig cfg(log);
    ASSERT_EQ(cfg.ParseText(kTwoChips, strlen(kTwoChips)), 0) << log.text;
    // The length adds up as 1 for the chip count, 2 * 9 for the chip heads, and 14 + 13 + 12 + 15
    // for the groups (12 each plus their data): 73 bytes.
    const std::vector<uint8_t> golden = {
        2,                                              // chip count
        0, 1, 0, 0, 0, 2, 0, 0, 0,                      // SKTIdx 1 -> socket 0, chip 1, two groups
        0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0x0A, 0x0B, // address 2^32, size 2
        0x10, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0xFF,    //
        2, 2, 0, 0, 0, 2, 0, 0, 0,                      // SKTIdx 3 -> socket 2, chip 2
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,             // an empty group
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0, 1, 2, 3,
    };
    EXPECT_EQ(cfg.BuildPayload(), golden);
    EXPECT_EQ(cfg.PayloadLength(), golden.size());
    // The total is logged in upper-case hex without padding, here 0x49. The log is compared after
    // all three calls, so parsing and PayloadLength must add nothing to it.
    EXPECT_EQ(log.text, "[L0]SN数据总长度:0x" + [&] {
        char b[16];
        snprintf(b, sizeof b, "%zX", golden.size());
        return std::string(b);
    }() + "\r\n");
}

TEST(SNConfig, CountsAndGroupsAsTheFileGivesThem)
{
    // SNGroup 0: chips without groups, SN need only be an array. AdapterCnt
    // below the chip count sends the first ones, all of which must be valid.
    const std::string noGroups = R"({"AdapterCnt":1,"SNGroup":0,"SNInfo":[{"SKTIdx":2,"SN":[]},{"SKTIdx":4,"SN":[1]}]})";
    RecordingLogger log;
    CSNConfig cfg(log);
    ASSERT_EQ(cfg.ParseText(noGroups.data(), noGroups.size()), 0);
    // One chip: socket 2 - 1 = 1, chip number 1, and a group count of 0 with nothing after it, 10
    // bytes in all.
    EXPECT_EQ(cfg.BuildPayload(), (std::vector<uint8_t>{1, 1, 1, 0, 0, 0, 0, 0, 0, 0}));
    // The second chip would not be sent, as AdapterCnt is 1, yet its missing SN array must still
    // refuse the file.
    const std::string secondBad = R"({"AdapterCnt":1,"SNGroup":0,"SNInfo":[{"SKTIdx":2,"SN":[]},{"SKTIdx":4}]})";
    EXPECT_EQ(cfg.ParseText(secondBad.data(), secondBad.size()), -1);
}

TEST(SNConfig, FormatErrorsRefuseTheFileWithOneMessage)
{
    // Builds a file with one chip around the given parts; top has to bring its own trailing comma.
    auto file = [](const std::string& top, const std::string& group) {
        return "{" + top + R"("SNInfo":[{"SKTIdx":1,"SN":[)" + group + "]}]}";
    };
    const std::string okTop = R"("AdapterCnt":1,"SNGroup":1,)";
    const std::string okGroup = R"({"Addr":"0","Size":"2","Value":"0A0B"})";
    // The unchanged template must parse first, so that a refusal below comes from the part a case
    // alters and not from the template.
    ASSERT_EQ([&] {
        RecordingLogger log;
        CSNConfig cfg(log);
        const std::string t = file(okTop, okGroup);
        return cfg.ParseText(t.data(), t.size());
    }(), 0);
    // Size 2 needs exactly four hex digits in Value, so three digits, six digits and a G all fail.
    // The long Addr is 2^64, one more than a u64 holds. An empty SN array with SNGroup 1 is
    // reported as a missing Addr, and AdapterCnt 2 fails because the file has one chip.
    struct Case {
        std::string text;
        std::string message;
    } cases[] = {
        {"{\"AdapterCnt\":", "解析Json格式错误，请确认档案内容是否符合Json规范"},
        {file(R"("SNGroup":1,)", okGroup), "解析Json格式错误: 找不到\"AdapterCnt\""},
        {file(R"("AdapterCnt":1,)", okGroup), "解析Json格式错误: 找不到\"SNGroup\""},
        {R"({"AdapterCnt":1,"SNGroup":1,"SNInfo":{}})", "解析Json格式错误: 找不到\"SNInfo数组\""},
        {R"({"AdapterCnt":1,"SNGroup":1,"SNInfo":[{"SN":[]}]})", "解析Json格式错误: 找不到\"SKTIdx\""},
        {R"({"AdapterCnt":1,"SNGroup":1,"SNInfo":[{"SKTIdx":1,"SN":{}}]})", "解析Json格式错误: 找不到\"SN\"数组"},
        {file(okTop, ""), "解析Json格式错误: 找不到\"Addr\""},
        {file(okTop, R"({"Addr":5,"Size":"2","Value":"0A0B"})"), "解析Json格式错误: 找不到\"Addr\""},
        {file(okTop, R"({"Addr":"0","Value":"0A0B"})"), "解析Json格式错误: 找不到\"Size\""},
        {file(okTop, R"({"Addr":"0","Size":"2"})"), "解析Json格式错误: 找不到\"Value\""},
        {file(okTop, R"({"Addr":"0","Size":"2","Value":"0A0"})"), "解析Json格式错误: \"Value\"解析错误"},
        {file(okTop, R"({"Addr":"0","Size":"2","Value":"0A0B0C"})"), "解析Json格式错误: \"Value\"解析错误"},
        {file(okTop, R"({"Addr":"0","Size":"2","Value":"0A0G"})"), "解析Json格式错误: \"Value\"解析错误"},
        {file(okTop, R"({"Addr":"0","Size":"FFFFFFFF","Value":"00"})"), "解析Json格式错误: \"Value\"解析错误"},
        {file(okTop, R"({"Addr":"10000000000000000","Size":"1","Value":"00"})"), "解析Json格式错误: \"Addr\"解析错误"},
        {file(okTop, R"({"Addr":"0","Size":"x","Value":"00"})"), "解析Json格式错误: \"Size\"解析错误"},
        {file(R"("AdapterCnt":2,"SNGroup":1,)", okGroup), "解析Json格式错误: \"AdapterCnt\"解析错误"},
    };
    for (const Case& c : cases) {
        RecordingLogger log;
        CSNConfig cfg(log);
        EXPECT_EQ(cfg.ParseText(c.text.data(), c.text.size()), -1) << c.text;
        EXPECT_EQ(log.text, "[L0]" + c.message + "\r\n") << c.text;
        // No partly read chip may remain after a refusal.
        EXPECT_TRUE(cfg.Chips().empty());
    }
}
