// The Automatic page of the Settings window: automatic mode on or off, the
// protocol of the automation link with its own small dialog, the site map
// (site alias -> automatic site name) and the automatic-mode rules. The
// page edits the settings record only when the Settings window saves; the
// protocol dialogs' values wait in the page until then.
#pragma once

#include "CDlgHandlerLinkAutoSetting.h"
#include "common/CMultiCfg.h"

#include <QWidget>

#include <utility>
#include <vector>

class CListCtrlST;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

class CDlgAutomaticSetting : public QWidget {
    Q_OBJECT
public:
    static const char* const kNoSetting;   // "There is no setting to do"
    static const char* const kNotANumber;  // "Please enter an integer."
    // An empty protocol would stop the settings at the next start.
    static const char* const kNoProtocol;  // "Please choose the automatic protocol, it cannot be empty"

    explicit CDlgAutomaticSetting(QWidget* parent = nullptr);
    // Fills the page from the record. 1.
    int LoadSetting(const CMultiCfg& cfg);
    // Writes the page into the record: 1, or 0 when the stop count is not
    // an integer or the protocol is empty (the operator is told).
    int SaveSetting(CMultiCfg& cfg);
    // What the last refusal told the operator; none before one.
    const char* Refusal() const { return m_refusal; }

    void OnAddSite();
    void OnDeleteSite();
    // Opens the dialog of the protocol in the combo box.
    void OnSetting();
    // The protocol controls and rules follow "Automatic Device Enable".
    void EnableControls();
    static int OnCellEdited(void* page, int row, int column, const CString* text);

    CListCtrlST* SiteList() const { return m_list; }
    QComboBox* ProtocolCombo() const { return m_protocol; }
    const std::vector<std::pair<CString, CString>>& Rows() const { return m_rows; }

private:
    QCheckBox* m_enable;
    QCheckBox* m_scanConnect;
    QCheckBox* m_overlap;
    QComboBox* m_protocol;
    QPushButton* m_setting;
    QPushButton* m_add;
    QPushButton* m_delete;
    QLineEdit* m_stopCount;
    CListCtrlST* m_list;
    std::vector<std::pair<CString, CString>> m_rows;
    // The protocols' own values, as their dialogs left them.
    HandlerLinkValues m_handler;
    int m_kPort = 1;
    int m_ePort = 4;
    SProtocalCfg m_sproto;
    const char* m_refusal = nullptr;
};
