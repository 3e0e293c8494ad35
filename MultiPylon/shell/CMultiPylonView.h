// The view of the main window: the run log list. At its first update it
// opens the run's log file with the list as the program's log sink and
// writes the start-up banner.
#pragma once

#include <QDateTime>
#include <QWidget>

class CLogView;
class CMainFrame;
struct ShellContext;

class CMultiPylonView : public QWidget {
    Q_OBJECT
public:
    static constexpr int ID_LOGLIST = 55001;

    CMultiPylonView(ShellContext& ctx, QWidget* parent = nullptr);
    ~CMultiPylonView() override;

    void OnInitialUpdate(CMainFrame* frame);
    // Sites > Log Filter with the alias ("All" shows every line again).
    void ApplyLogFilter(const QString& alias);
    void OnLogFilter();

    CLogView* LogList() const { return m_list; }

private:
    ShellContext& m_ctx;
    CLogView* m_list;
    CMainFrame* m_frame = nullptr;
    QDateTime m_start;
};
