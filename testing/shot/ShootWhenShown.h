// Shared by the picture programs: once a modal dialog is up, let the step
// fill it, save its picture and close it. `tool` prefixes the error line
// when no dialog came up (the program then ends with 1).
#pragma once

#include <QApplication>
#include <QPixmap>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <functional>

namespace shot {

inline void ShootWhenShown(const char* tool, const QString& out, std::function<void(QWidget*)> step, int waitMs = 700)
{
    QTimer::singleShot(waitMs, [tool, out, step] {
        QWidget* dlg = QApplication::activeModalWidget();
        if (!dlg) {
            std::fprintf(stderr, "%s: no dialog shown\n", tool);
            QApplication::exit(1);
            return;
        }
        if (step) step(dlg);
        QTimer::singleShot(400, [dlg, out] {
            const bool ok = dlg->grab().save(out);
            std::printf("%s %s\n", ok ? "wrote" : "could not write", out.toStdString().c_str());
            dlg->close();
        });
    });
}

} // namespace shot
