/*
 * Checks the two sides of CDrvExtData: working out from a feature file whether the driver supports
 * UIDs, and answering questions about a stored JSON text. In the first, SetChip names the folder
 * and chip, after which IsDriverUIDSupported and BuildExtJson must agree. In the second, m_extJson
 * is set directly and the getters parse it, so no chip or file is needed. Bad input on either side
 * counts as not supported.
 */
#include "project/CDrvExtData.h"
#include "support/OptTestUtil.h"

#include <json/json.h>

#include <fstream>

using namespace opttest;

namespace {

void WriteFeatureFile(const fs::path& folder, const std::string& name, const std::string& xml)
{
    fs::create_directories(folder / "bin");
    std::ofstream(folder / "bin" / name) << xml;
}

// The member count is checked before the lookup, because operator[] on a non-const Json::Value
// adds a missing key as null, and null reads as 0, the same as not supported.
int UidSupportOf(const CString& json)
{
    Json::Value root;
    std::string errs;
    std::unique_ptr<Json::CharReader> r(Json::CharReaderBuilder().newCharReader());
    EXPECT_TRUE(r->parse(json.GetString(), json.GetString() + json.GetLength(), &root, &errs)) << json.GetString();
    EXPECT_EQ(root.size(), 1u);
    return root["UIDSupport"].asInt();
}

} // namespace

TEST(DrvExtData, DriverFeatureFileDecidesUidSupport)
{
    TempDir dir;
    ChipRecord chip = MakeChip(0, "spinor_zt.ko");
    // This id is looked up in the Algo list, which holds single ids and inclusive ranges in hex
    // without a prefix: 1A80 lies in 1A00-1AFF, while "0x1A80" is refused for its prefix.
    chip.drvParam = 0x1A80;
    struct Case {
        const char* what;
        const char* xml;   // null: no file
        int support;
    } cases[] = {
        {"range holds the id", "<DrvFeatures><UIDSupport Algo=\"1A00-1AFF,2B03\"/></DrvFeatures>", 1},
        {"after another element", "<Other/><DrvFeatures><UIDSupport Algo=\"1A80\"/></DrvFeatures>", 1},
        {"id not listed", "<DrvFeatures><UIDSupport Algo=\"2B03\"/></DrvFeatures>", 0},
        {"nested too deep", "<Root><DrvFeatures><UIDSupport Algo=\"1A80\"/></DrvFeatures></Root>", 0},
        {"empty Algo", "<DrvFeatures><UIDSupport Algo=\"\"/></DrvFeatures>", 0},
        {"bad Algo", "<DrvFeatures><UIDSupport Algo=\"0x1A80\"/></DrvFeatures>", 0},
        {"no UIDSupport", "<DrvFeatures><Other Algo=\"1A80\"/></DrvFeatures>", 0},
        {"not XML", "<DrvFeatures>", 0},
        {"no file", nullptr, 0},
    };
    for (const auto& c : cases) {
        // Clearing the folder keeps the file of one row from answering for the next, above all for
        // the row that has none.
        fs::remove_all(dir.path / "bin");
        if (c.xml) WriteFeatureFile(dir.path, "spinor_zt.extdata", c.xml);
        CDrvExtData ext;
        // The file is found from the chip: spinor_zt.ko leads to bin/spinor_zt.extdata under the
        // given folder.
        ext.SetChip(CString(dir.str()), chip);
        EXPECT_EQ(ext.IsDriverUIDSupported(), c.support == 1) << c.what;
        EXPECT_EQ(UidSupportOf(ext.BuildExtJson()), c.support) << c.what;
    }

    // Without a folder, or with an algorithm file that is not a bare name,
    // nothing is read.
    WriteFeatureFile(dir.path, "spinor_zt.extdata", "<DrvFeatures><UIDSupport Algo=\"1A80\"/></DrvFeatures>");
    CDrvExtData ext;
    ext.SetChip("", chip);
    EXPECT_FALSE(ext.IsDriverUIDSupported());
    ChipRecord escaping = chip;
    escaping.algoFile = "../bin/spinor_zt.ko";
    ext.SetChip(CString(dir.str() + "/sub"), escaping);
    // The empty path shows that the name itself is turned down, whatever files exist.
    EXPECT_EQ(ext.GetFeatureFilePath(), "");
    EXPECT_FALSE(ext.IsDriverUIDSupported());
}

TEST(DrvExtData, ExtensionTextQuestions)
{
    // Only the number 1 counts as support; 2 and the string "1" do not. A setting also needs all
    // four fields as non-negative numbers, so null, "1" and -4 each spoil it while support stays
    // 1.
    struct Case {
        const char* json;
        int supported;
        int setting;   // GetUIDSetting result
    } cases[] = {
        {"{\"UIDSupport\":1}", 1, 0},
        {"{\"UIDSupport\":2,\"UIDEn\":1,\"UIDMODE\":2,\"ENDTYPE\":0,\"SwapUnits\":4}", 0, 0},
        {"{\"UIDSupport\":1,\"UIDEn\":1,\"UIDMODE\":2,\"ENDTYPE\":0,\"SwapUnits\":4}", 1, 1},
        {"{\"UIDSupport\":1,\"UIDEn\":1,\"UIDMODE\":2,\"ENDTYPE\":0,\"SwapUnits\":null}", 1, 0},
        {"{\"UIDSupport\":1,\"UIDEn\":\"1\",\"UIDMODE\":2,\"ENDTYPE\":0,\"SwapUnits\":4}", 1, 0},
        {"{\"UIDSupport\":1,\"UIDEn\":1,\"UIDMODE\":2,\"ENDTYPE\":0,\"SwapUnits\":-4}", 1, 0},
        {"{\"UIDSupport\":\"1\"}", 0, 0},
        {"not json", 0, 0},
        {"", 0, 0},
    };
    for (const auto& c : cases) {
        CDrvExtData ext;
        ext.m_extJson = c.json;
        EXPECT_EQ(ext.IsUIDSupported(), c.supported) << c.json;
        UidSetting s;
        // No row contains a 9, so a field written before a refusal would show.
        s.UIDMODE = 9;
        EXPECT_EQ(ext.GetUIDSetting(s), c.setting) << c.json;
        if (c.setting) {
            EXPECT_EQ(s.UIDEn, 1u);
            EXPECT_EQ(s.UIDMODE, 2u);
            EXPECT_EQ(s.ENDTYPE, 0u);
            EXPECT_EQ(s.SwapUnits, 4u);
        } else {
            EXPECT_EQ(s.UIDMODE, 9u) << c.json;   // untouched
        }
    }

    // The tag's terminating zero byte is part of the stored text.
    CDrvExtData ext;
    // The explicit length is needed because a plain literal would stop at the zero byte: the JSON
    // has 46 characters, and the 47th is the zero. Parsing must cope with it.
    ext.m_extJson = CString(std::string("{\"UIDSupport\":1,\"SecuritySolution\":\"KeyIssue\"}\0", 47));
    EXPECT_EQ(ext.IsUIDSupported(), 1);
    CString name;
    ASSERT_EQ(ext.GetSecuritySolution(name), 1);
    EXPECT_EQ(name, "KeyIssue");
    ext.m_extJson = "{\"UIDSupport\":1}";
    // Unlike GetUIDSetting, which leaves its output alone on failure, this getter clears it.
    name = "kept";
    EXPECT_EQ(ext.GetSecuritySolution(name), 0);
    EXPECT_EQ(name, "");
    ext.Reset();
    EXPECT_EQ(ext.m_extJson, "");
}
