// The Log && Buffer page of the Settings window: where the run logs and the
// data buffers go, how big and how old the logs may grow, and how reports
// are saved.
#pragma once

#include "ISettingsPage.h"

#include <QWidget>

class QCheckBox;
class QLineEdit;
class QRadioButton;

class CDlgLogSetting : public QWidget, public ISettingsPage {
    Q_OBJECT
public:
    static constexpr const char* kNotANumber = "Please enter an integer.";
    // An empty folder here would stop the settings at the next start.
    static constexpr const char* kEmptyLogPath = "Please input the log path, it cannot be empty";
    static constexpr const char* kEmptyBuffPath = "Please input the buffer path, it cannot be empty";

    explicit CDlgLogSetting(QWidget* parent = nullptr);
    int LoadSetting(const CMultiCfg& cfg) override;
    // Refuses a log size or log age that is not a whole number, and an empty
    // log or buffer path.
    int SaveSetting(CMultiCfg& cfg) override;

    void OnBrowseLogPath();
    void OnBrowseBufferPath();

private:
    QString BrowseFolder(const QString& title, const QString& current);

    QLineEdit* m_logPath;
    QLineEdit* m_logSize;
    QLineEdit* m_logDay;
    QLineEdit* m_buffPath;
    QCheckBox* m_autoSave;
    QCheckBox* m_saveAlone;
    QCheckBox* m_adapterInfo;
    QCheckBox* m_newLog;
    QRadioButton* m_html;
    QRadioButton* m_json;
};
