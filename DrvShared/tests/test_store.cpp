// Saving a configuration page to a .cfg file and loading it back.
#include "CfgTestUtil.h"
#include "DrvShared/CCfgPage.h"
#include "DrvShared/CCfgStore.h"
#include "DrvShared/CXMLCtrlContainer.h"
#include "DrvShared/CfgBlocks.h"
#include "common/CByteBuffer.h"
#include "common/CCfgFile.h"
#include "support/MsgBoxRecorder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using cfgtest::Para;

// The load test finds the tick of `Lock` at config[0x10], so addr="10" is read as hexadecimal. The
// pin has ubuff="TRUE" and comes back through the data pane list instead of the config bytes; its
// passwd="TRUE" is what the log check for "4321" rests on.
constexpr const char* kXml = R"(<Set><CheckBox name="Lock" addr="10" len="1" value="01" mask="01"/>)"
                             R"(<TextEdit name="pin" passwd="TRUE" ubuff="TRUE" addr="20" len="4" valuetype="STR"/></Set>)";

// A filled record with a created page, ready to save. The order of the members matters: `bin` is
// built from `dir`, and `controls` takes the address of `para.p`, so each must stay below what it
// uses.
struct Saved {
    Saved()
    {
        std::filesystem::create_directories(bin);
        xml = dir.File("chip.xml", kXml);
        std::snprintf(para.p.xmlPath, sizeof para.p.xmlPath, "%s", xml.c_str());
        std::snprintf(para.p.chipName, sizeof para.p.chipName, "W25Q128");
        std::snprintf(para.p.adapterName, sizeof para.p.adapterName, "ADP-SOP8");
        // Deliberately a folder other than `bin`: the load test expects just the file name to
        // survive, joined to `bin`.
        std::snprintf(para.p.driverPath, sizeof para.p.driverPath, "/opt/evil/libdrv.so");
        para.p.algorithm = 0x21;
        para.p.userBufferSizeLo = 0x100;
        // The description comes first, because CreatePage makes its windows from it, and the
        // GetWnd() calls below need those windows. Controls() follows the XML order: 0 is the
        // check box, 1 the pin.
        EXPECT_EQ(controls.LoadDescription(xml.c_str()), 0);
        EXPECT_EQ(controls.CreatePage(), 1);
        controls.Controls()[0]->GetWnd()->SetChecked(true);
        controls.Controls()[1]->GetWnd()->SetText("4321");
    }
    support::TempDir dir;
    std::string bin = dir / "bin";
    std::string xml;
    Para para;
    CXMLCtrlContainer controls{&para.p};
    support::MsgBoxRecorder boxes;
};

TEST(CfgStore, SaveThenLoadRestoresTheRecord)
{
    Saved s;
    CCfgPage page(&s.para.p, nullptr, &s.controls);
    CCfgStore store(&s.para.p, s.bin.c_str());
    CString viewed;
    // Captures the path of the log instead of opening a viewer on the machine that runs the test.
    store.SetLogViewer([&](const CString& p) { viewed = p; });
    std::string path = s.dir / "chip.cfg";
    ASSERT_TRUE(store.Save(page, path.c_str()));
    EXPECT_EQ(s.boxes.Texts().back(), "Save Config file successfully");
    EXPECT_EQ(viewed, (path + ".log").c_str());
    std::string log = support::ReadFile(path + ".log");
    EXPECT_NE(log.find("<-------------This file is created automatically---------->\r\n"), std::string::npos);
    EXPECT_NE(log.find("ChipName     : W25Q128"), std::string::npos);
    EXPECT_NE(log.find("[*] Lock"), std::string::npos);
    EXPECT_EQ(log.find("4321"), std::string::npos);   // the password stays out of the log
    EXPECT_EQ(s.para.log.lines.size(), 0u);   // the record's own logger was set aside

    Para back;
    // The saved file holds 0 at this offset. Seeding 0x77 and later finding 0 shows that a load
    // replaces the whole config area, not just the bytes some control has set.
    back.p.config[0] = 0x77;
    CCfgStore loader(&back.p, s.bin.c_str());
    ASSERT_TRUE(loader.Load(path.c_str()));
    EXPECT_TRUE(back.log.Has("Load Config File Successfully"));
    EXPECT_EQ(back.p.config[0x10], 0x01);
    EXPECT_EQ(back.p.config[0], 0);
    EXPECT_STREQ(back.p.chipName, "W25Q128");
    EXPECT_EQ(back.p.algorithm, 0x21u);
    // The XML travels inside the .cfg file. Loading writes it out under `bin`, and the record then
    // points at that copy, not at the file in `dir` it was saved from.
    EXPECT_EQ(std::string(back.p.xmlPath), s.bin + "/chip.xml");
    EXPECT_EQ(support::ReadFile(s.bin + "/chip.xml"), kXml);
    // A driver library is only ever looked for in the chip database's folder.
    EXPECT_EQ(std::string(back.p.driverPath), s.bin + "/libdrv.so");
    ASSERT_EQ(back.list.size(), 1u);
    // The length 4 is that of the field (len="4"), so the comparison needs no terminating zero
    // after the data.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.list[0].data), 4), "4321");
}

