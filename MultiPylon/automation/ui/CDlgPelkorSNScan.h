// "SN扫描": the product serial number (or work order), fixture code and
// second barcode of the next product of a site. A scanner that ends each
// code with Enter fills the three fields in turn; the third Enter closes
// the dialog and the product is added to the connector's site table.
#pragma once

#include "common/platform/CString.h"
#include "ui/CDialog.h"

class CMESPelkor;
class QComboBox;
class QLineEdit;
struct SITEINFO;

class CDlgPelkorSNScan : public CDialog {
    Q_OBJECT
public:
    static constexpr int IDD = 197;
    static constexpr int IDC_SN = 1196;
    static constexpr int IDC_FIXTURE = 1258;
    static constexpr int IDC_BARCODE2 = 1259;
    static constexpr int IDC_OPERATOR = 1195;
    static constexpr int IDC_ALIAS = 1028;
    static constexpr int IDC_STATION = 1216;
    static constexpr int IDC_TYPE = 1197;

    // connector and site may be null.
    CDlgPelkorSNScan(CMESPelkor* connector, SITEINFO* site, QWidget* parent = nullptr);
    void OnInitDialog();
    void OnOK();
    void accept() override { OnOK(); }

    const CString& GetSN() const { return m_sn; }
    const CString& GetFixture() const { return m_fixture; }
    const CString& GetBarcode2() const { return m_barcode2; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    CMESPelkor* m_connector;
    SITEINFO* m_site;
    QLineEdit* m_snEdit;
    QLineEdit* m_fixtureEdit;
    QLineEdit* m_barcode2Edit;
    QLineEdit* m_operatorEdit;
    QLineEdit* m_aliasEdit;
    QLineEdit* m_stationEdit;
    QComboBox* m_typeCombo;
    QWidget* m_initialFocus = nullptr;
    CString m_sn;
    CString m_fixture;
    CString m_barcode2;
};
