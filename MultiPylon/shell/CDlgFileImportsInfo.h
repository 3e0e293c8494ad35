// "Files Imports": the files the loaded project was built from, read-only.
#pragma once

#include "ui/CDialog.h"

class QPlainTextEdit;

class CDlgFileImportsInfo : public CDialog {
    Q_OBJECT
public:
    explicit CDlgFileImportsInfo(QWidget* parent = nullptr);
    // The text to show (lines joined by CR LF or LF); call before showing.
    void SetInfoText(const QString& text);
    QPlainTextEdit* Edit() const { return m_edit; }

private:
    QPlainTextEdit* m_edit;
};
