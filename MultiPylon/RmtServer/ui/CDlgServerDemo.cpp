#include "CDlgServerDemo.h"

#include "CDlgDemoSite.h"

#include "RmtServer/CDemoModel.h"
#include "common/platform/MsgBoxHook.h"

#include <QCloseEvent>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPointer>

#include <algorithm>

namespace {
constexpr int kMargin = 10;
constexpr int kRowGap = 10;
constexpr int kPerRow = 8;
constexpr int kDelayRow = 30;
} // namespace

CDlgServerDemo::CDlgServerDemo(CDemoModel& model, QWidget* parent) : CDialog(parent), m_model(model)
{
    setWindowTitle("Server Demo Setting");
    auto* delayLabel = new QLabel("Delay:", this);
    m_delay = new QLineEdit(QString::number(model.DelayText()), this);
    m_delay->setValidator(new QIntValidator(this));
    auto* ms = new QLabel("ms", this);
    delayLabel->move(kMargin, kMargin + 4);
    m_delay->setGeometry(kMargin + 50, kMargin, 80, 24);
    ms->move(kMargin + 136, kMargin + 4);
    connect(m_delay, &QLineEdit::textChanged, this, [this](const QString& text) { m_model.SetDelay(text.toInt()); });

    // The panels from the anchor below the delay: eight to a row.
    const int anchorX = kMargin, anchorY = kMargin + kDelayRow;
    int right = 0, bottom = anchorY;
    for (int i = 0; i < model.SiteCount(); ++i) {
        auto* panel = new CDlgDemoSite(model, i, this);
        const int w = panel->width(), h = panel->height();
        const int x = anchorX + (i % kPerRow) * w, y = anchorY + (i / kPerRow) * (h + kRowGap);
        panel->move(x, y);
        right = std::max(right, x + w);
        bottom = std::max(bottom, y + h);
        m_panels.push_back(panel);
    }
    setFixedSize(std::max(right, 200) + 20, bottom + 40);

    // SetAdapterEn changes the enables on the server's thread: the window
    // follows on its own. The call goes by name, so the queued call is made
    // and freed inside Qt and nothing of ours crosses the threads (a lambda
    // would be freed on either thread, ordered only by Qt's own counts).
    QPointer<CDlgServerDemo> self(this);
    m_model.SetChangedHandler([self] {
        if (self) QMetaObject::invokeMethod(self, "RefreshSites", Qt::QueuedConnection);
    });
}

CDlgServerDemo::~CDlgServerDemo() { m_model.SetChangedHandler(nullptr); }

int CDlgServerDemo::RefreshSites()
{
    for (CDlgDemoSite* panel : m_panels) panel->RefreshEnable();
    return 0;
}

void CDlgServerDemo::closeEvent(QCloseEvent* event)
{
    if (m_allowClose) {
        event->accept();
        return;
    }
    ShowMessageBox("关闭服务器，该窗口会自动关闭", "MultiPylon", MB_OK);
    event->ignore();
}

void CDlgServerDemo::reject()
{
    if (m_allowClose) {
        QDialog::reject();
        return;
    }
    ShowMessageBox("关闭服务器，该窗口会自动关闭", "MultiPylon", MB_OK);
}
