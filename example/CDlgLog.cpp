/*
 * Stamps log lines with the local time of the call and appends them to a list widget on the
 * window's own thread.
 */
#include "CDlgLog.h"

#include "common/platform/TimeUtil.h"

#include <QListWidget>
#include <QMetaObject>
#include <QVBoxLayout>

#include <cstdio>

CDlgLog::CDlgLog(QWidget* parent) : QDialog(parent), m_list(new QListWidget(this))
{
    setWindowTitle(QString::fromUtf8("日志输出窗口"));
    m_list->setObjectName("ctl1036");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list);
    resize(688, 284);
}

void CDlgLog::Post(int level, const std::string& text)
{
    SYSTEMTIME st;
    GetLocalTime(&st);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "[%d/%02d/%02d %02d:%02d:%02d.%03d]:", st.wYear, st.wMonth, st.wDay, st.wHour,
                  st.wMinute, st.wSecond, st.wMilliseconds);
    const QString line = QString::fromUtf8(stamp) + QString::fromUtf8(text.c_str());
    // Widgets may be touched only on their own thread, so the append is queued. The lambda holds
    // its own copy of the line, since the caller's text may be gone by then.
    QMetaObject::invokeMethod(this, [this, level, line] { Append(level, line); }, Qt::QueuedConnection);
}

void CDlgLog::Append(int, const QString& line) { m_list->addItem(line); }
