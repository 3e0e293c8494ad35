// The small serial-port dialog of the KProtocal and EProtocal links
// ("KProtocal Setting", "EProtocal Setting"): one COM port out of COM1 to
// COM199.
#pragma once

#include "ui/CDialog.h"

class QComboBox;

class CDlgEProtocalSetting : public CDialog {
    Q_OBJECT
public:
    static constexpr int kPortCount = 199;
    CDlgEProtocalSetting(const QString& title, int port, QWidget* parent = nullptr);
    // The port the operator chose (index + 1); the port given until OK.
    int Port() const { return m_port; }
    QComboBox* PortCombo() const { return m_combo; }
    void OnOK();

    // "COM1".."COM199"; the first entry that begins with "COM<port>" (any
    // letter case), or 0 (COM1) when none does.
    static int PortIndex(QComboBox* combo, int port);
    static void FillPorts(QComboBox* combo);

private:
    QComboBox* m_combo;
    int m_port;
};
