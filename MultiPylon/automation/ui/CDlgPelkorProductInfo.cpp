/*
 * Shows the serial number and product information of one site, read from the connector while the
 * dialog is built. The constructor creates the widgets first; OnInitDialog then looks the site up
 * by its alias and fills them.
 */
#include "CDlgPelkorProductInfo.h"

#include "automation/CMESPelkor.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

CDlgPelkorProductInfo::CDlgPelkorProductInfo(CMESPelkor* connector, const CString& siteAlias, QWidget* parent)
    : CDialog(parent), m_connector(connector), m_alias(siteAlias)
{
    setObjectName(QString::number(IDD));
    setWindowTitle(QString::fromUtf8("产品信息表"));
    auto* box = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    m_snEdit = new QLineEdit(this);
    m_snEdit->setObjectName(QString::number(IDC_SN));
    m_snEdit->setReadOnly(true);
    m_infoEdit = new QPlainTextEdit(this);
    m_infoEdit->setObjectName(QString::number(IDC_INFO));
    m_infoEdit->setReadOnly(true);
    form->addRow(new QLabel(QString::fromUtf8("产品SN："), this), m_snEdit);
    form->addRow(new QLabel(QString::fromUtf8("产品信息："), this), m_infoEdit);
    box->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    box->addWidget(buttons);
    OnInitDialog();
}

void CDlgPelkorProductInfo::OnInitDialog()
{
    MESSiteInfo entry;
    // An alias without an entry in the connector leaves both fields untouched, which means blank
    // after construction.
    if (!m_connector || !m_connector->FindSiteInfoByAlias(m_alias, entry)) return;
    CString info = entry.productInfo;
    // The doubled backslashes match the written-out escape, so the text A\r\nB is shown as two
    // lines. The replacement works on info, a copy, and leaves entry as it was found.
    info.Replace("\\r\\n", "\n");
    m_snEdit->setText(QString::fromStdString(entry.sn.str()));
    m_infoEdit->setPlainText(QString::fromStdString(info.str()));
}

QString CDlgPelkorProductInfo::SNText() const { return m_snEdit->text(); }

QString CDlgPelkorProductInfo::InfoText() const { return m_infoEdit->toPlainText(); }
