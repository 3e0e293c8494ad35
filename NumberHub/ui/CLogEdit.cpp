/*
 * Formats log lines on the calling thread and queues them to the window's thread, where Append
 * trims the list and rewrites the whole text. The first line, "Prompt::", counts towards the limit
 * and scrolls out like any other.
 */
#include "CLogEdit.h"

#include "common/CLogMsg.h"
#include "common/platform/TimeUtil.h"

#include <QFont>
#include <QMetaObject>
#include <QScrollBar>

#include <cstdarg>
#include <cstdio>

CLogEdit::CLogEdit(QWidget* parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::NoTextInteraction);
    QFont font("Consolas");
    font.setStyleHint(QFont::Monospace);
    font.setPointSize(9);
    setFont(font);
    m_lines.append("Prompt::");
    setPlainText(m_lines.front());
}

void CLogEdit::log(int, const char* fmt, ...)
{
    char buf[6144];
    int pre = 0;
    if (m_timeStamp) {
        SYSTEMTIME st;
        CLogMsg::LogLocalTime(&st);
        pre = std::snprintf(buf, sizeof buf, "[%04d%02d%02d_%02d%c%02d%c%02d]", st.wYear, st.wMonth, st.wDay, st.wHour,
                            ':', st.wMinute, ':', st.wSecond);
    }
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf + pre, sizeof buf - size_t(pre), fmt, ap);
    va_end(ap);
    // A line too long for the buffer is dropped whole, not cut. The stamp takes 19 characters,
    // which leaves 6123 bytes for the message.
    if (n < 0 || pre + n > 6142) return;
    QMetaObject::invokeMethod(this, "Append", Qt::QueuedConnection, Q_ARG(QString, QString::fromUtf8(buf)));
}

void CLogEdit::Append(const QString& line)
{
    m_lines.append(line);
    while (m_lines.size() > kLineLimit) m_lines.removeFirst();
    // Rewriting the text loses the scroll position, so the view is moved back to the newest line.
    setPlainText(m_lines.join('\n'));
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}
