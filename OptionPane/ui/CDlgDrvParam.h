// "Driver Param Configuration": the driver voltages (volts, two decimals)
// and times of the Device Option dialog; a value of 0 means the driver's
// default. OK writes back, Cancel changes nothing.
#pragma once

#include <QDialog>

#include <cstdint>

class QLineEdit;

class CDlgDrvParam : public QDialog {
    Q_OBJECT
public:
    CDlgDrvParam(uint32_t (*times)[3], uint32_t (*voltages)[3], QWidget* parent = nullptr);

    QLineEdit* VoltageEdit(int i) const { return m_volts[i]; }
    QLineEdit* TimeEdit(int i) const { return m_times[i]; }
    void OnOk();

private:
    uint32_t (*m_timeRecords)[3];
    uint32_t (*m_voltRecords)[3];
    QLineEdit* m_volts[10] = {};
    QLineEdit* m_times[11] = {};
};
