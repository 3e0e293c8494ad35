// Workbook reader: any bytes as an xlsx file. A workbook that opens has its
// cells read and one cell written and saved, which walks the writer over
// whatever parts the archive holds.
#include "common/CXlsxBook.h"

#include "support/TempDir.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CXlsxBook::Limits limits;
    limits.maxPartBytes = 8u << 20;
    limits.maxTotalBytes = 16u << 20;
    CXlsxBook book(limits);
    if (!book.OpenMemory(data, size)) return 0;
    size_t total = 0;
    for (const auto& c : book.Cells()) total += book.Value(c).size() + book.Formula(c).size();
    (void)total;
    (void)book.Text(1, 1);
    if (book.SetText(4, 5, "0000000000000AB")) {
        static support::TempDir dir("fuzzxlsx");
        (void)book.Save(dir / "out.xlsx");
    }
    return 0;
}
