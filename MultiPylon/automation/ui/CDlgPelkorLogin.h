// "用户登陆": operator and station number of the Pelkor MES login. Both are
// required and must fit the MES records' 16-character fields.
#pragma once

#include "common/platform/CString.h"
#include "ui/CDialog.h"

class QLineEdit;

class CDlgPelkorLogin : public CDialog {
    Q_OBJECT
public:
    static constexpr int IDD = 196;
    static constexpr int IDC_OPERATOR = 1194;
    static constexpr int IDC_STATION = 1216;

    explicit CDlgPelkorLogin(QWidget* parent = nullptr);
    void OnOK();
    void accept() override { OnOK(); }

    const CString& GetOperator() const { return m_operator; }
    const CString& GetStationNo() const { return m_station; }

private:
    QLineEdit* m_operatorEdit;
    QLineEdit* m_stationEdit;
    CString m_operator;
    CString m_station;
};
