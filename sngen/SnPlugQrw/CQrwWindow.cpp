/*
 * Builds the four-field settings form inside the host's view and moves its texts to and from plain
 * strings. Create makes the Qt widgets and a Controls block that the returned object owns, while
 * Qt's parent links let the host destroy the widgets first. Show, Fill and Read therefore test the
 * window pointer and do nothing once it is gone.
 */
#include "CQrwWindow.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>

namespace {
constexpr int kWidth = 360;
constexpr int kHeight = 170;
}

// The host's view may delete the window with itself before the plug-in
// lets go of it: every use goes through the guarded pointer.
struct CQrwWindow::Controls {
    QPointer<QWidget> window;
    QPointer<QLineEdit> account, password, batch, addr;
};

CQrwWindow* CQrwWindow::Create(void* parent, int* width, int* height)
{
    if (!parent) return nullptr;
    auto* c = new Controls;
    c->window = new QWidget(static_cast<QWidget*>(parent));
    c->window->setObjectName("SnPlugQrwSettings");
    auto* grid = new QGridLayout(c->window);
    auto edit = [&](const char* id) {
        // The window is the parent, so the edits are destroyed with it; that is why testing the
        // window pointer alone covers all four.
        auto* e = new QLineEdit(c->window);
        e->setObjectName(id);
        return e;
    };
    c->account = edit("4000");
    c->password = edit("4003");
    c->password->setEchoMode(QLineEdit::Password);
    c->batch = edit("4004");
    c->addr = edit("4002");
    grid->addWidget(new QLabel(QString::fromUtf8("帐号:"), c->window), 0, 0);
    grid->addWidget(c->account, 0, 1);
    grid->addWidget(new QLabel(QString::fromUtf8("密码:"), c->window), 1, 0);
    grid->addWidget(c->password, 1, 1);
    grid->addWidget(new QLabel(QString::fromUtf8("批次号:"), c->window), 2, 0);
    grid->addWidget(c->batch, 2, 1);
    grid->addWidget(new QLabel(QString::fromUtf8("烧录起始地址:"), c->window), 3, 0);
    grid->addWidget(c->addr, 3, 1);
    grid->addWidget(new QLabel(QString::fromUtf8("(16进制数)"), c->window), 3, 2);
    c->window->setFixedSize(kWidth, kHeight);
    if (width) *width = kWidth;
    if (height) *height = kHeight;
    return new CQrwWindow(c);
}

CQrwWindow::~CQrwWindow()
{
    // data() is null when the host has already destroyed the window, and the delete then does
    // nothing.
    delete m_c->window.data();
    delete m_c;
}

bool CQrwWindow::Show(bool show)
{
    if (!m_c->window) return false;
    m_c->window->setVisible(show);
    return true;
}

void CQrwWindow::Fill(const std::string& addr, const std::string& account, const std::string& password,
                      const std::string& batchNo)
{
    if (!m_c->window) return;
    m_c->addr->setText(QString::fromStdString(addr));
    m_c->account->setText(QString::fromStdString(account));
    m_c->password->setText(QString::fromStdString(password));
    m_c->batch->setText(QString::fromStdString(batchNo));
}

void CQrwWindow::Read(std::string& addr, std::string& account, std::string& password, std::string& batchNo) const
{
    if (!m_c->window) return;
    // Only the address is trimmed, as ReadCtrls refuses spaces in it: 1F000 pasted with a blank at
    // either end still passes. Blanks in the other three texts are kept.
    addr = m_c->addr->text().trimmed().toStdString();
    account = m_c->account->text().toStdString();
    password = m_c->password->text().toStdString();
    batchNo = m_c->batch->text().toStdString();
}
