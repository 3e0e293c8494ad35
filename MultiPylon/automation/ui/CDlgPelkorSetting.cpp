/*
 * Shows the connector's settings and writes them back in two steps. The constructor fills the
 * controls through LoadSetting, and accept() just remembers the chosen type and closes. The
 * connector and its file change when the caller then runs SaveSetting, so after Cancel it must not
 * be called.
 */
#include "CDlgPelkorSetting.h"

#include "automation/CMESPelkor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

QString Q(const CString& s) { return QString::fromStdString(s.str()); }
CString C(const QString& s) { return CString(s.toStdString()); }

// Texts of pelkor.ini are read back with at most 259 characters.
constexpr int kTextMax = 259;

} // namespace

CDlgPelkorSetting::CDlgPelkorSetting(CMESPelkor* connector, QWidget* parent) : CDialog(parent), m_connector(connector)
{
    setObjectName(QString::number(IDD));
    setWindowTitle(QString::fromUtf8("相关设置"));
    auto* box = new QVBoxLayout(this);
    m_showProduct = new QCheckBox(QString::fromUtf8("扫描SN后显示产品信息"), this);
    m_showProduct->setObjectName(QString::number(IDC_SHOWPRODUCT));
    box->addWidget(m_showProduct);
    auto* form = new QFormLayout();
    m_curType = new QComboBox(this);
    m_curType->setObjectName(QString::number(IDC_CURTYPE));
    m_loopReport = new QSpinBox(this);
    m_loopReport->setObjectName(QString::number(IDC_LOOPREPORT));
    // The spin box clamps to its range: a stored count of 1000000 is shown, and on saving written
    // back, as 999999.
    m_loopReport->setRange(0, 999999);
    form->addRow(new QLabel(QString::fromUtf8("默认烧录类型："), this), m_curType);
    form->addRow(new QLabel(QString::fromUtf8("失败几次后直接上报："), this), m_loopReport);
    box->addLayout(form);

    auto* ftp = new QGroupBox("FTP", this);
    auto* ftpForm = new QFormLayout(ftp);
    auto edit = [this](int id) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::number(id));
        e->setMaxLength(kTextMax);
        return e;
    };
    m_server = edit(IDC_SERVER);
    m_login = edit(IDC_LOGIN);
    m_password = edit(IDC_PASSWORD);
    // This masks the display; text() still returns the typed password, which SaveSetting needs.
    m_password->setEchoMode(QLineEdit::Password);
    m_port = new QSpinBox(this);
    m_port->setObjectName(QString::number(IDC_PORT));
    m_port->setRange(0, 65535);
    m_subDir = edit(IDC_SUBDIR);
    ftpForm->addRow(new QLabel(QString::fromUtf8("服务器："), this), m_server);
    ftpForm->addRow(new QLabel(QString::fromUtf8("用户名："), this), m_login);
    ftpForm->addRow(new QLabel(QString::fromUtf8("密码："), this), m_password);
    ftpForm->addRow(new QLabel(QString::fromUtf8("端口："), this), m_port);
    ftpForm->addRow(new QLabel(QString::fromUtf8("工程文件目录："), this), m_subDir);
    box->addWidget(ftp);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CDlgPelkorSetting::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    box->addWidget(buttons);
    LoadSetting();
}

void CDlgPelkorSetting::LoadSetting()
{
    if (!m_connector) return;
    // A stored value other than 1 shows as unchecked, and saving turns it into 0.
    m_showProduct->setChecked(m_connector->GetShowProduct() == 1);
    m_loopReport->setValue(m_connector->GetLoopReport());
    const FtpServerPara& ftp = m_connector->GetFtpPara();
    m_server->setText(Q(ftp.host));
    m_login->setText(Q(ftp.user));
    m_password->setText(Q(ftp.password));
    m_port->setValue(ftp.port);
    m_subDir->setText(Q(ftp.folder));
    // Emptied first, so that a repeated call does not list the types twice.
    m_curType->clear();
    for (int i = 0; i < m_connector->GetTypeCount(); ++i) m_curType->addItem(Q(m_connector->GetTypeName(i)));
    // findText gives -1 for a type that is not in the list, which leaves the combo box without a
    // selection.
    m_curType->setCurrentIndex(m_curType->findText(Q(m_connector->GetCurType())));
}

void CDlgPelkorSetting::accept()
{
    // Holds the type as it stood at OK: a later LoadSetting that refills the combo box does not
    // change what SaveSetting passes on.
    m_curTypeText = m_curType->currentText();
    QDialog::accept();
}

bool CDlgPelkorSetting::SaveSetting()
{
    if (!m_connector) return false;
    m_connector->SetShowProduct(m_showProduct->isChecked() ? 1 : 0);
    m_connector->SetLoopReport(m_loopReport->value());
    // Falls back to the combo box while accept() has not remembered a type.
    m_connector->SetCurType(C(m_curTypeText.isEmpty() ? m_curType->currentText() : m_curTypeText));
    // A reference into the connector, so the assignments take effect at once and are not undone
    // here when SaveConfig fails. SaveConfig has to come last for the file to get the new values.
    FtpServerPara& ftp = m_connector->FtpPara();
    ftp.host = C(m_server->text());
    ftp.user = C(m_login->text());
    ftp.password = C(m_password->text());
    ftp.port = m_port->value();
    ftp.folder = C(m_subDir->text());
    return m_connector->SaveConfig();
}
