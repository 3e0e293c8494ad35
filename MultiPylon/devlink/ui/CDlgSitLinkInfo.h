// "Link Information": one site's USB location and hardware id, its network
// side and the PC it last talked to, read-only. A null record shows empty
// fields.
#pragma once

#include "ui/CDialog.h"

#include <map>

struct SITEINFO;
class QLineEdit;

class CDlgSitLinkInfo : public CDialog {
    Q_OBJECT
public:
    explicit CDlgSitLinkInfo(SITEINFO* site, QWidget* parent = nullptr);

    QString FieldText(int controlId) const;

private:
    std::map<int, QLineEdit*> m_fields;
};
