// The reporter window: the full text report of the report model in a text
// box, with Save (the HTML report into a file the operator picks, then
// opened) and Clear Statistic (only in mode 1, the main frame's; the
// operation window opens it in mode 0).
#pragma once

#include "site/IReportlog.h"
#include "ui/CDialog.h"

#include <functional>
#include <string>

class CReporter;
class QPlainTextEdit;
class QPushButton;

class CDlgReporter : public CDialog, public IReportlog {
public:
    CDlgReporter(int mode, CReporter* model, QWidget* parent = nullptr);

    // How Save asks for a path (empty: cancelled) and opens the saved file;
    // by default a save-file dialog and the desktop's opener.
    using PathPicker = std::function<QString(QWidget*)>;
    using FileOpener = std::function<void(const QString&)>;
    void SetPathPicker(PathPicker picker) { m_pick = std::move(picker); }
    void SetFileOpener(FileOpener opener) { m_open = std::move(opener); }

    void OnSave();
    void OnClearStatistic();

    QPlainTextEdit* TextBox() const { return m_edit; }
    QPushButton* SaveButton() const { return m_save; }
    QPushButton* ClearButton() const { return m_clear; }
    // A chosen name without extension gets ".html".
    static QString WithHtmlExtension(const QString& path);

protected:
    void Deliver(const char* line, size_t length) override;

private:
    void Rebuild();

    int m_mode;
    CReporter* m_model;
    QPlainTextEdit* m_edit;
    QPushButton* m_save;
    QPushButton* m_clear;
    std::string m_text;
    PathPicker m_pick;
    FileOpener m_open;
};

// Shows the reporter window modally over the parent with the report model.
void ShowReporterDlg(QWidget* parent, int mode);
