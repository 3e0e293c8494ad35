// The XML description reader and the rules by which a control's state
// becomes field bytes and back, on controls without windows.
#include "CfgTestUtil.h"
#include "DrvShared/CDrvLibrary.h"
#include "DrvShared/CXMLComboBox.h"
#include "DrvShared/CXMLCtrlContainer.h"
#include "DrvShared/CXMLTextEdit.h"
#include "DrvShared/DataPaneInfoList.h"
#include "support/MemBuffer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using cfgtest::Para;

// Loads a description and makes its controls (state windows).
struct Page {
    explicit Page(const std::string& xml, uint32_t algo = 0)
    {
        // Set before loading, because the reader picks the Set elements by this number.
        para.p.algorithm = algo;
        rc = controls.LoadDescriptionText(xml.c_str());
        if (rc == 0) created = controls.CreatePage();
    }
    CXMLCtrlBase& At(size_t i) { return *controls.Controls().at(i); }
    Para para;
    // Declared after para, so the record outlives the controls that point to it.
    CXMLCtrlContainer controls{&para.p};
    int rc = -1;
    int created = 0;
};

// The box looks only at the bits of mask 03. Field 02 does not equal value 01, so it shows
// unchecked; checking stores 01, and unchecking stores 02, the mask bits that the value lacks. The
// address 10 is hexadecimal, hence config[0x10].
TEST(XmlControls, CheckBoxValueOverMask)
{
    Page page(R"(<CheckBox name="Lock" addr="10" len="1" value="01" mask="03"/>)");
    ASSERT_EQ(page.rc, 0);
    page.para.p.config[0x10] = 0x02;
    CXMLCtrlBase& box = page.At(0);
    ASSERT_EQ(box.ShowValue(), 1);
    EXPECT_FALSE(box.GetWnd()->IsChecked());
    box.GetWnd()->SetChecked(true);
    ASSERT_EQ(box.StoreValue(), 1);
    EXPECT_EQ(page.para.p.config[0x10], 0x01);
    box.GetWnd()->SetChecked(false);
    ASSERT_EQ(box.StoreValue(), 1);
    EXPECT_EQ(page.para.p.config[0x10], 0x02);
    ASSERT_EQ(box.ShowValue(), 1);
    EXPECT_FALSE(box.GetWnd()->IsChecked());
}

