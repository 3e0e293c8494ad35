/*
 * Fixes the lookup family, control ids and labels for Excel MES; the shared base does the rest.
 */
#include "CDlgExcelMesProjLoader.h"

CDlgExcelMesProjLoader::CDlgExcelMesProjLoader(const CMultiCfg& cfg, CMESBase& record, QWidget* parent)
    : CDlgMesLoaderBase(CMESProjLookup::Family::ExcelMes, cfg, record, 1290, "整机编码：", 1291, "条形码：", parent)
{
    setObjectName("211");
    setWindowTitle("Excel MES Project Loader");
}
