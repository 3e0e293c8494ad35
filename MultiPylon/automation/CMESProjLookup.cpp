/*
 * Finds the project file and checksum for a product in two Excel workbooks. A barcode feature or
 * machine code leads through the barcode workbook to a software code, and that code leads through
 * the software workbook to the file name and checksum. ResolveMESProject runs the two steps in
 * this order, and they pass results on through the record group of the selected family. The
 * lookups share one reader, m_excel, so each closes its workbook before the next opens another.
 */
#include "CMESProjLookup.h"

#include "COptExcel.h"

#include "common/ReturnCodes.h"
#include "common/platform/AppDir.h"
#include "common/platform/CodePage.h"

namespace {

// Header texts are UTF-8 in the source but are compared with cells in the local code page. If the
// conversion fails, the UTF-8 bytes are used as they are.
CString Local(const char* utf8)
{
    std::string out;
    if (!cp::Utf8ToLocal(utf8, out)) return CString(utf8);
    return CString(out);
}

} // namespace

CMESProjLookup::CMESProjLookup(Family family, const CMultiCfg& cfg, CMESBase& record, CLogMsg& owner)
    : m_family(family), m_cfg(cfg), m_record(record), m_owner(owner)
{
}

int CMESProjLookup::BarcodeLength() const { return m_family == Family::ExcelMes ? 15 : 22; }

// The feature starts the 15-character barcode of ExcelMes, but follows six other characters in the
// 22-character one. This must be kept in step with BarcodeLength.
int CMESProjLookup::FeatureStart() const { return m_family == Family::ExcelMes ? 0 : 6; }

MESProjInfo& CMESProjLookup::Group() const
{
    return m_family == Family::ExcelMes ? m_record.m_excel : m_record.m_dravo;
}

CString CMESProjLookup::SoftCodeBook() const
{
    return m_family == Family::ExcelMes ? m_cfg.MES.SoftCodeTable : m_cfg.MES.DravoSoftCode;
}

CString CMESProjLookup::BarCodeBook() const
{
    return m_family == Family::ExcelMes ? m_cfg.MES.BarCodeTable : m_cfg.MES.DravoBarCode;
}

namespace {
// Each lookup lets its workbook go when it ends; the reader keeps its memory
// for the next lookup of the same selection, since writing a large sheet's
// tables into fresh memory costs more than reading the sheet.
struct ReleaseAfter {
    // The destructor releases the workbook on every return path of a lookup, including the early
    // ones.
    COptExcel& excel;
    ~ReleaseAfter() { excel.ReleaseObjects(); }
};
} // namespace

// A key must match exactly one row; none or several end in a message box, while a workbook that
// does not open is only logged. notFound and several are format strings that need one %s for the
// key.
int CMESProjLookup::Lookup(const CString& book, const CString& key, int column, int headerColumn, const char* header,
                           const char* badHeader, const char* notFound, const char* several, COptExcel& excel,
                           int& row)
{
    if (!excel.OpenWorkbook(book)) {
        m_owner.PrintLog(LOG_ERROR, "Open excel failed: %s", book.GetString());
        return rcode::mes::kWorkbookOpen;
    }
    // Row 1 must carry the expected title, which catches a wrong workbook or moved columns before
    // cells are read by fixed position.
    if (excel.ReadCell(headerColumn, 1) != Local(header)) {
        m_owner.MsgBox(0, "%s", badHeader);
        return rcode::mes::kLookupFailed;
    }
    int foundColumn = 0;
    row = 0;
    const int count = excel.FindInColumn(key, column, row, foundColumn);
    if (count == 0) {
        m_owner.MsgBox(0, notFound, key.GetString());
        return rcode::mes::kLookupFailed;
    }
    if (count >= 2) {
        m_owner.MsgBox(0, several, key.GetString());
        return rcode::mes::kLookupFailed;
    }
    return rcode::kOk;
}

