// The workbook lookups of the two workbook-based MES types, which differ only
// in their settings, barcode form, texts and the record group they fill.
//
// Software-code workbook: A1 "软件编码", then rows of software code, project
// file name, checksum text. Barcode workbook: A1 "整机编码", B1 "条形码特征",
// then rows of machine code, barcode feature, software code. Each lookup
// opens its workbook, checks the header, looks the key up in its column
// (part of a cell, without regard to case) and fills the group from the one
// matching row. Messages go through the owner's message box; only a
// workbook that does not open is logged instead.
#pragma once

#include "COptExcel.h"

#include "project/CMESBase.h"

#include "common/CLogMsg.h"
#include "common/CMultiCfg.h"
#include "common/platform/CString.h"

class CMESProjLookup {
public:
    enum class Family { ExcelMes, Dravo };

    // The owner (the loader dialog) shows and logs; the group of the record
    // that the family fills is written.
    CMESProjLookup(Family family, const CMultiCfg& cfg, CMESBase& record, CLogMsg& owner);

    // 0, or -16 workbook not opened, -100 header, not found or several rows,
    // -1 the project names a folder or file that is no bare file name.
    int ExcelLookupBySoftwareCode(const CString& softwareCode);
    int ExcelLookupByMachineCode(const CString& machineCode);
    int ExcelLookupByBarcodeFeature(const CString& feature);
    // The barcode (when given) through its feature, then the machine code
    // (when given); see the loader. -38 for a barcode of the wrong length.
    int ResolveMESProject(const CString& barcode, const CString& machineCode);

    // 15 for Excel MES, 22 for Dravo; the feature's first character (0-based)
    // and length.
    int BarcodeLength() const;
    int FeatureStart() const;
    static constexpr int kFeatureLength = 5;

    MESProjInfo& Group() const;

private:
    CString SoftCodeBook() const;
    CString BarCodeBook() const;
    // One lookup: column to search, header cell and text, not-found and
    // several-rows texts. Returns the found row through the out value.
    int Lookup(const CString& book, const CString& key, int column, int headerColumn, const char* header,
               const char* badHeader, const char* notFound, const char* several, COptExcel& excel, int& row);

    Family m_family;
    const CMultiCfg& m_cfg;
    CMESBase& m_record;
    CLogMsg& m_owner;
    // The workbook reader of every lookup of this object, one at a time.
    COptExcel m_excel;
};
