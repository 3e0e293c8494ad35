// The Qt widget behind one configuration control (group box, check box,
// radio button, label, edit or combo box), and the factory that places
// them on a configuration page.
#pragma once

#include "DrvShared/ICtrlWnd.h"

#include <QPointer>
#include <QWidget>

class CQtCtrlWnd : public ICtrlWnd {
public:
    explicit CQtCtrlWnd(QWidget* widget) : m_widget(widget) {}
    ~CQtCtrlWnd() override;

    bool IsChecked() const override;
    void SetChecked(bool checked) override;
    CString GetText() const override;
    void SetText(const CString& text) override;
    int GetCurSel() const override;
    void SetCurSel(int index) override;
    void AddItem(const CString& text) override;
    void Enable(bool enabled) override;
    bool IsEnabled() const override;

    QWidget* Widget() const { return m_widget; }

private:
    QPointer<QWidget> m_widget;
};

class CQtCtrlWndFactory : public ICtrlWndFactory {
public:
    explicit CQtCtrlWndFactory(QWidget* page) : m_page(page) {}
    std::unique_ptr<ICtrlWnd> CreateWnd(CXMLCtrlBase& ctrl, ICtrlWnd* parent, bool visible) override;

private:
    QWidget* m_page;
};
