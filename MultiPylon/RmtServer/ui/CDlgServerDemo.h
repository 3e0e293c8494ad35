// The demo window of server mode ("Server Demo Setting"): one panel per
// virtual site, eight to a row, and the duration of a demo job. It shows
// and edits the demo model; the server's jobs read the model, never the
// widgets. It closes with the server only: closing it by hand is refused
// with a message.
#pragma once

#include "ui/CDialog.h"

#include <vector>

class CDemoModel;
class CDlgDemoSite;
class QLineEdit;

class CDlgServerDemo : public CDialog {
    Q_OBJECT
public:
    explicit CDlgServerDemo(CDemoModel& model, QWidget* parent = nullptr);
    ~CDlgServerDemo() override;

    const std::vector<CDlgDemoSite*>& Panels() const { return m_panels; }
    QLineEdit* DelayEdit() const { return m_delay; }
    // Every panel's lists enabled as the model says (GUI thread). 0.
    Q_INVOKABLE int RefreshSites();
    // Lets the window close (the server is ending).
    void AllowClose() { m_allowClose = true; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    CDemoModel& m_model;
    std::vector<CDlgDemoSite*> m_panels;
    QLineEdit* m_delay = nullptr;
    bool m_allowClose = false;
};
