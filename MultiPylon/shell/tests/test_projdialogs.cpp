// The project's read-only dialogs: device information and files imports.
#include "shell/CDlgChipInfo.h"
#include "shell/CDlgFileImportsInfo.h"
#include "support/ShellTestSupport.h"

#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Builds the device dialog twice over one filled record; only the project name changes in between,
// so the name alone decides whether the fields are filled.
TEST(ProjDialogs, DeviceInformationWithAndWithoutAProject)
{
    shelltest::App();
    CProjInfo project;
    ChipRecord& c = project.m_chipData.m_chip;
    c.name = "W25Q128";
    c.manufacture = "Winbond";
    c.chipType = "SPI NOR";
    c.algoFile = "spinor_zt.alg";
    c.package = "SOP8";
    c.adapter = "AD-SOP8";
    c.fpgaFile = "f1.bit";
    c.fpgaFile2 = "f2.bit";
    c.drvParam = 0xab12;
    // High word 1 and low word 0 give 1 * 2^32 + 0 = 0x100000000, expected in field 1115 as bare
    // hex digits; ignoring the high word would lose the 1.
    c.buffSizeHigh = 1; // exactly 4 GiB
    c.buffSize = 0;
    // Only bit 31 is set, and the loaded dialog must then report big endian but not word
    // addressing.
    c.opCfgMask = 0x80000000u;

    // Not loaded: nothing shown even though the record holds values.
    CDlgChipInfo empty(project);
    for (int id = 1105; id <= 1115; ++id) EXPECT_TRUE(empty.FieldText(id).isEmpty()) << id;
    EXPECT_FALSE(empty.WordAddress());
    EXPECT_FALSE(empty.BigEndian());

    project.m_strProjName = "demo";
    CDlgChipInfo dlg(project);
    EXPECT_EQ(dlg.windowTitle(), "Device Information");
    EXPECT_EQ(dlg.FieldText(1105), "W25Q128");
    EXPECT_EQ(dlg.FieldText(1108), "spinor_zt.alg");
    EXPECT_TRUE(dlg.FieldText(1109).isEmpty());
    EXPECT_EQ(dlg.FieldText(1113), "f2.bit");
    EXPECT_EQ(dlg.FieldText(1114), "AB12");
    EXPECT_EQ(dlg.FieldText(1115), "100000000");
    EXPECT_FALSE(dlg.WordAddress());
    EXPECT_TRUE(dlg.BigEndian());
    project.m_strProjName = "";
}

TEST(ProjDialogs, FilesImportsIsReadOnlyOneLinePerFile)
{
    shelltest::App();
    CDlgFileImportsInfo dlg;
    EXPECT_EQ(dlg.windowTitle(), "Files Imports");
    EXPECT_TRUE(dlg.Edit()->toPlainText().isEmpty());
    dlg.SetInfoText("a.bin\r\nb.hex\r\nc.s19");
    // Each CR LF pair counts as one break, so two pairs make three blocks, and the text reads back
    // with plain LF.
    EXPECT_EQ(dlg.Edit()->document()->blockCount(), 3);
    EXPECT_TRUE(dlg.Edit()->isReadOnly());
    dlg.show();
    dlg.Edit()->setFocus();
    QTest::keyClicks(dlg.Edit(), "xyz");
    EXPECT_EQ(dlg.Edit()->toPlainText(), "a.bin\nb.hex\nc.s19");
    // QFontInfo describes the font actually matched, not the one requested.
    EXPECT_TRUE(QFontInfo(dlg.Edit()->font()).fixedPitch());
}

} // namespace
