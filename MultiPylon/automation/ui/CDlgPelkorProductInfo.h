// "产品信息表": the MES's product information for the product waiting on a
// site, read-only. The service writes line breaks as the four characters
// backslash-r-backslash-n; they are shown as line breaks.
#pragma once

#include "common/platform/CString.h"
#include "ui/CDialog.h"

class CMESPelkor;
class QLineEdit;
class QPlainTextEdit;

class CDlgPelkorProductInfo : public CDialog {
    Q_OBJECT
public:
    static constexpr int IDD = 198;
    static constexpr int IDC_SN = 1199;
    static constexpr int IDC_INFO = 1200;

    // connector may be null (the fields stay empty).
    CDlgPelkorProductInfo(CMESPelkor* connector, const CString& siteAlias, QWidget* parent = nullptr);
    void OnInitDialog();

    QString SNText() const;
    QString InfoText() const;

private:
    CMESPelkor* m_connector;
    CString m_alias;
    QLineEdit* m_snEdit;
    QPlainTextEdit* m_infoEdit;
};