// Each case makes its own page over a zeroed record, so a refused text must leave zeros behind.
// Hex digits are right-aligned: ABC is read as 0ABC, giving 0A BC in 2 bytes and 00 00 0A BC in 4.
// For DEC, 32767 and 32768 lie on either side of the limit of a 2-byte field.
TEST(XmlControls, FieldTextRules)
{
    struct Case {
        const char* xml;
        const char* typed;      // text put into the edit, or null for a LoadDefault
        bool ok;
        std::vector<uint8_t> field;   // bytes at address 0 after the store
        const char* logged;     // a line the failure writes
    };
    const Case cases[] = {
        {R"(<CheckBox name="a" addr="0" len="2" value="ABC" mask="FFFF" default="ABC"/>)", nullptr, true, {0x0A, 0xBC}, ""},
        {R"(<CheckBox name="a" addr="0" len="4" default="ABC"/>)", nullptr, true, {0, 0, 0x0A, 0xBC}, ""},
        {R"(<CheckBox name="a" addr="0" len="1" default="1FF"/>)", nullptr, false, {0}, "Length Of Default Is Too Long"},
        {R"(<CheckBox name="a" addr="0" len="1" default="G1"/>)", nullptr, false, {0}, "The Default Has Invalid Character"},
        {R"(<TextEdit name="d" addr="0" len="2" valuetype="DEC"/>)", "32767", true, {0x7F, 0xFF}, ""},
        {R"(<TextEdit name="d" addr="0" len="2" valuetype="DEC"/>)", "32768", false, {0, 0}, "Dec Value Is Larger Than Max=32767"},
        {R"(<TextEdit name="h" addr="0" len="2"/>)", "1G", false, {0, 0}, "Hex Value Has Invalid Characters: 1G"},
        {R"(<TextEdit name="h" addr="0" len="2"/>)", "12345", false, {0, 0}, "Length Of Value Is Too Long Max=4, Current=5"},
        {R"(<TextEdit name="s" addr="0" len="4" valuetype="STR"/>)", "ab", true, {'a', 'b', 0, 0}, ""},
        {R"(<TextEdit name="s" addr="0" len="4" valuetype="STR"/>)", "abcde", false, {0, 0, 0, 0},
         "String Is Too Long, Only Can Contain 4 Characters"},
    };
    for (const Case& c : cases) {
        Page page(c.xml);
        ASSERT_EQ(page.rc, 0) << c.xml;
        ASSERT_EQ(page.created, 1) << c.xml;
        CXMLCtrlBase& ctrl = page.At(0);
        int rc;
        // A null typed text picks the path without user input, in which the default attribute goes
        // straight to the field.
        if (c.typed) {
            ctrl.GetWnd()->SetText(c.typed);
            rc = ctrl.StoreValue();
        } else {
            rc = ctrl.LoadDefault();
        }
        EXPECT_EQ(rc == 1, c.ok) << c.xml << " " << (c.typed ? c.typed : "");
        EXPECT_EQ(std::vector<uint8_t>(page.para.p.config, page.para.p.config + c.field.size()), c.field) << c.xml;
        // An empty logged text means that no line is looked for.
        if (*c.logged) {
            EXPECT_TRUE(page.para.log.Has(c.logged, 2)) << page.para.log.Text();
        }
    }
    Page dec(R"(<TextEdit name="d" addr="0" len="2" valuetype="DEC"/>)");
    // The largest value, 32767, has 5 digits. The field bytes 12 34 set below are 0x1234, which is
    // 4660.
    EXPECT_EQ(static_cast<CXMLTextEdit&>(dec.At(0)).TextLimit(), 5);
    dec.para.p.config[0] = 0x12;
    dec.para.p.config[1] = 0x34;
    ASSERT_EQ(dec.At(0).ShowValue(), 1);
    EXPECT_EQ(dec.At(0).GetWnd()->GetText(), "4660");
}

// The algo list takes hex numbers with or without 0x, split by commas or spaces, so "22 21" names
// chip 0x21. A nameless control takes the name of the Static before it or of the Group around it.
// The edge case ends at 0x3FF + 2 = 0x401, one past the limit 0x400.
TEST(XmlControls, DescriptionStructure)
{
    struct Case {
        const char* xml;
        uint32_t algo;
        int rc;
        std::vector<std::string> names;
        const char* logged;
    };
    const Case cases[] = {
        // Two sets naming the chip both contribute; a set for another chip does not.
        {R"(<Set algo="0x10,0x21"><CheckBox name="A"/></Set><Set algo="22 21"><CheckBox name="B"/></Set>)"
         R"(<Set algo="99"><CheckBox name="C"/></Set>)",
         0x21, 0, {"A", "B"}, ""},
        // A terminator among controls ends the level.
        {R"(<Group name="G"/><DataWriteMap/><CheckBox name="late"/>)", 0, 0, {"G"}, ""},
        {R"(<Static name="Speed"/><TextEdit addr="0" len="1"/>)", 0, 0, {"Speed", "Speed"}, ""},
        {R"(<Group name="Grp"><TextEdit addr="0" len="1"/></Group>)", 0, 0, {"Grp", "Grp"}, ""},
        {R"(<CheckBox name="edge" addr="3FF" len="2"/>)", 0, -1, {},
         "Element CheckBox, name=edge, addr[0x3FF] + len[0x2] is out of range, max=0x400"},
        {R"(<Button name="x"/>)", 0, -1, {}, "Can't Create Control Type=Button"},
        {R"(<ComboBox name="c" addr="0" len="1"/>)", 0, -1, {}, "ComboBox name=c Can't Find Items"},
        {R"(<ComboBox name="c"><ComboItem value="1"/></ComboBox>)", 0, -1, {}, "ComboItem Attribute Name Is Not Defined"},
        {R"(<CheckBox name="x")", 0, -1, {}, "Load XML File Error"},
        {R"(<Set><TabSize count="2"/><CheckBox name="T"/></Set>)", 0, 0, {"T"}, ""},
    };
    for (const Case& c : cases) {
        Para para;
        para.p.algorithm = c.algo;
        CXMLCtrlContainer controls(&para.p);
        EXPECT_EQ(controls.LoadDescriptionText(c.xml), c.rc) << c.xml;
        std::vector<std::string> names;
        for (const auto& ctrl : controls.Controls()) names.push_back(ctrl->m_name.str());
        // Compared after failures too: a description that is refused must leave no controls in the
        // container.
        EXPECT_EQ(names, c.names) << c.xml;
        if (*c.logged) {
            EXPECT_TRUE(para.log.Has(c.logged, 2)) << c.xml << "\n" << para.log.Text();
        }
    }
}