// Saves once successfully, then makes the second save fail and compares the bytes on disk, so a
// failure part of the way through must not touch the earlier file.
TEST(CfgStore, FailedSaveKeepsTheOldFile)
{
    Saved s;
    CCfgPage page(&s.para.p, nullptr, &s.controls);
    CCfgStore store(&s.para.p, s.bin.c_str());
    std::string path = s.dir / "chip.cfg";
    ASSERT_TRUE(store.Save(page, path.c_str()));
    const std::string before = support::ReadFile(path);
    std::filesystem::remove(s.xml);   // the XML block cannot be copied now
    // Changes what a second save would write. Without this, an overwritten file could look the
    // same as an untouched one.
    s.controls.Controls()[0]->GetWnd()->SetChecked(false);
    EXPECT_FALSE(store.Save(page, path.c_str()));
    EXPECT_EQ(s.boxes.Texts().back(), "Save Config file failed");
    EXPECT_EQ(support::ReadFile(path), before);
}

// Each damaged file must be refused with its own log message and before any part of it reaches the
// record.
TEST(CfgStore, DamagedFilesChangeNothing)
{
    Saved s;
    CCfgPage page(&s.para.p, nullptr, &s.controls);
    CCfgStore store(&s.para.p, s.bin.c_str());
    std::string path = s.dir / "chip.cfg";
    ASSERT_TRUE(store.Save(page, path.c_str()));
    const std::string good = support::ReadFile(path);

    // A Config block of 1023 bytes; a ChipInfo naming its XML "../x.xml"; a cut file.
    auto rewrite = [&](int type, const std::string& content, const char* name) {
        // Copies the good file block by block and swaps the content of one block type. The
        // directory is written anew, so the file stays well formed and the load has to notice the
        // bad block itself.
        CCfgFile in(kCfgFormatConfig);
        EXPECT_EQ(in.Load(path.c_str()), 0);
        CCfgFile out(kCfgFormatConfig);
        std::string bad = s.dir / name;
        EXPECT_EQ(out.Create(bad.c_str(), 6), 0);
        for (const CfgEntry& e : in.Entries()) {
            CByteBuffer b;
            in.ReadBlock(&e, b);
            // Nothing has been consumed from the fresh buffer, so Unread() is the length of the
            // whole block.
            std::string data(reinterpret_cast<const char*>(b.Data()), b.Unread());
            if (e.type == type) data = content;
            out.AddBlock(e.type, data.data(), uint32_t(data.size()));
        }
        EXPECT_EQ(out.WriteDirectory(), 0);
        return bad;
    };
    struct Case {
        std::string file;
        const char* logged;
    };
    // The 0x55 filler differs from the 0x77 seeded below, so a config block copied before its size
    // is checked would show up.
    std::string shortConfig = rewrite(2, std::string(1023, '\x55'), "short.cfg");
    DrvPara evil{};
    std::snprintf(evil.xmlPath, sizeof evil.xmlPath, "..");
    CByteBuffer info;
    BuildChipInfoBlock(evil, "a", "d", info);
    std::string escape = rewrite(1, std::string(reinterpret_cast<const char*>(info.Data()), info.Unread()), "esc.cfg");
    std::string cut = s.dir / "cut.cfg";
    // Here the container itself is damaged, not one block's content, hence the more general
    // message expected for this case.
    support::WriteFile(cut, good.substr(0, good.size() - 40));
    for (const Case& c : {Case{shortConfig, "Read Config Failed"}, Case{escape, "Invalid XML File Name: .."},
                         Case{cut, "Load Config File Failed"}}) {
        Para back;
        back.p.config[0] = 0x77;
        CCfgStore loader(&back.p, s.bin.c_str());
        EXPECT_FALSE(loader.Load(c.file.c_str()));
        EXPECT_TRUE(back.log.Has(c.logged)) << back.log.Text();
        // The seed 0x77 and the empty chip name must both survive, which rules out a half-applied
        // load.
        EXPECT_EQ(back.p.config[0], 0x77);
        EXPECT_EQ(back.p.chipName[0], 0);
    }
}

} // namespace
