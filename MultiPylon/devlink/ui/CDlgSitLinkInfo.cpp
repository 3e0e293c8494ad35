/*
 * Shows the USB, network and PC details of one site in read-only fields. The constructor does all
 * the work: it first builds every field and files it in m_fields under its control id, then copies
 * the site's texts in by the same ids. The values are taken once, so later changes to the record
 * do not appear in an open dialog.
 */
#include "CDlgSitLinkInfo.h"
#include "devlink/SITEINFO.h"
#include "ui/UiText.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CDlgSitLinkInfo::CDlgSitLinkInfo(SITEINFO* site, QWidget* parent) : CDialog(parent)
{
    setWindowTitle("Link Information");
    auto* column = new QVBoxLayout(this);
    // Creates one field and registers it under its id, which is also its object name. The ids are
    // unique only within this dialog: 1037 is the USB location here but the SVN version in
    // CDlgSiteInfo.
    auto field = [this](QFormLayout* form, int id, const char* label, bool address, bool centred) {
        auto* edit = new QLineEdit(this);
        edit->setReadOnly(true);
        edit->setObjectName(QString::number(id));
        // Addresses show as the disabled address controls they are.
        if (address) edit->setEnabled(false);
        if (centred) edit->setAlignment(Qt::AlignCenter);
        form->addRow(label, edit);
        m_fields[id] = edit;
    };
    auto* usb = new QGroupBox("USB Link", this);
    auto* usbForm = new QFormLayout(usb);
    field(usbForm, 1037, "Location:", false, false);
    field(usbForm, 1038, "HardwareID:", false, false);
    column->addWidget(usb);

    auto* net = new QGroupBox("Net Link", this);
    auto* netRow = new QHBoxLayout(net);
    auto* siteBox = new QGroupBox("Site", net);
    auto* siteForm = new QFormLayout(siteBox);
    field(siteForm, 1039, "MAC Addr:", false, true);
    field(siteForm, 1040, "IP Address:", true, false);
    field(siteForm, 1041, "Net Mask:", true, false);
    field(siteForm, 1042, "GateWay:", true, false);
    field(siteForm, 1043, "DNS:", true, false);
    field(siteForm, 1047, "DHCP:", false, true);
    auto* pcBox = new QGroupBox("PC", net);
    auto* pcForm = new QFormLayout(pcBox);
    field(pcForm, 1044, "IP Address:", true, false);
    field(pcForm, 1046, "Name:", false, false);
    netRow->addWidget(siteBox);
    netRow->addWidget(pcBox);
    column->addWidget(net);
    auto* exit = new QPushButton("Exit", this);
    column->addWidget(exit, 0, Qt::AlignRight);
    connect(exit, &QPushButton::clicked, this, &QDialog::reject);

    // The fields exist by now, so without a record they stay empty and FieldText still works.
    if (!site) return;
    auto set = [this](int id, const CString& text) {
        // An id that was not registered above makes at() throw, so each id set here needs its
        // field() call.
        m_fields.at(id)->setText(QString::fromUtf8(text.GetString()));
    };
    set(1037, site->strUsbLocation);
    set(1038, site->strUsbHwId);
    set(1039, site->strMAC);
    set(1040, site->strIP);
    set(1041, site->strNetMask);
    set(1042, site->strGateway);
    set(1043, site->strDNS);
    set(1044, site->strPCIP);
    set(1046, site->strPCName);
    // Only this value goes through UiText, since On and Off are the program's own words and the
    // others are data from the record.
    m_fields.at(1047)->setText(UiText(site->dwDHCP ? "On" : "Off"));
}

QString CDlgSitLinkInfo::FieldText(int controlId) const
{
    auto it = m_fields.find(controlId);
    // An id without a field, such as 1045, gives an empty string, just as an empty field does.
    return it == m_fields.end() ? QString() : it->second->text();
}
