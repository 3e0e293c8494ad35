/*
 * Puts Qt widgets behind the ICtrlWnd interface, so that the control classes need not know Qt. The
 * factory picks a widget by the control's type and places it on the page or inside its parent's
 * widget. The wrapper casts the widget on each call, and a call that does not suit it does nothing
 * or returns a neutral value such as -1 or an empty string.
 */
#include "CQtCtrlWnd.h"

#include "CXMLEdit.h"
#include "DrvShared/CXMLTextEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QRegularExpressionValidator>

CQtCtrlWnd::~CQtCtrlWnd()
{
    // The wrapper owns the widget, but Qt also deletes children along with their parent, as with a
    // group box. The QPointer is then null already and the delete does nothing, so the widget is
    // not freed twice.
    delete m_widget.data();
}

bool CQtCtrlWnd::IsChecked() const
{
    auto* b = qobject_cast<QAbstractButton*>(m_widget.data());
    return b && b->isChecked();
}

void CQtCtrlWnd::SetChecked(bool checked)
{
    auto* b = qobject_cast<QAbstractButton*>(m_widget.data());
    if (!b) return;
    // A radio button of an exclusive group does not uncheck itself; the
    // field decides each button's state on its own.
    const bool exclusive = b->autoExclusive();
    // Exclusivity is lifted just for the change and restored below; while it is on, Qt ignores the
    // request to uncheck the checked button.
    if (!checked && exclusive) b->setAutoExclusive(false);
    b->setChecked(checked);
    if (!checked && exclusive) b->setAutoExclusive(true);
}

CString CQtCtrlWnd::GetText() const
{
    if (auto* e = qobject_cast<QLineEdit*>(m_widget.data())) return CString(e->text().toStdString());
    if (auto* c = qobject_cast<QComboBox*>(m_widget.data())) return CString(c->currentText().toStdString());
    return CString();
}

// Affects line edits alone; the choice in a combo box is set with SetCurSel.
void CQtCtrlWnd::SetText(const CString& text)
{
    if (auto* e = qobject_cast<QLineEdit*>(m_widget.data())) e->setText(QString::fromStdString(text.str()));
}

int CQtCtrlWnd::GetCurSel() const
{
    auto* c = qobject_cast<QComboBox*>(m_widget.data());
    return c ? c->currentIndex() : -1;
}

void CQtCtrlWnd::SetCurSel(int index)
{
    // With three items, index 2 picks the last one, while 3 clears the selection instead of
    // keeping the old one.
    if (auto* c = qobject_cast<QComboBox*>(m_widget.data())) c->setCurrentIndex(index < c->count() ? index : -1);
}

void CQtCtrlWnd::AddItem(const CString& text)
{
    if (auto* c = qobject_cast<QComboBox*>(m_widget.data())) c->addItem(QString::fromStdString(text.str()));
}

void CQtCtrlWnd::Enable(bool enabled)
{
    if (m_widget) m_widget->setEnabled(enabled);
}

bool CQtCtrlWnd::IsEnabled() const
{
    return m_widget && m_widget->isEnabled();
}

std::unique_ptr<ICtrlWnd> CQtCtrlWndFactory::CreateWnd(CXMLCtrlBase& ctrl, ICtrlWnd* parent, bool visible)
{
    QWidget* host = m_page;
    // A null parent, or one whose widget is gone, falls back to the page. The geometry set below
    // is relative to the host chosen here.
    if (auto* p = dynamic_cast<CQtCtrlWnd*>(parent); p && p->Widget()) host = p->Widget();
    const QString name = QString::fromStdString(ctrl.m_name.str());
    QWidget* w = nullptr;
    if (ctrl.m_type == "Group") {
        w = new QGroupBox(name, host);
    } else if (ctrl.m_type == "CheckBox") {
        w = new QCheckBox(name, host);
    } else if (ctrl.m_type == "RadioBox") {
        w = new QRadioButton(name, host);
    } else if (ctrl.m_type == "Static") {
        auto* l = new QLabel(name, host);
        l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        w = l;
    } else if (ctrl.m_type == "ComboBox") {
        w = new QComboBox(host);
    } else if (auto* edit = dynamic_cast<CXMLTextEdit*>(&ctrl)) {
        auto* e = new CXMLEdit(host, edit->m_valueType == "HEX");
        e->setMaxLength(edit->TextLimit());
        if (edit->m_password) e->setEchoMode(QLineEdit::Password);
        // The validator limits what the user types; text set by the program does not pass through
        // it.
        if (edit->m_valueType == "DEC")
            e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), e));
        w = e;
    }
    // A type that matches no branch gives null, which the caller has to expect.
    if (!w) return nullptr;
    QFont font("Courier New");
    font.setPointSize(10);
    w->setFont(font);
    const CtrlRect r = ctrl.GetCtrlRect();
    w->setGeometry(r.left, r.top, r.Width(), r.Height());
    // Needed because Qt leaves a child hidden when it is added to a parent that is already
    // showing.
    w->setVisible(visible);
    return std::make_unique<CQtCtrlWnd>(w);
}
