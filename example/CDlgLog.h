// The demo's log window: one list that keeps every line. Lines come from
// any thread through Post, which stamps them and queues them to the
// window's thread.
#pragma once

#include <QDialog>

#include <string>

class QListWidget;

class CDlgLog : public QDialog {
    Q_OBJECT
public:
    explicit CDlgLog(QWidget* parent = nullptr);

    // "[Y/MM/DD hh:mm:ss.mmm]:text", queued to the window.
    void Post(int level, const std::string& text);
    QListWidget* List() const { return m_list; }

private:
    void Append(int level, const QString& line);

    QListWidget* m_list;
};
