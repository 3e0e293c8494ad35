// NumberHub's one window: pick the batch's serial-number database and data
// file, start the server with the settings of Config.ini beside the program,
// and watch the running log. Closing the window stops the server.
#pragma once

#include "CLogEdit.h"

#include "NumberHub/CNumberHubCore.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;

class CNumberHubDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kLogFileFailed = "打开日志文件失败";
    static constexpr const char* kOpenDbFailed = "open db fail";

    // programFolder holds Config.ini and the log folder.
    explicit CNumberHubDlg(const QString& programFolder, QWidget* parent = nullptr);
    ~CNumberHubDlg() override;

    // The pickers' work once a file was chosen.
    void PickDatabase(const QString& path);
    void PickDataFile(const QString& path);
    // The start button.
    void OnStart();

    CNumberHubCore& Core() { return m_core; }
    CLogEdit* Log() const { return m_log; }

private:
    void OnPickDatabase();
    void OnPickDataFile();

    QString m_folder;
    CLogEdit* m_log;
    CNumberHubCore m_core;
    QLineEdit* m_db;
    QLineEdit* m_bin;
    QComboBox* m_command;
    QLineEdit* m_port;
    QPushButton* m_start;
};
