// "Adpter Notification": tells the operator that some adapters have reached
// their warning count; "Show Adapter Information" opens the detail report,
// "I Know" confirms. The JSON text is set before the dialog is shown.
#pragma once

#include "ui/CDialog.h"

#include <string>

class CDlgNotifyInfo : public CDialog {
    Q_OBJECT
public:
    static constexpr const char* kMessage = "Some Adapters are reached the count of warning";

    explicit CDlgNotifyInfo(QWidget* parent = nullptr);
    void SetJson(const std::string& json) { m_json = json; }
    const std::string& Json() const { return m_json; }
    // Button 1339: the detail report, modal.
    void ShowAdapterInformation();

private:
    std::string m_json;
};