TEST(XmlControls, ComboBoxSelectsTheMatchingItem)
{
    Page page(R"(<ComboBox name="Clock" addr="4" len="1" mask="0F">)"
              R"(<ComboItem name="Slow" value="01"/><ComboItem name="Fast" value="02"/></ComboBox>)");
    ASSERT_EQ(page.rc, 0);
    ASSERT_EQ(page.created, 0);   // the field (0) matches no item: the page is not made
    EXPECT_TRUE(page.para.log.Has("ComboBox, Name=Clock Can't Find The Matched Item, Current Value is=", 2));
    // Under mask 0F this is 02, the value of "Fast" at index 1.
    page.para.p.config[4] = 0xF2;
    // The failed CreatePage has still given the combo box its window, which the rest of the test
    // uses.
    CXMLCtrlBase& combo = page.At(0);
    ASSERT_EQ(combo.ShowValue(), 1);
    EXPECT_EQ(combo.GetWnd()->GetCurSel(), 1);
    combo.GetWnd()->SetCurSel(0);
    ASSERT_EQ(combo.StoreValue(), 1);
    EXPECT_EQ(page.para.p.config[4], 0x01);   // the whole field, not only the mask's bits
}

// The same description is run twice. Without a user buffer, ComputeDefaults puts the two ubuff
// fields into the list and sums them; with one, LoadDefaults writes them to the buffer itself.
// Only the first control has its field in config.
TEST(XmlControls, UserBufferFieldsAreListedAndSummed)
{
    support::TempDir dir;
    std::string xml = dir.File("chip.xml",
                               R"(<Set><CheckBox name="cfg" addr="0" len="4" default="01020304"/>)"
                               R"(<TextEdit name="key" ubuff="TRUE" addr="100" len="64" valuetype="STR" default="k"/>)"
                               R"(<TextEdit name="blob" ubuff="TRUE" addr="200" len="8" default="FF"/></Set>)");
    Para para;
    para.p.userBufferSizeLo = 0x1000;   // no user buffer: the list keeps the values
    std::snprintf(para.p.xmlPath, sizeof para.p.xmlPath, "%s", xml.c_str());
    CXMLCtrlContainer controls;
    CDrvLibrary lib;
    ASSERT_EQ(ComputeDefaults(&para.p, controls, lib), 1);
    // The bytes 01 02 03 04 count as one little-endian word, and the zero bytes after them add
    // nothing.
    EXPECT_EQ(para.p.configSum, 0x04030201u);
    ASSERT_EQ(para.list.size(), 2u);
    // 0x100 + 'k' for the first entry, 0x200 + 0xFF for the second.
    EXPECT_EQ(para.p.bufferMapSum, uint8_t(0x01 + 'k' + 0x02 + 0xFF));

    support::MemBuffer user(0x1000, 0);
    para.p.userBuffer = &user;
    CXMLCtrlContainer shown(&para.p);
    ASSERT_EQ(shown.LoadDescription(xml.c_str()), 0);
    ASSERT_EQ(shown.CreatePage(), 1);
    ASSERT_EQ(shown.LoadDefaults(true), 1);
    EXPECT_EQ(user.At(0x100), 'k');
    // FF is right-aligned in the 8 bytes from 0x200, so it lands in the last one.
    EXPECT_EQ(user.At(0x207), 0xFF);

    // Without a default attribute the field stays zero, which still counts as success.
    Para zero;
    std::snprintf(zero.p.xmlPath, sizeof zero.p.xmlPath, "%s", dir.File("z.xml", R"(<CheckBox name="z" addr="0" len="1"/>)").c_str());
    CXMLCtrlContainer zc;
    ASSERT_EQ(ComputeDefaults(&zero.p, zc, lib), 1);
    EXPECT_EQ(zero.p.configSum, 0u);
}

