/*
 * Builds a grid of five label-and-field rows with OK and Cancel, and moves the values between the
 * fields and a MESCfg through the member pointers in m_keys, so a derived dialog chooses which
 * members are edited. A caller runs LoadSetting, shows the dialog and calls SaveSetting once it
 * was accepted. The widgets carry their numeric id as object name, which is what Field and Button
 * search for.
 */
#include "CDlgMesTypeSetting.h"

#include "common/platform/MsgBoxHook.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <climits>

namespace {

QString FromLocal(const CString& text) { return QString::fromStdString(text.GetString()); }
CString ToLocal(const QString& text) { return CString(text.toStdString()); }

} // namespace

CDlgMesTypeSetting::CDlgMesTypeSetting(int dialogId, const Keys& keys, const Texts& texts, QWidget* parent)
    : CDialog(parent), m_keys(keys)
{
    setObjectName(QString::number(dialogId));
    setWindowTitle(texts.title);
    auto* box = new QVBoxLayout(this);
    m_grid = new QGridLayout();
    // Adds one row. browse is the id of its "..." button, or 0 for a row without one; the click
    // handler captures it by value because it runs long after this call has returned.
    auto row = [this](int at, const char* label, int id, int browse) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QString::number(id));
        m_grid->addWidget(new QLabel(QString::fromUtf8(label), this), at, 0);
        m_grid->addWidget(edit, at, 1);
        if (browse) {
            auto* b = new QPushButton("...", this);
            b->setObjectName(QString::number(browse));
            b->setFixedWidth(32);
            connect(b, &QPushButton::clicked, this, [this, browse] { OnBrowse(browse); });
            m_grid->addWidget(b, at, 2);
        }
        return edit;
    };
    m_barCode = row(0, texts.barCode, 1172, 1173);
    m_softCode = row(1, texts.softCode, 1174, 1175);
    m_projRoot = row(2, texts.projRoot, 1176, 1177);
    m_tryCount = row(3, texts.tryCount, 1214, 0);
    m_delay = row(4, texts.delay, 1215, 0);
    // The validator still lets unfinished input such as an empty text or a lone "-" stand in the
    // field, so OnOK parses both numbers again.
    for (QLineEdit* number : {m_tryCount, m_delay}) number->setValidator(new QIntValidator(INT_MIN, INT_MAX, number));
    m_barCode->setMinimumWidth(320);
    box->addLayout(m_grid);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(texts.ok, QDialogButtonBox::AcceptRole)->setObjectName("1");
    buttons->addButton("Cancel", QDialogButtonBox::RejectRole)->setObjectName("2");
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    box->addWidget(buttons);
}

void CDlgMesTypeSetting::LoadSetting(const MESCfg& values)
{
    m_barCode->setText(FromLocal(values.*m_keys.barCode));
    m_softCode->setText(FromLocal(values.*m_keys.softCode));
    m_projRoot->setText(FromLocal(values.*m_keys.projRoot));
    m_tryCount->setText(QString::number(values.*m_keys.tryCount));
    m_delay->setText(QString::number(values.*m_keys.delay));
}

void CDlgMesTypeSetting::SaveSetting(MESCfg& values) const
{
    values.*m_keys.barCode = ToLocal(m_barCode->text());
    values.*m_keys.softCode = ToLocal(m_softCode->text());
    values.*m_keys.projRoot = ToLocal(m_projRoot->text());
    // toInt gives 0 for a text that is no number; after OK this cannot happen, because OnOK has
    // parsed both fields.
    values.*m_keys.tryCount = m_tryCount->text().toInt();
    values.*m_keys.delay = m_delay->text().toInt();
}

void CDlgMesTypeSetting::OnBrowse(int button)
{
    QLineEdit* field = button == 1173 ? m_barCode : button == 1175 ? m_softCode : button == 1177 ? m_projRoot : nullptr;
    if (!field) return;
    QString chosen;
    if (m_choose) {
        chosen = m_choose(this, button, field->text());
    } else if (button == 1177) {
        chosen = QFileDialog::getExistingDirectory(this, kFolderTitle, field->text(), QFileDialog::ShowDirsOnly);
    } else {
        chosen = QFileDialog::getOpenFileName(this, QString(), field->text(), kExcelFilter);
    }
    // A cancelled choice keeps the text the field had.
    if (!chosen.isEmpty()) field->setText(chosen);
}

void CDlgMesTypeSetting::OnOK()
{
    // Stops at the first bad field, the retry count before the delay; the other one is looked at
    // on the next OK.
    for (QLineEdit* number : {m_tryCount, m_delay}) {
        bool ok = false;
        number->text().toInt(&ok);
        if (!ok) {
            ShowMessageBox(kNotInteger, windowTitle().toStdString(), MB_OK | MB_ICONWARNING);
            number->setFocus();
            number->selectAll();
            return;
        }
    }
    // Names the base class because the accept() override calls OnOK: a plain accept() would
    // recurse without end.
    QDialog::accept();
}

QLineEdit* CDlgMesTypeSetting::Field(int id) const { return findChild<QLineEdit*>(QString::number(id)); }

QPushButton* CDlgMesTypeSetting::Button(int id) const { return findChild<QPushButton*>(QString::number(id)); }
