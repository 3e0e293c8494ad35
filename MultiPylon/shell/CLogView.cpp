#include "CLogView.h"

#include "ui/CLogText.h"
#include "CMainFrame.h"
#include "CProgStatusBar.h"
#include "ui/ShellMsg.h"
#include "project/CProjInfo.h"

#include <QCoreApplication>
#include <QScrollBar>
#include <QTimer>

#include <cstring>

CLogView::CLogView(QWidget* parent) : CColorListBox(parent) { setObjectName("55001"); }

CLogView::~CLogView()
{
    // Lines still queued for the list carry heap texts: take them now so
    // that each is freed by the list, as every posted text is.
    m_closing = true;
    QCoreApplication::sendPostedEvents(this, CWinMsgEvent::EventType());
}

void CLogView::Print(int level, const char* fmt, ...)
{
    std::string text;
    va_list ap;
    va_start(ap, fmt);
    bool ok = CLogText::FormatText(text, fmt, ap);
    va_end(ap);
    if (!ok) return;
    if (m_pending.fetch_add(1) >= kMaxPendingLines) {
        m_pending.fetch_sub(1);
        m_dropped.fetch_add(1);
        return;
    }
    char* copy = new char[text.size() + 1];
    std::memcpy(copy, text.c_str(), text.size() + 1);
    if (!PostMessage(this, WM_LOG_ADDLINE, WPARAM(copy), LPARAM(level))) {
        m_pending.fetch_sub(1);
        delete[] copy;
    }
}

void CLogView::PrintStamped(int level, const char* fmt, ...)
{
    std::string line;
    va_list ap;
    va_start(ap, fmt);
    bool ok = CLogText::FormatStamped(line, level, fmt, ap);
    va_end(ap);
    if (ok) Print(level, "%s", line.c_str());
}

void CLogView::SetProgress(uint32_t current, uint32_t total)
{
    if (total == 0) return;
    m_progress.store((uint64_t(current) << 32) | total);
    // One update on its way at a time: the bar shows the newest value.
    if (!m_progressPosted.exchange(true)) {
        if (!PostMessage(this, WM_LOG_PROGRESS)) m_progressPosted = false;
    }
}

bool CLogView::event(QEvent* e)
{
    if (CWinMsgEvent::Is(e)) {
        auto* m = static_cast<CWinMsgEvent*>(e);
        if (m->Message() == WM_LOG_ADDLINE) {
            OnAddLine(reinterpret_cast<char*>(m->WParam()), int(m->LParam()));
            return true;
        }
        if (m->Message() == WM_LOG_PROGRESS) {
            OnProgress();
            return true;
        }
    }
    return CColorListBox::event(e);
}

void CLogView::OnAddLine(char* text, int level)
{
    m_pending.fetch_sub(1);
    if (!text) return;
    if (!m_closing) {
        size_t n = std::strlen(text);
        while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) --n;
        m_batch.push_back({level, QString::fromUtf8(text, qsizetype(n))});
        // Lines the limit would evict right away are not worth adding.
        while (int(m_batch.size()) > m_lineLimit) m_batch.pop_front();
        if (!m_flushPosted) {
            // One list update for all the lines of a short while: busy sites
            // log all the time, and each update repaints the list and its
            // scroll bar.
            m_flushPosted = true;
            QTimer::singleShot(kFlushMs, this, [this] { FlushBatch(); });
        }
    }
    delete[] text;
}

void CLogView::FlushBatch()
{
    m_flushPosted = false;
    if (m_closing) return;
    if (!m_batch.empty()) {
        setUpdatesEnabled(false);
        for (const auto& [level, text] : m_batch) AddLine(level, text);
        m_batch.clear();
        setUpdatesEnabled(true);
    }
    if (m_pending.load() == 0) {
        uint32_t dropped = m_dropped.exchange(0);
        if (dropped)
            AddLine(1, QString("%1 log lines were not shown here (too many at once); the run log file has them").arg(dropped));
    }
}

void CLogView::OnProgress()
{
    m_progressPosted = false;
    uint64_t v = m_progress.load();
    if (m_ownerFrame && m_ownerFrame->StatusBar())
        m_ownerFrame->StatusBar()->SetProgress(uint32_t(v >> 32), uint32_t(v & 0xFFFFFFFFu));
}

void CLogView::AddLine(int level, const QString& text)
{
    AppendString(text, CLogText::LevelColor(level));
    if (count() > m_lineLimit) DeleteFirst();
    ScheduleScroll();
}

void CLogView::ScheduleScroll()
{
    // A burst of lines scrolls once, after the burst.
    if (m_scrollPending) return;
    m_scrollPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_scrollPending = false;
            scrollToBottom();
        },
        Qt::QueuedConnection);
}

void CLogView::ClearLines()
{
    m_batch.clear();
    clear();
}

CString CLogView::LogFilePath() const
{
    // The run log open now, wherever a roll-over has moved it.
    return m_logFilePath.IsEmpty() ? CLogMsg::GetRunLogPath() : m_logFilePath;
}

void CLogView::Filter(const CString& filterText, bool filtered)
{
    CString path = LogFilePath();
    m_filterState = filtered ? 2 : 1;
    ClearLines();
    int added = 0;
    // Lines go in directly on this thread, so that the raised limit still
    // holds while they arrive and the re-read never evicts its own lines.
    int n = CLogFilterReader::Read(path, filterText, filtered, [&](int level, const std::string& text) {
        ++added;
        if (added >= m_lineLimit) m_lineLimit += 50;
        AddLine(level, QString::fromUtf8(text.c_str(), qsizetype(text.size())));
    });
    if (n < 0) {
        GProjInfo().PrintLog(2, "Filter Log Error: Open Log Error %s", path.GetString());
    }
    m_lineLimit = kDefaultLineLimit;
}
