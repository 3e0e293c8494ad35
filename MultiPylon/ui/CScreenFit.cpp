#include "CScreenFit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

QRect CScreenFit::Fit(const QRect& wanted, const QRect& area)
{
    if (!area.isValid()) return wanted;
    const int width = std::min(wanted.width(), area.width());
    const int height = std::min(wanted.height(), area.height());
    const int x = std::clamp(wanted.x(), area.left(), area.left() + area.width() - width);
    const int y = std::clamp(wanted.y(), area.top(), area.top() + area.height() - height);
    return QRect(x, y, width, height);
}

void CScreenFit::Place(QWidget* window, const QRect& wantedGeometry)
{
    if (!window) return;
    QScreen* screen = window->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) {
        window->setGeometry(wantedGeometry);
        return;
    }
    // The title bar and borders count: the frame must fit, not only the
    // client area (before the window is first shown they are not known yet).
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    const QMargins margins(client.left() - frame.left(), client.top() - frame.top(),
                           frame.right() - client.right(), frame.bottom() - client.bottom());
    const QRect fitted = Fit(wantedGeometry.marginsAdded(margins), screen->availableGeometry());
    window->setGeometry(fitted.marginsRemoved(margins));
}
