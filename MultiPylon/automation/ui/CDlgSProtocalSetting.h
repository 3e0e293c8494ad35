// "SProtocal Settings": where the automation application listens (IP
// address and port) and which handler machine it runs.
#pragma once

#include "common/CMultiCfg.h"
#include "ui/CDialog.h"

#include <cstdint>
#include <vector>

class QComboBox;
class QLineEdit;

class CDlgSProtocalSetting : public CDialog {
    Q_OBJECT
public:
    static constexpr const char* kNotUnsigned = "Please enter a positive integer.";

    explicit CDlgSProtocalSetting(QWidget* parent = nullptr);
    // Takes address, port, the offered machine types and the machine type
    // of the record's [SProtocal] part into the dialog; 1, or 0 without a record.
    int LoadSetting(const SProtocalCfg* cfg);
    // Copies address, port and machine type back; 1, or 0 without a record.
    int SaveSetting(SProtocalCfg* cfg) const;

    // The offered machine types in order; the last one equal to the current
    // machine type (any letter case) is selected, else the first.
    void FillMachineTypes();
    // Takes the controls; stays open when the port is not an unsigned number.
    void OnOK();

    QLineEdit* AddressEdit() const { return m_address; }
    QLineEdit* PortEdit() const { return m_portEdit; }
    QComboBox* MachineCombo() const { return m_machine; }

private:
    QLineEdit* m_address;
    QLineEdit* m_portEdit;
    QComboBox* m_machine;
    CString m_ip;
    uint32_t m_port = 0;
    std::vector<CString> m_machTypes;
    CString m_machType;
};
