// The run log list and the log sink of the whole program. Any thread prints
// to it: the text crosses to the GUI thread as a posted heap copy, which the
// list frees when it has taken the line. The list keeps the newest lines up
// to its limit.
#pragma once

#include "common/CBaseView.h"
#include "CColorListBox.h"
#include "common/platform/CString.h"

#include <atomic>
#include <deque>
#include <utility>
#include <cstdint>
#include <string>

class CMainFrame;

class CLogView : public CColorListBox, public CBaseView {
    Q_OBJECT
public:
    static constexpr int kDefaultLineLimit = 500;
    // Lines on their way to the list at most; a flood beyond it is counted
    // and reported in one line instead of queuing without bound (every line
    // still reaches the run log file).
    static constexpr int kMaxPendingLines = 20000;

    explicit CLogView(QWidget* parent = nullptr);
    ~CLogView() override;

    // CBaseView, from any thread.
    void Print(int level, const char* fmt, ...) override __attribute__((format(printf, 3, 4)));
    void SetProgress(uint32_t current, uint32_t total) override;

    void PrintStamped(int level, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    // On the GUI thread: one line in its level's colour, the oldest dropped
    // beyond the limit.
    void AddLine(int level, const QString& text);
    void ClearLines();
    // Rebuilds the list from the run log file: all lines, or only the site
    // lines that contain the filter text.
    void Filter(const CString& filterText, bool filtered);
    bool IsFiltered() const { return m_filterState == 2; }

    void SetOwnerFrame(CMainFrame* frame) { m_ownerFrame = frame; }
    int LineLimit() const { return m_lineLimit; }
    // Lines posted and not yet taken by the list.
    int PendingLines() const { return m_pending.load(); }
    // Where the run log file is read from when filtering (the run log's path
    // unless a test points it elsewhere).
    void SetLogFilePath(const CString& path) { m_logFilePath = path; }
    CString LogFilePath() const;

protected:
    bool event(QEvent* e) override;

private:
    void OnAddLine(char* text, int level);
    void FlushBatch();
    void OnProgress();
    void ScheduleScroll();

    CMainFrame* m_ownerFrame = nullptr;
    int m_lineLimit = kDefaultLineLimit;
    int m_filterState = 1;
    bool m_closing = false;
    bool m_scrollPending = false;
    bool m_flushPosted = false;
    // Lines wait at most this long before they are shown.
    static constexpr int kFlushMs = 30;
    std::deque<std::pair<int, QString>> m_batch;   // lines taken, not yet in the list
    CString m_logFilePath;

    std::atomic<int> m_pending{0};
    std::atomic<uint32_t> m_dropped{0};
    std::atomic<uint64_t> m_progress{0};        // current in the high word, total in the low
    std::atomic<bool> m_progressPosted{false};
};
