/*
 * Collects serial number, fixture code and second barcode, checks them and keeps them in the
 * dialog; with a connector they also become its last values and a new site entry. OnInitDialog,
 * run at the end of the constructor, prefills the fields from the connector's last values. OnOK is
 * both the step from field to field and the final check, depending on which field has the focus.
 */
#include "CDlgPelkorSNScan.h"

#include "automation/CMESPelkor.h"
#include "common/platform/MsgBoxHook.h"
#include "devlink/SITEINFO.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString Q(const CString& s) { return QString::fromStdString(s.str()); }
CString C(const QString& s) { return CString(s.toStdString()); }

} // namespace

CDlgPelkorSNScan::CDlgPelkorSNScan(CMESPelkor* connector, SITEINFO* site, QWidget* parent)
    : CDialog(parent), m_connector(connector), m_site(site)
{
    setObjectName(QString::number(IDD));
    setWindowTitle(QString::fromUtf8("SN扫描"));
    // Room for a whole work order or product serial number.
    setMinimumWidth(420);
    auto* box = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    auto edit = [this](int id, bool readOnly) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::number(id));
        e->setReadOnly(readOnly);
        return e;
    };
    m_operatorEdit = edit(IDC_OPERATOR, true);
    m_aliasEdit = edit(IDC_ALIAS, true);
    m_stationEdit = edit(IDC_STATION, true);
    m_snEdit = edit(IDC_SN, false);
    m_fixtureEdit = edit(IDC_FIXTURE, false);
    m_barcode2Edit = edit(IDC_BARCODE2, false);
    m_typeCombo = new QComboBox(this);
    m_typeCombo->setObjectName(QString::number(IDC_TYPE));
    // The combo box is in no layout; if it were not hidden it would appear on top of the form.
    m_typeCombo->hide();
    form->addRow(new QLabel(QString::fromUtf8("操作人员："), this), m_operatorEdit);
    form->addRow(new QLabel(QString::fromUtf8("站点别名:"), this), m_aliasEdit);
    form->addRow(new QLabel(QString::fromUtf8("工位编号："), this), m_stationEdit);
    form->addRow(new QLabel(QString::fromUtf8("工单号/产品SN: "), this), m_snEdit);
    form->addRow(new QLabel(QString::fromUtf8("治具编码："), this), m_fixtureEdit);
    form->addRow(new QLabel(QString::fromUtf8("条码2："), this), m_barcode2Edit);
    box->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    // Enter in a line edit presses the default button and so reaches OnOK while the focus is still
    // in that edit. The field-to-field steps there depend on this.
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &CDlgPelkorSNScan::OnOK);
    box->addWidget(buttons);
    OnInitDialog();
}

void CDlgPelkorSNScan::OnInitDialog()
{
    m_initialFocus = m_snEdit;
    if (m_connector) {
        m_operatorEdit->setText(Q(m_connector->GetOperator()));
        for (int i = 0; i < m_connector->GetTypeCount(); ++i) m_typeCombo->addItem(Q(m_connector->GetTypeName(i)));
        m_typeCombo->setCurrentIndex(m_typeCombo->findText(Q(m_connector->GetCurType())));
        m_snEdit->setText(Q(m_connector->GetLastSN()));
        m_stationEdit->setText(Q(m_connector->GetStationNo()));
        m_fixtureEdit->setText(Q(m_connector->GetLastFixture()));
        m_barcode2Edit->setText(Q(m_connector->GetLastBarcode2()));
        // With a serial number carried over, input starts at the fixture code, and two Enters
        // instead of three complete the dialog.
        if (!m_connector->GetLastSN().IsEmpty()) m_initialFocus = m_fixtureEdit;
    }
    if (m_site) m_aliasEdit->setText(Q(m_site->strAlias));
    m_initialFocus->setFocus();
}

void CDlgPelkorSNScan::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Applied at the first show; the pointer is then cleared, so a later show leaves the focus
    // where the user had it.
    if (m_initialFocus) m_initialFocus->setFocus();
    m_initialFocus = nullptr;
}

void CDlgPelkorSNScan::OnOK()
{
    QWidget* focus = focusWidget();
    if (focus == m_snEdit) {
        m_fixtureEdit->setFocus();
        // With the old text selected, the next scan replaces it instead of being added to it.
        m_fixtureEdit->selectAll();
        return;
    }
    if (focus == m_fixtureEdit) {
        m_barcode2Edit->setFocus();
        m_barcode2Edit->selectAll();
        return;
    }
    // Reached from the second barcode field or from another focus such as the OK button. The
    // second barcode may be empty; the other two are required.
    const CString sn = C(m_snEdit->text()), fixture = C(m_fixtureEdit->text()), bc2 = C(m_barcode2Edit->text());
    if (sn.IsEmpty()) {
        ShowMessageBox("SN不能为空, 请先输入或者用扫描枪扫描", "MultiPylon", MB_OK | MB_ICONWARNING);
        return;
    }
    if (fixture.IsEmpty()) {
        ShowMessageBox("治具编码不能为空, 请先输入或者用扫描枪扫描", "MultiPylon", MB_OK | MB_ICONWARNING);
        return;
    }
    // The three go into fixed fields of the MES records: refused, never cut.
    CString error;
    if (!CMESPelkor::CheckRecordTexts(sn, fixture, CString(), bc2, error)) {
        ShowMessageBox(error.str(), "MultiPylon", MB_OK | MB_ICONWARNING);
        return;
    }
    // Kept in the dialog too, so the getters work without a connector.
    m_sn = sn;
    m_fixture = fixture;
    m_barcode2 = bc2;
    if (m_connector) {
        m_connector->SetLastSN(sn);
        m_connector->SetLastFixture(fixture);
        m_connector->SetLastBarcode2(bc2);
        // The entry is added before the dialog closes, so the caller finds it in the connector
        // when exec() returns. CDlgPelkorProductInfo looks entries up by the alias set here.
        MESSiteInfo info;
        info.sn = sn;
        info.toolCode = fixture;
        info.barcode2 = bc2;
        if (m_site) info.siteAlias = m_site->strAlias;
        m_connector->AddSiteInfo(info);
    }
    QDialog::accept();
}
