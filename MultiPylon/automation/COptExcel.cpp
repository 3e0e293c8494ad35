/*
 * Opens a workbook for reading, gives single cells as text and searches one column for a partial
 * match. OpenWorkbook fails until InitExcelApp has set the process-wide flag; after that, reads
 * and searches work on the one open m_book until ReleaseObjects or the next OpenWorkbook closes
 * it. The book's text is UTF-8, so cell text is converted on the way out and the search key on the
 * way in.
 */
#include "COptExcel.h"

#include "common/platform/AppDir.h"
#include "common/platform/CodePage.h"

#include <algorithm>
#include <atomic>
#include <cctype>

namespace {

std::atomic<bool> g_started{false};

bool LocalIsUtf8()
{
    std::string cp = cp::LocalCodePage();
    std::transform(cp.begin(), cp.end(), cp.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return cp == "UTF-8" || cp == "UTF8";
}

CString ToLocal(std::string_view utf8, bool same)
{
    if (same) return CString(std::string(utf8));
    std::string out;
    cp::ConvertReplacing("UTF-8", cp::LocalCodePage(), std::string(utf8), out);
    return CString(out);
}

// Bytes of multibyte UTF-8 characters are 0x80 or above and pass unchanged, so comparing byte by
// byte is sound for Chinese text.
unsigned char Fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

bool ContainsFolded(std::string_view hay, std::string_view needle)
{
    // std::search finds an empty needle at once, so without this an empty key would match the
    // first cells it meets.
    if (needle.empty()) return false;
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end(), [](char a, char b) {
               return Fold(static_cast<unsigned char>(a)) == Fold(static_cast<unsigned char>(b));
           }) != hay.end();
}

} // namespace

void COptExcel::InitExcelApp() { g_started = true; }

void COptExcel::ReleaseExcelApp() { g_started = false; }

bool COptExcel::IsExcelStarted() { return g_started; }

bool COptExcel::OpenWorkbook(const CString& path)
{
    // Closed before the flag is asked, so a failed open never leaves the previous workbook
    // readable.
    m_book.Close();
    if (!g_started) return false;
    return m_book.OpenForReading(ToNativePath(path.GetString()));
}

CString COptExcel::ReadCell(int column, int row) const
{
    if (column < 1 || row < 1) return CString();
    return ToLocal(m_book.Text(uint32_t(row), uint32_t(column)), LocalIsUtf8());
}

CString COptExcel::CellName(int column, int row)
{
    CString name;
    // Column 27 gives 26 / 26 - 1 = 0 and 26 % 26 = 0, so "AA"; two letters reach as far as column
    // 702, "ZZ".
    if (column <= 26) name.Format("%c%d", 'A' + (column - 1), row);
    else name.Format("%c%c%d", 'A' + (column - 1) / 26 - 1, 'A' + (column - 1) % 26, row);
    return name;
}

int COptExcel::FindInColumn(const CString& text, int column, int& outRow, int& outColumn) const
{
    std::string needle = text.GetString();
    if (!LocalIsUtf8()) {
        std::string utf8;
        cp::ConvertReplacing(cp::LocalCodePage(), "UTF-8", needle, utf8);
        needle.swap(utf8);
    }
    const auto& cells = m_book.Cells();
    if (cells.empty() || column < 1) return 0;
    // The search starts after the top-left cell of the used area and comes
    // round to it last, by rows.
    uint32_t topRow = cells.front().row, leftCol = cells.front().column;
    for (const auto& c : cells) leftCol = std::min<uint32_t>(leftCol, c.column);
    int count = 0;
    auto visit = [&](const CXlsxBook::Cell& c) {
        if (c.column != uint32_t(column)) return false;
        std::string_view hay = m_book.Formula(c);
        if (hay.empty()) hay = c.kind == CXlsxBook::Kind::Boolean ? (m_book.Value(c) == "0" ? "FALSE" : "TRUE")
                                                                 : m_book.Value(c);
        if (!ContainsFolded(hay, needle)) return false;
        outRow = int(c.row);
        outColumn = int(c.column);
        // Each hit overwrites the outs, so they name a unique row only when the count is 1. With
        // hits in A1 (the corner) and A5, A5 is visited first and the outs end at row 1.
        return ++count >= 2;
    };
    const CXlsxBook::Cell* corner = m_book.Find(topRow, leftCol);
    for (const auto& c : cells) {
        if (&c == corner) continue;
        if (visit(c)) return count;
    }
    if (corner) visit(*corner);
    return count;
}

void COptExcel::ReleaseObjects() { m_book.Close(); }
