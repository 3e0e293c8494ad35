#include "automation/COptExcel.h"
#include "automation/IScannerService.h"
#include "automation/ui/CDlgDravoProjLoader.h"
#include "automation/ui/CDlgExcelMESInfo.h"
#include "automation/ui/CDlgExcelMesProjLoader.h"

#include "support/LogCapture.h"
#include "support/MsgBoxRecorder.h"
#include "support/TempDir.h"
#include "support/XlsxPy.h"

#include <QApplication>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

// Reuses an application object that already exists in the process. One created here is never
// deleted, so it outlives all static objects and widgets of the tests.
QApplication* LoaderApp()
{
    if (!qApp) {
        static int argc = 1;
        static char name[] = "mesloaders";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
    return static_cast<QApplication*>(qApp);
}

// A scanner service with no scanner attached.
class NoScanners : public IScannerService {
public:
    // Writes 0, the success value, to the status and returns it too, so a caller may check either
    // one.
    int Open(const int16_t*, int16_t, int32_t* status) override { return *status = 0; }
    int Close(int32_t* status) override { return *status = 0; }
    int GetScanners(int16_t* count, std::vector<int16_t>& ids, CString& xml, int32_t* status) override
    {
        *count = 0;
        ids.clear();
        xml = "<scanners></scanners>";
        return *status = 0;
    }
    int ExecCommand(int32_t, const CString&, CString&, int32_t* status) override { return *status = 0; }
    // Hands out a fixed cookie and does not keep the sink, so no scan ever arrives from this
    // service.
    uint32_t Advise(IScannerEventSink*) override { return 1; }
    void Unadvise(uint32_t) override {}
};

class MesLoaders : public ::testing::Test {
protected:
    void SetUp() override
    {
        LoaderApp();
        // The skip leaves SetUp at once, before InitExcelApp. GoogleTest still runs TearDown, so
        // ReleaseExcelApp is then called without a matching init.
        if (!support::HaveOpenpyxl()) GTEST_SKIP() << "python3 with openpyxl not available";
        COptExcel::InitExcelApp();
        const std::string soft = dir / "soft.xlsx", bar = dir / "bar.xlsx";
        // The text is Python run against the sheet ws: a header row, then one data row. SW100 is
        // the link between the two workbooks: K7Q2X or M-01 gives SW100 in bar.xlsx, and SW100
        // gives alpha.pyj here.
        ASSERT_TRUE(support::MakeXlsx(soft, "ws.append(['软件编码', 'file', 'sum'])\nws.append(['SW100', 'alpha.pyj', '0x1234'])"));
        ASSERT_TRUE(support::MakeXlsx(bar, "ws.append(['整机编码', '条形码特征', '软件编码'])\n"
                                           "ws.append(['M-01', 'K7Q2X', 'SW100'])"));
        cfg.MES.MESEn = 1;
        cfg.MES.SoftCodeTable = soft.c_str();
        cfg.MES.BarCodeTable = bar.c_str();
        cfg.MES.DravoSoftCode = soft.c_str();
        cfg.MES.DravoBarCode = bar.c_str();
    }
    void TearDown() override { COptExcel::ReleaseExcelApp(); }

    // Must stay declared before record, whose path is built from it. Members are destroyed in
    // reverse order, so the folder also outlives the record.
    support::TempDir dir{"mesload"};
    CMultiCfg cfg;
    CMESBase record{dir / "MESBK.abk"};
    support::MsgBoxRecorder boxes;
};

} // namespace

TEST_F(MesLoaders, ExcelLoaderResolvesOrStaysOpenWhenBothFieldsAreEmpty)
{
    CDlgExcelMesProjLoader loader(cfg, record);
    EXPECT_EQ(loader.windowTitle(), "Excel MES Project Loader");
    EXPECT_EQ(loader.MachineCodeEdit()->objectName(), "1290");
    EXPECT_EQ(loader.BarcodeEdit()->objectName(), "1291");
    loader.OnOK();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{CDlgMesLoaderBase::kBothEmpty});
    EXPECT_EQ(loader.result(), 0);   // still open

    // Here the feature K7Q2X is the start of the barcode; it leads to SW100 and then to alpha.pyj.
    loader.BarcodeEdit()->setText("K7Q2X0000000001");
    loader.OnOK();
    EXPECT_EQ(loader.result(), int(QDialog::Accepted));
    EXPECT_EQ(loader.Result(), 1);
    EXPECT_STREQ(record.m_excel.ProjectFileName.GetString(), "alpha.pyj");

    // A failed lookup closes with OK too, the flag cleared.
    CDlgExcelMesProjLoader again(cfg, record);
    again.MachineCodeEdit()->setText("M-99");
    again.OnOK();
    EXPECT_EQ(again.result(), int(QDialog::Accepted));
    // M-99 is not in the table, which holds only M-01. The dialog result is Accepted either way,
    // so callers must read Result() to learn whether a project was found.
    EXPECT_EQ(again.Result(), 0);
}

