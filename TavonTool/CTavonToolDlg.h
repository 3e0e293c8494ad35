// TavonTool's dialog: the main program's path, the six fixed texts of the
// CSV lines, the CSV folder, and the button that writes ReportConfig.json
// into the ReportLib folder beside the main program. The two paths persist
// in Config.ini beside the tool; the texts start empty. Every problem is
// told in a message box and the entries stay for another try.
//
// The pickers and message boxes are virtual, so that the tests drive the
// dialog without a person in front of it.
#pragma once

#include "CTavonConfig.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

class CTavonToolDlg : public QDialog {
    Q_OBJECT
public:
    explicit CTavonToolDlg(const std::string& toolDir, QWidget* parent = nullptr);

    // The buttons' actions (1001, 1009, 1010).
    void OnPickProgram();
    void OnPickCsvFolder();
    void OnGenerate();

protected:
    // The chosen main program, empty when cancelled.
    virtual QString PickProgram();
    // The chosen folder, empty when cancelled.
    virtual QString PickFolder(const QString& title);
    virtual void Inform(const QString& text);
    // true for OK.
    virtual bool AskOk(const QString& text);

private:
    void ShowValues();
    TavonFields Fields() const;

    CTavonConfig m_config;
    QLineEdit* m_program;
    QLineEdit* m_material;
    QLineEdit* m_fileVersion;
    QLineEdit* m_workOrder;
    QLineEdit* m_operator;
    QLineEdit* m_ext1;
    QLineEdit* m_ext2;
    QLineEdit* m_csvFolder;
};