// The entry holds at most 64 bytes itself: 100 bytes need a separate block and 8 do not. The third
// call matches the first in address and length, so the count stays 2.
TEST(XmlControls, DataPaneListKeepsSmallAndLargeEntries)
{
    DataPaneInfoList list;
    std::vector<uint8_t> big(100, 0xAB), small(8, 0x01);
    RecordDataPaneWrite(list, 0x10, big.data(), 100);
    RecordDataPaneWrite(list, 0x20, small.data(), 8);
    RecordDataPaneWrite(list, 0x10, big.data(), 100);   // same address and length: replaced
    ASSERT_EQ(list.size(), 2u);
    EXPECT_NE(list[0].extData, nullptr);
    EXPECT_EQ(list[1].extData, nullptr);
    EXPECT_EQ(list[0].Bytes()[99], 0xAB);
    // This list stands alone, without Para to free it, so the block would otherwise leak here.
    FreeDataPaneList(list);   // frees the 100-byte block (ASan builds check it)
    EXPECT_TRUE(list.empty());
}

TEST(XmlControls, PasswordEditIsMaskedInTheDump)
{
    Page page(R"(<TextEdit name="pin" passwd="TRUE" addr="0" len="4" valuetype="STR"/>)");
    ASSERT_EQ(page.created, 1);
    // The text is not stored to the field in this test; DumpAll prints what the window holds, so
    // the mask has to be applied there.
    page.At(0).GetWnd()->SetText("1234");
    ASSERT_EQ(page.controls.DumpAll(), 1);
    EXPECT_FALSE(page.para.log.Has("1234"));
    EXPECT_TRUE(page.para.log.Has("********"));
}

} // namespace

namespace {

// The description shipped with the demo chip database reads, makes its page
// and gives its defaults.
TEST(XmlControls, DemoDescriptionMakesItsPage)
{
    const char* bin = std::getenv("MP_BIN_DIR");
    if (!bin) GTEST_SKIP() << "MP_BIN_DIR not set";
    Para para;
    para.p.algorithm = 0x21;
    CXMLCtrlContainer controls(&para.p);
    ASSERT_EQ(controls.LoadDescription((std::string(bin) + "/../Pylon/bin/demo_cfg.xml").c_str()), 0)
        << para.log.Text();
    // Defaults go in before the page is made, since CreatePage fails when a combo box finds no
    // item for its field.
    ASSERT_EQ(controls.LoadDefaults(false), 1) << para.log.Text();
    ASSERT_EQ(controls.CreatePage(), 1) << para.log.Text();
    EXPECT_EQ(controls.Controls().size(), 10u);
    EXPECT_EQ(controls.Controls()[5]->m_name, "Serial prefix");
    EXPECT_EQ(controls.Controls()[6]->m_name, "Serial prefix");   // the nameless edit after the static
    // The text ends at the first zero byte, which the zeroed record supplies if the field does
    // not.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(para.p.config + 0x10)), "ZT");
    EXPECT_EQ(para.p.config[2], 0x02);
}

} // namespace