int CMESProjLookup::ExcelLookupBySoftwareCode(const CString& softwareCode)
{
    COptExcel& excel = m_excel;
    const ReleaseAfter release{excel};
    int row = 0;
    const int rc = Lookup(SoftCodeBook(), softwareCode, 1, 1, "软件编码", "A1单元格必须为软件编码",
                          "找不到软件编码为%s对应的记录", "找到多条软件编码为%s对应的记录，请确认", excel, row);
    if (rc != rcode::kOk) return rc;
    const CString fileName = excel.ReadCell(2, row);
    // The two texts become a path under the project root: each must be a
    // bare name, so that a workbook cannot point outside it.
    for (const CString* name : {&softwareCode, &fileName}) {
        if (!IsBareFileName(name->GetString())) {
            m_owner.PrintLog(LOG_ERROR, "MES project name is no bare file name: %s", name->GetString());
            return rcode::mes::kBadProjectName;
        }
    }
    // The group is written after both names have passed, so a refused row leaves the earlier file
    // name and checksum unchanged.
    MESProjInfo& g = Group();
    g.ProjectFileName = fileName;
    g.Checksum = excel.ReadCell(3, row);
    return rcode::kOk;
}

int CMESProjLookup::ExcelLookupByMachineCode(const CString& machineCode)
{
    COptExcel& excel = m_excel;
    const ReleaseAfter release{excel};
    int row = 0;
    const int rc = Lookup(BarCodeBook(), machineCode, 1, 1, "整机编码", "A1单元格必须为整机编码",
                          "找不到整机编码为%s对应的记录", "找到多条整机编码为%s对应的记录，请确认", excel, row);
    if (rc != rcode::kOk) return rc;
    MESProjInfo& g = Group();
    g.MachineCode = machineCode;
    g.BarcodeFeature = excel.ReadCell(2, row);
    g.SoftwareCode = excel.ReadCell(3, row);
    return rcode::kOk;
}

// Searches column 2, unlike the other two lookups, and takes the machine code from column 1 and
// the software code from column 3.
int CMESProjLookup::ExcelLookupByBarcodeFeature(const CString& feature)
{
    COptExcel& excel = m_excel;
    const ReleaseAfter release{excel};
    int row = 0;
    const char* notFound = m_family == Family::ExcelMes ? "找不到条形码特征为%s对应的记录"
                                                        : "找不到条形码特征为%s对应的记录,不需要烧录";
    const int rc = Lookup(BarCodeBook(), feature, 2, 2, "条形码特征", "B1单元格必须为条形码特征", notFound,
                          "找到多条条形码特征为%s对应的记录，请确认", excel, row);
    if (rc != rcode::kOk) return rc;
    MESProjInfo& g = Group();
    g.MachineCode = excel.ReadCell(1, row);
    g.BarcodeFeature = feature;
    g.SoftwareCode = excel.ReadCell(3, row);
    return rcode::kOk;
}

// Either text may be empty; with both empty nothing is looked up and kOk is returned. If the
// barcode feature is not found, a given machine code is still tried and its result is the one
// returned. If both are given and found, the machine code's values replace those of the barcode.
int CMESProjLookup::ResolveMESProject(const CString& barcode, const CString& machineCode)
{
    int rc = rcode::kOk;
    if (!barcode.IsEmpty()) {
        if (barcode.GetLength() != BarcodeLength()) {
            m_owner.MsgBox(0, "不能识别条形码%s", barcode.GetString());
            return rcode::mes::kBarcodeLength;
        }
        rc = ExcelLookupByBarcodeFeature(barcode.Mid(FeatureStart(), kFeatureLength));
        if (rc == rcode::kOk) {
            // The argument refers to a field of the very group the call fills. This works because
            // ExcelLookupBySoftwareCode writes the file name and checksum but not SoftwareCode.
            rc = ExcelLookupBySoftwareCode(Group().SoftwareCode);
            if (rc != rcode::kOk) return rc;
        }
    }
    if (!machineCode.IsEmpty()) {
        rc = ExcelLookupByMachineCode(machineCode);
        if (rc == rcode::kOk) rc = ExcelLookupBySoftwareCode(Group().SoftwareCode);
    }
    return rc;
}
