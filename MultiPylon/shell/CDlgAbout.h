// Help > About: the version line with the source revision, the brand's web
// site and support mail as links, and its postal address.
#pragma once

#include "ui/CDialog.h"

class COEMBase;
class QLabel;

class CDlgAbout : public CDialog {
    Q_OBJECT
public:
    static constexpr int ID_WEBSITE = 1100;
    static constexpr int ID_ADDRESS = 1101;
    static constexpr int ID_VERSION = 1102;
    static constexpr int ID_MAIL = 1103;
    static constexpr int kRevision = 1294;

    explicit CDlgAbout(COEMBase* oem, QWidget* parent = nullptr);

    QString Text(int id) const;
    // Where a link leads; empty for a control that is no link.
    QString Target(int id) const;

private:
    void OnInitDialog(COEMBase* oem);
    void SetLink(QLabel* label, const QString& text, const QString& target);

    QLabel* m_version;
    QLabel* m_fixed;
    QLabel* m_web;
    QLabel* m_address;
    QLabel* m_mail;
    QString m_webTarget;
    QString m_mailTarget;
};
