// The hidden host window of the PLC communication control (dialog 231,
// caption "Dialog"). The main frame creates it once, on the first Automatic
// Connect, keeps it until the frame goes, and gives the device manager the
// control it holds; the PLC link drives that control.
#pragma once

#include "automation/CActfxcpu1.h"
#include "ui/CDialog.h"

#include <memory>

class CDlgGlobalPlatform : public CDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 231;
    static constexpr int kControlId = 1373;

    explicit CDlgGlobalPlatform(QWidget* parent = nullptr);
    // The control of this window; valid while the window lives.
    IPlcControl* Control() { return m_ctrl.get(); }
    // The control, kept by whoever still speaks through it once the window
    // has gone (a connect worker opening the line).
    std::shared_ptr<void> ControlRef() const { return m_ctrl; }

private:
    std::shared_ptr<CActfxcpu1> m_ctrl = std::make_shared<CActfxcpu1>();
};
