// NumberHub's running log: a read-only text of the last 100 lines, each
// stamped "[YYYYMMDD_hh:mm:ss]". Any thread may log; the text is handed to
// the window's thread, which alone touches the control.
#pragma once

#include "NumberHub/ILog.h"

#include <QPlainTextEdit>

class CLogEdit : public QPlainTextEdit, public ILog {
    Q_OBJECT
public:
    static constexpr int kLineLimit = 100;

    explicit CLogEdit(QWidget* parent = nullptr);
    void log(int type, const char* fmt, ...) override __attribute__((format(printf, 3, 4)));
    void SetTimeStamp(bool on) { m_timeStamp = on; }

private slots:
    void Append(const QString& line);

private:
    QStringList m_lines;
    bool m_timeStamp = true;
};
