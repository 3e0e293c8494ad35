// "Adapter Information": reads the information record of a connected site's
// adapter (socket query) and shows it field by field with its pin map.
#pragma once

#include "site/AdapterInfoRecord.h"
#include "ui/CDialog.h"

#include <memory>
#include <vector>

class CDevMng;
class QComboBox;
class QLineEdit;
struct SITEINFO;

class CDlgAdpInfo : public CDialog {
    Q_OBJECT
public:
    static constexpr const char* kNoSite = "Please connect at least one site first!";
    static constexpr const char* kQueryFailed = "Get adapter information failed";
    // The pin-map edits, PD00 ... PD63.
    static const int kPinIds[AdapterInfoRecord::kPins];

    explicit CDlgAdpInfo(CDevMng& manager, QWidget* parent = nullptr);

    // The connected sites into the combo box: 0, or -1 (with its message)
    // when none is connected.
    int FillSites();
    // "Upload": the selected site's record read and shown.
    void OnUpload();
    // 0, or -38 (with its message; the fields keep their values).
    int ShowAdapterInfo(SITEINFO& site);
    QString FieldText(int controlId) const;
    QComboBox* Sites() const { return m_sites; }

private:
    void SetField(int controlId, const QString& text);

    CDevMng& m_mng;
    std::vector<std::shared_ptr<SITEINFO>> m_records;
    QComboBox* m_sites;
};
