// "GANG16 Adapter Active Setting": which of the 16 sockets of a site's GANG16
// adapter take part. OK sends the mask to the programmer (tag 0x10000001)
// and keeps it in the site record when the programmer took it; the outcome
// is shown in a message box and the dialog closes in every case.
#pragma once

#include "ui/CDialog.h"

#include <cstdint>

struct SITEINFO;
class QCheckBox;

class CDlgGang16 : public CDialog {
    Q_OBJECT
public:
    static constexpr uint32_t kTagGang16 = 0x10000001;
    static constexpr const char* kNoSite = "Gang16 Setting Error, DevInfo=NULL";
    static constexpr const char* kNoLink = "PylonDev=NULL, Please connect the site first";
    static constexpr const char* kPassed = "Set Gang16 adapter active successfully";
    static constexpr const char* kFailed = "Set Gang16 adapter active failed";

    explicit CDlgGang16(SITEINFO* site, QWidget* parent = nullptr);

    // The mask of the boxes: bit i for box SKT(i+1).
    uint32_t Mask() const;
    void SelectAll(bool on);
    QCheckBox* Box(int i) const { return m_boxes[i]; }
    // OK: sends the mask, tells the outcome, closes.
    void OnOK();

private:
    SITEINFO* m_site;
    QCheckBox* m_boxes[16];
};
