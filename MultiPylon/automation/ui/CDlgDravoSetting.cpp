/*
 * Hands the base dialog five MESCfg member pointers and seven texts: the title, one label per
 * member in the same order, and the button caption.
 */
#include "CDlgDravoSetting.h"

CDlgDravoSetting::CDlgDravoSetting(QWidget* parent)
    : CDlgMesTypeSetting(189,
                         {&MESCfg::DravoBarCode, &MESCfg::DravoSoftCode, &MESCfg::DravoProjPath,
                          &MESCfg::DravoTryWhenFailed, &MESCfg::DravoDelay},
                         {"Dravo Setting", "Bar Code Database：", "Software Code Database：", "Project Path：",
                          "Counter of retry when the command do failed:", "Delay before retry:", "Ok"},
                         parent)
{
}
