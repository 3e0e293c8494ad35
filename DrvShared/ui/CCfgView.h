// The scroll view that shows a configuration page: the chip driver
// library's page object, or the controls of the chip's XML description.
#pragma once

#include "CQtCtrlWnd.h"
#include "DrvShared/CXMLCtrlContainer.h"
#include "DrvShared/DrvParaApi.h"

#include <QScrollArea>

class CCfgView : public QScrollArea {
    Q_OBJECT
public:
    explicit CCfgView(QWidget* parent);
    ~CCfgView() override;

    // Builds the page in the view: 0, or -1 (logged) when it cannot be made.
    int FillView(DrvPara* para, IDrvCfgDlg* page);

    CXMLCtrlContainer& Controls() { return m_controls; }
    QWidget* Page() const { return m_content; }
    QSize VisibleSize() const { return m_visible; }

private:
    int PlaceDriverPage(DrvPara* para, IDrvCfgDlg* page);

    QWidget* m_content;
    CQtCtrlWndFactory m_factory;
    CXMLCtrlContainer m_controls;
    QSize m_visible{800, 500};
};
