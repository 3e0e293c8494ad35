// The hidden host window of the PLC communication control (dialog 231,
// caption "Dialog"). The main frame creates it once, on the first Automatic
// Connect, keeps it until the frame goes, and gives the device manager the
// control it holds; the PLC link drives that control.
#pragma once

#include "automation/CActfxcpu1.h"
#include "ui/CDialog.h"

class CDlgGlobalPlatform : public CDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 231;
    static constexpr int kControlId = 1373;

    explicit CDlgGlobalPlatform(QWidget* parent = nullptr);
    // The control of this window; valid while the window lives.
    IPlcControl* Control() { return &m_ctrl; }

private:
    CActfxcpu1 m_ctrl;
};
