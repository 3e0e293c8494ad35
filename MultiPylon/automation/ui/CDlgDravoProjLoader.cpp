/*
 * Takes scanner events, decodes the label in them, puts it into the focused code field and presses
 * OK. OnScanData only queues the XML in m_scans under m_scanLock and posts a message; event then
 * takes the waiting scans and passes each to TakeScan, so the widgets are not touched from the
 * scanner's callback.
 */
#include "CDlgDravoProjLoader.h"

#include "automation/ScanXmlReader.h"

#include "common/platform/CodePage.h"
#include "ui/ShellMsg.h"

#include <QLineEdit>

namespace {
constexpr UINT WM_DRAVO_SCAN = WM_USER + 1;
}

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
    // Init has to come before Discover. A positive result passes silently; zero and negative ones
    // get different messages.
    m_scanner.Init(this);
    const int found = m_scanner.Discover();
    if (found == 0) MsgBox(0, "%s", kNoScanner);
    else if (found < 0) MsgBox(0, "%s", kScannerFailed);
    m_barcode->setFocus();
}

void CDlgDravoProjLoader::OnScanData(int16_t, const CString& scanXml)
{
    bool first;
    {
        std::lock_guard<std::mutex> l(m_scanLock);
        first = m_scans.empty();
        m_scans.push_back(scanXml);
    }
    // One message per batch: the handler takes every scan waiting.
    if (first) PostMessage(this, WM_DRAVO_SCAN);
}

bool CDlgDravoProjLoader::event(QEvent* e)
{
    if (CWinMsgEvent::Is(e) && static_cast<CWinMsgEvent*>(e)->Message() == WM_DRAVO_SCAN) {
        std::vector<CString> scans;
        {
            // The swap keeps the lock short. A scan arriving during the loop below finds the queue
            // empty again and posts its own message.
            std::lock_guard<std::mutex> l(m_scanLock);
            scans.swap(m_scans);
        }
        for (const CString& xml : scans) TakeScan(xml);
        return true;
    }
    return CDlgMesLoaderBase::event(e);
}

// Returns an empty string when the XML has no datalabel element or its hexadecimal list cannot be
// converted.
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
    // Stops at the zero unit and writes the low byte first, as the conversion expects: 0x4E2D
    // becomes 2D 4E.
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
    // With the focus elsewhere the label is dropped, but OK is still pressed.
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
