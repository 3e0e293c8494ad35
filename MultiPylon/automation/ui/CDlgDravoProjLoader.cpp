#include "CDlgDravoProjLoader.h"

#include "automation/ScanXmlReader.h"

#include "common/platform/CodePage.h"

#include <QLineEdit>
#include <QMetaObject>
#include <QPointer>

CDlgDravoProjLoader::CDlgDravoProjLoader(const CMultiCfg& cfg, CMESBase& record, QWidget* parent,
                                         ScannerServiceFactory factory)
    : CDlgMesLoaderBase(CMESProjLookup::Family::Dravo, cfg, record, 1125, "整机编码:", 1124, "条形码:", parent),
      m_scanner(std::move(factory))
{
    setObjectName("186");
    setWindowTitle("Dravo Project Loader");
    OnInitDialog();
}

void CDlgDravoProjLoader::OnInitDialog()
{
    m_scanner.Init(this);
    const int found = m_scanner.Discover();
    if (found == 0) MsgBox(0, "%s", kNoScanner);
    else if (found < 0) MsgBox(0, "%s", kScannerFailed);
    m_barcode->setFocus();
}

void CDlgDravoProjLoader::OnScanData(int16_t, const CString& scanXml)
{
    QPointer<CDlgDravoProjLoader> self(this);
    const CString xml = scanXml;
    QMetaObject::invokeMethod(
        this, [self, xml] {
            if (self) self->TakeScan(xml);
        },
        Qt::QueuedConnection);
}

CString CDlgDravoProjLoader::ScannedLabel(const CString& scanXml)
{
    const std::string text = scanXml.GetString();
    ScanXmlElement table[1];
    table[0].name = "datalabel";
    ScanXmlReader reader(text.data(), text.size());
    reader.Prepare(table, 1);
    reader.NextRecord(nullptr);
    if (!table[0].content.pos) return CString();
    const char16_t* units = reader.HexListToText(table[0].content.pos, table[0].content.len);
    if (!units) return CString();
    std::string utf16;
    for (const char16_t* u = units; *u; ++u) {
        utf16 += char(*u & 0xFF);
        utf16 += char(*u >> 8);
    }
    std::string local;
    cp::Utf16LEToLocal(utf16, local);
    return CString(local);
}

void CDlgDravoProjLoader::TakeScan(const CString& scanXml)
{
    const CString label = ScannedLabel(scanXml);
    QWidget* focus = focusWidget();
    if (focus == m_barcode) {
        m_barcode->setText(QString::fromStdString(label.GetString()));
        PrintLog(LOG_WARNING, "扫描得到的二维码为:%s", label.GetString());
    } else if (focus == m_machineCode) {
        m_machineCode->setText(QString::fromStdString(label.GetString()));
        PrintLog(LOG_WARNING, "扫描得到的整机编码为:%s", label.GetString());
    }
    // Every scan presses OK.
    QMetaObject::invokeMethod(this, [this] { OnOK(); }, Qt::QueuedConnection);
}