TEST_F(MesLoaders, DravoScanFillsTheFocusedFieldAndPressesOK)
{
    {
        // No scanner service at all.
        CDlgDravoProjLoader loader(cfg, record, nullptr, [] { return std::unique_ptr<IScannerService>(); });
        EXPECT_EQ(boxes.Texts().back(), CDlgDravoProjLoader::kScannerFailed);
    }
    support::LogCapture log;
    CDlgDravoProjLoader loader(cfg, record, nullptr, [] { return std::make_unique<NoScanners>(); });
    EXPECT_EQ(boxes.Texts().back(), CDlgDravoProjLoader::kNoScanner);
    EXPECT_EQ(loader.windowTitle(), "Dravo Project Loader");
    EXPECT_EQ(loader.focusWidget(), loader.BarcodeEdit());
    // "123456K7Q2Xabcdefghijk": the feature at characters 7 to 11.
    std::string hex;
    for (char c : std::string("123456K7Q2Xabcdefghijk")) {
        char unit[8];
        // Encodes each character as a hex unit and a space, so '1' becomes "0x31 ". That is five
        // characters and the terminator, which fits the eight-byte buffer.
        std::snprintf(unit, sizeof unit, "0x%02X ", unsigned(c));
        hex += unit;
    }
    const CString xml(("<outArgs><arg-xml><scandata><datalabel>" + hex + "</datalabel></scandata></arg-xml></outArgs>").c_str());
    EXPECT_STREQ(CDlgDravoProjLoader::ScannedLabel(xml).GetString(), "123456K7Q2Xabcdefghijk");
    // The effect is checked only after the event loop has turned: two rounds here, one after the
    // direct TakeScan call further down.
    loader.OnScanData(1, xml);   // as from the service's thread
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(loader.BarcodeEdit()->text(), "123456K7Q2Xabcdefghijk");
    EXPECT_TRUE(log.Has("扫描得到的二维码为:123456K7Q2Xabcdefghijk"));
    EXPECT_EQ(loader.result(), int(QDialog::Accepted));
    EXPECT_EQ(loader.Result(), 1);
    EXPECT_STREQ(record.m_dravo.SoftwareCode.GetString(), "SW100");

    // With the focus elsewhere the fields stay as they are; OK is pressed.
    CDlgDravoProjLoader other(cfg, record, nullptr, [] { return std::make_unique<NoScanners>(); });
    // Focus goes to the dialog itself, so neither edit field has it. The scan text is dropped and
    // the OK that follows finds both fields empty, hence the message.
    other.setFocus();
    other.TakeScan(xml);
    QApplication::processEvents();
    EXPECT_TRUE(other.BarcodeEdit()->text().isEmpty());
    EXPECT_EQ(boxes.Texts().back(), CDlgMesLoaderBase::kBothEmpty);
}

TEST(MesInfo, ShowsTheGroupOfTheRecordsType)
{
    LoaderApp();
    CMESBase record;
    // The two groups differ in every value, so a field filled from the wrong group shows at once.
    record.m_dravo = {"M-1", "K7Q2X", "SW1", "one.pyj", "0x11"};
    record.m_excel = {"M-2", "ZZ9AB", "SW2", "two.pyj", "0x22"};
    CDlgExcelMESInfo info;
    EXPECT_EQ(info.windowTitle(), QString::fromUtf8("工程信息表"));
    record.m_type = "Excel MES";
    info.SetMESInfo(record);
    EXPECT_EQ(info.FieldText(1124), "M-2");
    EXPECT_EQ(info.FieldText(1128), "0x22");
    record.m_type = "Dravo";
    info.SetMESInfo(record);
    EXPECT_EQ(info.FieldText(1127), "one.pyj");
    record.m_type = "Pelkor";
    info.SetMESInfo(record);
    // A type matching neither group must clear the fields, not leave the Dravo values from the
    // call before.
    EXPECT_TRUE(info.FieldText(1125).isEmpty());
}
