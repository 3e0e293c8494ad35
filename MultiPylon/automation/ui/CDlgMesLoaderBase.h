// What the two MES project loaders share: a barcode field, a machine-code
// field and OK, which resolves the project in the workbooks and closes the
// dialog with the result flag set or cleared. Both fields empty keep the
// dialog open with a message.
#pragma once

#include "automation/CMESProjLookup.h"

#include "common/CLogMsg.h"
#include "ui/CDialog.h"

class QLineEdit;

class CDlgMesLoaderBase : public CDialog, public CLogMsg {
    Q_OBJECT
public:
    static constexpr const char* kBothEmpty = "条形码和整机编码不能同时为空";

    // 1 when the last OK resolved a project.
    int Result() const { return m_result; }
    QLineEdit* BarcodeEdit() const { return m_barcode; }
    QLineEdit* MachineCodeEdit() const { return m_machineCode; }
    void OnOK();

protected:
    // The fields carry the control ids and labels the family member gives.
    CDlgMesLoaderBase(CMESProjLookup::Family family, const CMultiCfg& cfg, CMESBase& record, int machineId,
                      const char* machineLabel, int barcodeId, const char* barcodeLabel, QWidget* parent);
    void accept() override { OnOK(); }

    QLineEdit* m_barcode;
    QLineEdit* m_machineCode;

private:
    CMESProjLookup m_lookup;
    int m_result = 0;
};
