// "Adpter Counter": refreshes the adapter counters of every connected site
// and shows them as a text report, which "Save" writes to a text file and
// opens in the desktop's text viewer. With [Extend] Func=En in MultiCfg.ini
// the "Export" controls append the adapter serial numbers to a workbook.
#pragma once

#include "ui/CDialog.h"

#include <QStringList>

#include <functional>
#include <vector>
#include <string>

class CDevMng;
class QLineEdit;
class QPlainTextEdit;
class QWidget;

class CDlgAdpInfoSimple : public CDialog {
    Q_OBJECT
public:
    static constexpr const char* kSaveFailed = "Save Adapter Counter Failed";
    static constexpr const char* kSavePassed = "Save Adapter Counter Pass";
    static constexpr const char* kCaption = "Adapter Counter";

    explicit CDlgAdpInfoSimple(CDevMng& manager, QWidget* parent = nullptr);

    void BuildCounterText();
    // "Save": asks for the file (".txt" added to a bare name), then saves.
    void OnSave();
    // Writes the report of all eight sockets per site; true when written.
    // The file is then opened for reading and the outcome told.
    bool SaveCounterText(const std::string& path);
    QString Text() const;

    // "...": the workbook is chosen (cancel empties the path).
    void OnBrowseExcel();
    // "Export": both fields must be filled, then ExportToExcel.
    void OnExport();
    // 1 when every serial number was written, 0 otherwise.
    int ExportToExcel();
    // Shows the export controls when [Extend] Func of the program folder's
    // MultiCfg.ini is "En" (any case), hides them otherwise.
    void ShowExportControls();
    QLineEdit* ModelEdit() const { return m_model; }
    QLineEdit* WorkbookEdit() const { return m_workbook; }

    // How the saved file is opened (xdg-open with the path as its one
    // argument unless a test sets another) and how the file name is asked.
    std::function<bool(const QString& program, const QStringList& args)> m_open;
    std::function<QString(QWidget*)> m_chooseFile;
    std::function<QString(QWidget*)> m_chooseExcel;

private:
    void AddLine(const std::string& line);

    CDevMng& m_mng;
    QString m_text;
    QPlainTextEdit* m_edit;
    QLineEdit* m_model;
    QLineEdit* m_workbook;
    std::vector<QWidget*> m_exportControls;
};
