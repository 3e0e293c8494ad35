// The workbook access of the workbook-based MES types: the first worksheet of
// a customer workbook, one cell as text, and the cells of one column that
// contain a text. An object serves one lookup at a time: ReleaseObjects lets
// the workbook go and keeps the memory for the next one.
//
// Cell texts are what the automation server's Value2 gives as text (numbers
// with at most 15 significant digits), converted from the workbook's UTF-8
// to the local code page. A search compares without regard to ASCII case and
// matches part of a cell; it looks at a cell's formula text when it has one,
// else at its value.
#pragma once

#include "common/CXlsxBook.h"
#include "common/platform/CString.h"

class COptExcel {
public:
    COptExcel() = default;
    virtual ~COptExcel() { ReleaseObjects(); }
    COptExcel(const COptExcel&) = delete;
    COptExcel& operator=(const COptExcel&) = delete;

    // The workbook reader needs no server: these keep only the started flag
    // that OpenWorkbook asks for (the main frame and the settings page start
    // it in the workbook-based MES types).
    static void InitExcelApp();
    static void ReleaseExcelApp();
    static bool IsExcelStarted();

    // True when the first worksheet of the workbook is ready; false when
    // the reader was not started or the workbook is missing or damaged.
    bool OpenWorkbook(const CString& path);
    // Text of one cell, columns and rows counting from 1; empty for an
    // empty cell or before a workbook is open.
    CString ReadCell(int column, int row) const;
    // A1 notation: "A1", "Z5", "AA5", "BA2".
    static CString CellName(int column, int row);
    // Cells of the column whose text contains the given one: 0 none, 1
    // exactly one (its row and column in the outs), 2 two or more (the outs
    // hold the second).
    int FindInColumn(const CString& text, int column, int& outRow, int& outColumn) const;
    void ReleaseObjects();
    // Why the last OpenWorkbook failed.
    const std::string& LastError() const { return m_book.LastError(); }

private:
    CXlsxBook m_book;
};
