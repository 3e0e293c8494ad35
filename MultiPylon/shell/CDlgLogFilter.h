// The log filter dialog of the log view: the alias of the site whose lines
// the view shows ("All" shows every line). The alias holds at most 32
// characters: the edit takes no more and OK checks it again.
#pragma once

#include "ui/CDialog.h"

class QLineEdit;

class CDlgLogFilter : public CDialog {
    Q_OBJECT
public:
    static constexpr int ID_ALIAS = 1104;
    static constexpr int kMaxAlias = 32;
    static constexpr const char* kEmpty = "Please input the site alais";
    static constexpr const char* kTooLong = "The site alias holds at most 32 characters";

    explicit CDlgLogFilter(QWidget* parent = nullptr);

    // Why an alias is refused; null when it is taken.
    static const char* CheckAlias(const QString& alias);

    QString Alias() const { return m_alias; }
    QLineEdit* AliasEdit() const { return m_edit; }

    void accept() override;   // OnOK

private:
    QLineEdit* m_edit;
    QString m_alias;
};
