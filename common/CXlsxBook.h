// The xlsx workbook of the whole program: the first worksheet of a workbook
// read into memory as cell texts, a few cells written as inline strings, and
// the workbook saved again with every other part copied unchanged.
//
// The workbook is a zip archive (minizip) of XML parts. The small parts
// (relationships, workbook) and the worksheet that Save rewrites go through
// TinyXML; the worksheet and shared strings are read with XmlScan while they
// inflate, a stretch of whole rows at a time, since a document tree of a
// large sheet costs many times its inflating. Reading is bounded: the file size, the number of zip entries, the inflated size of
// each part and of all parts together are capped, every cell reference is
// checked, and anything damaged makes Open return false with a reason in
// LastError; the object then holds no sheet.
//
// Cell texts are what the automation server's Value2 gives converted to
// text: shared strings (rich runs joined, phonetic runs left out) and inline
// strings as written, numbers with at most 15 significant digits ("%.15G"),
// booleans "-1" and "0", the cached result of a formula; an error value reads
// as the empty text. Formula cells also keep their formula text ("=..."),
// which is what a search in formulas looks at. All texts are UTF-8.
#pragma once

#include "LargePageAllocator.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class XmlScan;

class CXlsxBook {
public:
    struct Limits {
        uint64_t maxFileBytes = 256ull << 20;   // the workbook file itself
        uint32_t maxEntries = 10000;            // entries of the zip directory
        uint64_t maxPartBytes = 512ull << 20;   // one part, inflated
        uint64_t maxTotalBytes = 1024ull << 20; // all parts read, inflated
    };
    static constexpr uint32_t kMaxRow = 1048576;
    static constexpr uint32_t kMaxColumn = 16384;
    static constexpr size_t kMaxCellText = 32767;
    // LastError of a workbook that opened but holds no worksheet.
    static constexpr const char* kNoWorksheet = "the workbook has no worksheet";

    enum class Kind : uint8_t { Text, Number, Boolean, Error };
    // Twelve bytes a cell: a large sheet's table is written once into
    // fresh memory, which costs more than anything else of the reading.
    struct Cell {
        uint32_t row = 0;       // 1-based
        uint16_t column = 0;    // 1-based
        Kind kind = Kind::Text;
        uint8_t hasFormula = 0;
        uint32_t text = 0;      // the value's entry in the string table; 0 is the empty text
    };

    CXlsxBook() = default;
    explicit CXlsxBook(const Limits& limits) : m_limits(limits) {}

    // Loads the first worksheet (in workbook order) of the file or of a
    // workbook held in memory. False on a missing, damaged or over-large
    // workbook; the object is then empty.
    bool Open(const std::string& path);
    bool OpenMemory(const void* data, size_t size);
    // The same, reading the parts straight from the file without keeping a
    // copy of it: for a look-up. Save refuses such a workbook.
    bool OpenForReading(const std::string& path);
    void Close();
    bool IsOpen() const { return m_open; }
    const std::string& LastError() const { return m_error; }
    const std::string& SheetName() const { return m_sheetName; }

    // The cells of a large sheet take much room, written once: on large
    // pages where the system has them.
    using CellTable = std::vector<Cell, LargePageAllocator<Cell>>;

    // The cells holding a value or a formula, by rows, then columns.
    const CellTable& Cells() const { return m_cells; }
    const Cell* Find(uint32_t row, uint32_t column) const;
    std::string_view Value(const Cell& cell) const { return Entry(cell.text); }
    // "=..." or nothing.
    std::string_view Formula(const Cell& cell) const;
    // The cell's text; empty for an empty or missing cell.
    std::string Text(uint32_t row, uint32_t column) const;
    // True when the cell holds a value (a text, number, boolean or error).
    bool HasValue(uint32_t row, uint32_t column) const;

    // Writes a text into a cell of the first sheet (an inline string; the
    // cell keeps its style). Refused: a reference outside the sheet, a text
    // longer than a cell holds or with control characters XML cannot carry.
    bool SetText(uint32_t row, uint32_t column, const std::string& text);
    // Writes the workbook with the cells set so far to a temporary file in
    // the target's folder, flushes it and renames it over the target; the
    // target is untouched when anything fails.
    bool Save(const std::string& path);

    // "B7" <-> (7, 2). False for anything but letters then digits inside
    // the sheet's bounds; a "$" before either part is allowed.
    static bool ParseCellRef(std::string_view ref, uint32_t& row, uint32_t& column);
    static std::string CellRef(uint32_t row, uint32_t column);
    // A number of a cell as the automation server's conversion shows it.
    static std::string NumberText(double value);

private:
    struct Edit {
        uint32_t row, column;
        std::string text;
    };
    bool Fail(const std::string& why);
    std::string_view Entry(uint32_t i) const
    {
        return std::string_view(m_pool).substr(m_strings[i].first, m_strings[i].second);
    }
    // Appends a text to the pool and the string table: its entry.
    uint32_t AddString(std::string_view text);
    static uint64_t Key(uint32_t row, uint32_t column) { return uint64_t(row) << 16 | column; }
    // The archive is the caller's (over the bytes held, or over the file).
    bool Load(void* zip);
    struct SheetState;
    // Read a stretch of the part each; the scanner keeps its place.
    bool ReadSharedStrings(XmlScan& x);
    bool ReadSheet(XmlScan& x, SheetState& st);
    bool FinishSheet();
    bool RewriteSheet(const std::string& xml, std::string& out) const;

    Limits m_limits;
    bool m_open = false;
    std::string m_error;
    std::string m_bytes;        // the workbook file as read (empty when opened for reading)
    std::string m_sheetPart;    // zip entry name of the first worksheet
    std::string m_sheetName;
    // Every text of the sheet, back to back.
    std::basic_string<char, std::char_traits<char>, LargePageAllocator<char>> m_pool;
    // Texts in the pool (offset, length): the empty text, the shared
    // strings, then the sheet's own texts.
    std::vector<std::pair<uint32_t, uint32_t>, LargePageAllocator<std::pair<uint32_t, uint32_t>>> m_strings;
    uint32_t m_sharedCount = 0;
    std::vector<std::pair<uint64_t, uint32_t>> m_formulas; // Key -> entry, by key
    CellTable m_cells;
    std::vector<Edit> m_edits;
    std::string m_inflating;    // a large part's stretches as they inflate (kept for the next part)
};
