/*
 * Moves the scan switches and the broadcast address between the settings record and the widgets of
 * one page. LoadSetting fills the widgets from the record and SaveSetting writes them back. The
 * address is checked before the first write, so a refused save leaves the record as it came in.
 */
#include "CDlgDevMngSetting.h"

#include "common/CMultiCfg.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {
bool IsDottedIPv4(const QString& text)
{
    const QStringList parts = text.split('.');
    if (parts.size() != 4) return false;
    for (const QString& p : parts) {
        bool ok = false;
        const int v = p.toInt(&ok);
        if (!ok || p.isEmpty() || p.size() > 3 || v < 0 || v > 255) return false;
        // toInt also reads a sign or a space, so "+12" gets through the checks above and is turned
        // away here.
        for (QChar c : p)
            if (!c.isDigit()) return false;
    }
    return true;
}
} // namespace

CDlgDevMngSetting::CDlgDevMngSetting(QWidget* parent) : QWidget(parent)
{
    setObjectName("177");
    auto* box = new QVBoxLayout(this);
    auto check = [this, box](int id, const char* text) {
        auto* c = new QCheckBox(text, this);
        c->setObjectName(QString::number(id));
        box->addWidget(c);
        return c;
    };
    m_scanUsb = check(1133, "Scan the sites which are connected via usb");
    m_scanNet = check(1134, "Scan the sites which are connected via ethernet");
    m_autoConnect = check(1174, "Scan and connect the sites when the software starts");
    auto* form = new QFormLayout;
    m_broadcast = new QLineEdit(this);
    m_broadcast->setObjectName("1269");
    // The longest address has four parts of three digits and three dots: 4 * 3 + 3 = 15.
    m_broadcast->setMaxLength(15);
    form->addRow("Broadcast address:", m_broadcast);
    box->addLayout(form);
    box->addStretch(1);
}

int CDlgDevMngSetting::LoadSetting(const CMultiCfg& cfg)
{
    m_scanUsb->setChecked(cfg.ScanUSB != 0);
    m_scanNet->setChecked(cfg.ScanNET != 0);
    m_autoConnect->setChecked(cfg.AutoConnect != 0);
    m_broadcast->setText(QString::fromUtf8(cfg.NetBroadcastAddr.GetString()));
    return 1;
}

int CDlgDevMngSetting::SaveSetting(CMultiCfg& cfg)
{
    // An address field holds an address or nothing that could be sent to.
    const QString text = m_broadcast->text().trimmed();
    if (!IsDottedIPv4(text)) {
        m_broadcast->setFocus();
        return Refuse(kBadAddress);
    }
    cfg.ScanUSB = m_scanUsb->isChecked() ? 1 : 0;
    cfg.ScanNET = m_scanNet->isChecked() ? 1 : 0;
    cfg.AutoConnect = m_autoConnect->isChecked() ? 1 : 0;
    cfg.NetBroadcastAddr = CString(text.toUtf8().constData());
    return 1;
}
