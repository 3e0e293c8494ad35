// "TestLoop Setting": the TestLoop fields of one site record (enable, stop
// when failed, interval, count limit, start count). OK writes them back; the
// stop-when-failed box takes effect at once, even when the dialog is left
// with Exit. The interval is 0 to 3600 seconds; OK refuses anything else.
#pragma once

#include "ui/CDialog.h"

#include <cstdint>
#include <functional>

struct SITEINFO;
class QCheckBox;
class QLineEdit;

class CDlgAutoStart : public CDialog {
    Q_OBJECT
public:
    static constexpr uint32_t kMaxInterval = 3600;
    static constexpr const char* kIntervalRange = "Please enter an integer between 0 and 3600.";
    static constexpr const char* kNotANumber = "Please enter an integer.";

    // How the fields are read and written back: through the site's job,
    // whose automatic poll and job worker use them on their threads (none:
    // straight in the record).
    using FieldAccess = std::function<void(const std::function<void(uint32_t* fields)>& use)>;
    // The record may be null: the dialog then edits copies only.
    explicit CDlgAutoStart(SITEINFO* site, QWidget* parent = nullptr, FieldAccess access = {});

    // Reads the controls and, when they are valid, writes the five values
    // into the record and closes with OK; false (dialog stays) when not.
    bool Apply();
    // Edits and "Stop When Failed" enabled exactly when "Enable" is set.
    void EnableControls();

    uint32_t m_enable = 0, m_stopWhenFailed = 0, m_interval = 0, m_limit = 0, m_startCount = 0;

private:
    bool ReadControls();

    SITEINFO* m_site;
    FieldAccess m_access;
    // Uses the fields through m_access, else those of m_site.
    void UseFields(const std::function<void(uint32_t* fields)>& use);
    QCheckBox* m_enableBox;
    QCheckBox* m_stopBox;
    QLineEdit* m_intervalEdit;
    QLineEdit* m_limitEdit;
    QLineEdit* m_startEdit;
};
