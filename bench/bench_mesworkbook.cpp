// A workbook lookup of the MES loaders in a 100,000-row workbook against its
// physical bound: inflating the sheet and the shared strings with minizip
// alone. Bound: 4x. Measured twice: the lookups of one selection, which share
// their reader's memory (a loader runs up to four), and the first lookup of a
// selection, whose reader writes its tables into fresh memory.
#include "BenchRatio.h"

#include "automation/CMESProjLookup.h"
#include "automation/COptExcel.h"

#include "support/TempDir.h"
#include "support/XlsxPy.h"

#include <unzip.h>

#include <cstdio>
#include <string>

namespace {

// Holds the generated workbook and the MESBK.abk path given to each record. Being a global, it
// outlives every benchmark run from main.
support::TempDir g_dir("benchmes");
// Empty until main sets it; the benchmark bodies read it only when they run, so registering them
// earlier at static initialisation is harmless.
std::string g_book;
// Data rows only; the script puts a header above them, so the sheet has 100,001 rows.
constexpr int kRows = 100000;

// Swallows log lines and message boxes, so no output cost enters the timing and no box can wait
// for an answer.
class Silent : public CLogMsg {
public:
    void PrintLog(int, const char*, ...) override {}
    int MsgBox(unsigned, const char*, ...) override { return 0; }
};

// The lower bound: both parts are decompressed in full, but no XML is parsed and nothing is kept.
void BM_MinizipInflate(benchmark::State& state)
{
    // One 64 KiB buffer, allocated before timing and overwritten by each read, so memory for the
    // inflated text is not part of the bound.
    std::string buf(1 << 16, '\0');
    for (auto _ : state) {
        // Opened and closed in each pass, so reading the zip directory counts towards the bound.
        unzFile zip = unzOpen64(g_book.c_str());
        size_t total = 0;
        // These names must match the parts that the script in main writes.
        for (const char* part : {"xl/worksheets/sheet1.xml", "xl/sharedStrings.xml"}) {
            if (unzLocateFile(zip, part, 0) != UNZ_OK || unzOpenCurrentFile(zip) != UNZ_OK) state.SkipWithError("part");
            int n;
            while ((n = unzReadCurrentFile(zip, buf.data(), unsigned(buf.size()))) > 0) total += size_t(n);
            unzCloseCurrentFile(zip);
        }
        unzClose(zip);
        // Uses the byte count, so the compiler cannot drop it as a dead result.
        benchmark::DoNotOptimize(total);
    }
}

void BM_MachineCodeLookup(benchmark::State& state)
{
    CMultiCfg cfg;
    cfg.MES.BarCodeTable = g_book.c_str();
    CMESBase record(g_dir / "MESBK.abk");
    Silent owner;
    COptExcel::InitExcelApp();
    // Built once, before the timed loop, so every iteration asks the same object.
    CMESProjLookup lookup(CMESProjLookup::Family::ExcelMes, cfg, record, owner);
    for (auto _ : state) {
        // The key sits near the end of the data: i = 99990 lands in sheet row 99992, after the
        // header and rows 0 to 99989. Its shared string index is 3 + 2 * 99990 + 5000 = 204983,
        // since the software codes repeat after 5000.
        if (lookup.ExcelLookupByMachineCode("M-099990") != 0) state.SkipWithError("lookup failed");
    }
}

void BM_FirstLookupOfASelection(benchmark::State& state)
{
    CMultiCfg cfg;
    cfg.MES.BarCodeTable = g_book.c_str();
    CMESBase record(g_dir / "MESBK.abk");
    Silent owner;
    COptExcel::InitExcelApp();
    for (auto _ : state) {
        // Built inside the loop, so its construction and destruction are timed along with the one
        // lookup it serves.
        CMESProjLookup lookup(CMESProjLookup::Family::ExcelMes, cfg, record, owner);
        if (lookup.ExcelLookupByMachineCode("M-099990") != 0) state.SkipWithError("lookup failed");
    }
}

BENCHMARK(BM_MinizipInflate)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5);
BENCHMARK(BM_MachineCodeLookup)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5);
BENCHMARK(BM_FirstLookupOfASelection)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5);

} // namespace

int main(int argc, char** argv)
{
    bench::Watchdog watchdog("bench_mesworkbook", 900);
    // Must be set before RunBenchmarks, as all three benchmarks open this path.
    g_book = g_dir / "bar.xlsx";
    // As Excel writes it: every text a shared string.
    const std::string script = R"(import sys, zipfile
from xml.sax.saxutils import escape
rows = [['整机编码', '条形码特征', '软件编码']] + [['M-%06d' % i, 'F%05d' % i, 'SW%04d' % (i % 5000)] for i in range(ROWS)]
strings, index, sheet = [], {}, []
for r, row in enumerate(rows, 1):
    cells = []
    for c, text in enumerate(row):
        if text not in index:
            index[text] = len(strings)
            strings.append(text)
        cells.append('<c r="%s%d" t="s"><v>%d</v></c>' % ('ABC'[c], r, index[text]))
    sheet.append('<row r="%d">%s</row>' % (r, ''.join(cells)))
ns = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
rel = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('[Content_Types].xml', '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>')
    z.writestr('_rels/.rels', '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="' + rel + 'officeDocument" Target="xl/workbook.xml"/></Relationships>')
    z.writestr('xl/workbook.xml', '<workbook ' + ns + ' xmlns:r="' + rel[:-1] + '"><sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>')
    z.writestr('xl/_rels/workbook.xml.rels', '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="' + rel + 'worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="' + rel + 'sharedStrings" Target="sharedStrings.xml"/></Relationships>')
    z.writestr('xl/worksheets/sheet1.xml', '<worksheet ' + ns + '><dimension ref="A1:C%d"/><sheetData>' % len(rows) + ''.join(sheet) + '</sheetData></worksheet>')
    z.writestr('xl/sharedStrings.xml', '<sst ' + ns + ' count="%d" uniqueCount="%d">' % (len(rows) * 3, len(strings)) + ''.join('<si><t>%s</t></si>' % escape(s) for s in strings) + '</sst>')
)";
    std::string withRows = script;
    // The search is case-sensitive, so it skips the script's own rows variable and turns
    // range(ROWS) into range(100000).
    withRows.replace(withRows.find("ROWS"), 4, std::to_string(kRows));
    if (!support::RunXlsxScript(withRows, g_book)) {
        std::printf("cannot make the workbook (python3)\n");
        return 1;
    }
    RatioReporter reporter;
    bench::RunBenchmarks(argc, argv, &reporter);
    // The names must equal those of the registered functions. With a bound of 4.0, an inflate time
    // of 50 ms would allow a lookup 200 ms.
    reporter.PrintRatio("lookup in a 100,000-row workbook vs minizip inflating sheet and shared strings",
                        "BM_MachineCodeLookup", "BM_MinizipInflate", 4.0);
    reporter.PrintRatio("first lookup of a selection (fresh reader) vs the same", "BM_FirstLookupOfASelection",
                        "BM_MinizipInflate", 4.0);
    return bench::ExitCode();
}
