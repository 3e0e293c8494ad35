// The MES page of the Settings window: MES mode, the operation started after
// an MES project has loaded, the MES type, the work-order break point, and
// the setting dialog of the type shown in the combo box. The page edits the
// settings record only when the Settings window saves; what the Excel MES
// and Dravo dialogs were given waits in the page until then.
#pragma once

#include "common/CMultiCfg.h"

#include <QWidget>

#include <functional>
#include <map>

class QCheckBox;
class QComboBox;
class QDialog;
class QPushButton;

class CDlgMESSetting : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kNoSettings = "No other settings needed";
    static constexpr const char* kNotBuilt = "%s settings are not available in this build";

    explicit CDlgMESSetting(QWidget* parent = nullptr);

    // Fills the page from the record. 1.
    int LoadSetting(const CMultiCfg& cfg);
    // Writes the page into the record and starts (MES on with a workbook
    // type) or stops (MES off) the workbook reader. 1.
    int SaveSetting(CMultiCfg& cfg);

    // The combos, the Setting button and the break-point check follow
    // "MES Enable".
    void OnEnableClicked();
    // The setting dialog of the type the combo shows, saved or not.
    void OnSettingClicked();

    // The setting dialogs of the types whose windows live elsewhere
    // ("Standard MES", "Pelkor"): opened with the page as their parent and
    // the page's values, which an OK may change.
    using TypeSetting = std::function<void(QWidget* parent, MESCfg& values)>;
    void SetTypeSetting(const QString& type, TypeSetting open) { m_typeSettings[type] = std::move(open); }
    // The browse chooser handed to the Excel MES and Dravo dialogs (tests
    // answer it); unset, the platform's dialogs are shown.
    using Chooser = std::function<QString(QWidget* owner, int button, const QString& current)>;
    void SetChooser(Chooser chooser) { m_choose = std::move(chooser); }
    // Called with each Excel MES or Dravo dialog before it is shown.
    void SetDialogHook(std::function<void(QDialog*)> hook) { m_dialogHook = std::move(hook); }

    QCheckBox* EnableCheck() const { return m_enable; }
    QCheckBox* BreakpointCheck() const { return m_breakpoint; }
    QComboBox* FirstBootCombo() const { return m_firstBoot; }
    QComboBox* TypeCombo() const { return m_type; }
    QPushButton* SettingButton() const { return m_setting; }
    const MESCfg& Values() const { return m_values; }

private:
    QCheckBox* m_enable;
    QComboBox* m_firstBoot;
    QComboBox* m_type;
    QPushButton* m_setting;
    QCheckBox* m_breakpoint;
    MESCfg m_values;
    std::map<QString, TypeSetting> m_typeSettings;
    Chooser m_choose;
    std::function<void(QDialog*)> m_dialogHook;
};
