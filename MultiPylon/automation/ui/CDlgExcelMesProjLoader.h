// "Excel MES Project Loader": a typed 15-character barcode (its first five
// characters select the project) or machine code, looked up in the Excel MES
// workbooks of mes/ExcelMes.ini.
#pragma once

#include "CDlgMesLoaderBase.h"

class CDlgExcelMesProjLoader : public CDlgMesLoaderBase {
    Q_OBJECT
public:
    CDlgExcelMesProjLoader(const CMultiCfg& cfg, CMESBase& record, QWidget* parent = nullptr);
};
