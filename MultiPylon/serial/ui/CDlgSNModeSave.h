// "SN Config Save": whether the configuration is saved with the project or
// in an SNC file of the operator's choice.
#pragma once

#include "ui/CDialog.h"

#include <QString>

#include <functional>

class QLineEdit;
class QPushButton;
class QRadioButton;

class CDlgSNModeSave : public CDialog {
    Q_OBJECT
public:
    // saveSNCfg: [SNCfg] SaveSNCfg; "Project" preselects the project.
    explicit CDlgSNModeSave(const QString& saveSNCfg, QWidget* parent = nullptr);

    int Mode() const { return m_mode; }               // 0 project, 1 extern file
    QString Path() const;
    bool Cancelled() const { return m_cancelled; }

    // The save-file question of the browse button (tests answer it).
    std::function<QString()> pickFile;

    void OnBrowse();
    void OnOk();
    void reject() override;

private:
    void OnModeChanged();
    QRadioButton* m_project;
    QRadioButton* m_file;
    QLineEdit* m_path;
    QPushButton* m_browse;
    int m_mode = 0;
    bool m_cancelled = true;
};
