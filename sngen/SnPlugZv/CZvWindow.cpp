/*
 * Shows a path line and a browse button as a settings window in the host's view; the button's file
 * dialog puts its choice into the line, and the guarded window pointer allows for the host
 * destroying the widgets first.
 */
#include "CZvWindow.h"

#include "common/ShownText.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

namespace {
constexpr int kWidth = 360;
constexpr int kHeight = 60;
}

struct CZvWindow::Controls {
    QPointer<QWidget> window;
};

CZvWindow* CZvWindow::Create(void* parent, int* width, int* height)
{
    if (!parent) return nullptr;
    auto* c = new Controls;
    c->window = new QWidget(static_cast<QWidget*>(parent));
    c->window->setObjectName("SnPlugZvSettings");
    auto* row = new QHBoxLayout(c->window);
    auto* path = new QLineEdit(c->window);
    path->setObjectName("4004");
    auto* browse = new QPushButton("...", c->window);
    browse->setObjectName("4005");
    row->addWidget(path, 1);
    row->addWidget(browse);
    // With the window as context the connection ends when the window does, so w and its child path
    // are valid whenever the handler runs.
    QObject::connect(browse, &QPushButton::clicked, c->window, [w = c->window.data(), path] {
        const QString file = QFileDialog::getOpenFileName(w, QString(), QString(), SHOWN_TEXT("ini File(*.ini)"));
        // A cancelled dialog returns an empty name, which must not wipe the line.
        if (!file.isEmpty()) path->setText(file);
    });
    c->window->setFixedSize(kWidth, kHeight);
    if (width) *width = kWidth;
    if (height) *height = kHeight;
    return new CZvWindow(c);
}

CZvWindow::~CZvWindow()
{
    // Null when the host has already destroyed the window; the delete then does nothing.
    delete m_c->window.data();
    delete m_c;
}

bool CZvWindow::Show(bool show)
{
    if (!m_c->window) return false;
    m_c->window->setVisible(show);
    return true;
}
