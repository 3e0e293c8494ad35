/*
 * Reads the first worksheet of an .xlsx workbook into compact tables and writes changed cell texts
 * back. The opening methods end in Load, which follows the relationship parts to the sheet and
 * streams first the shared strings, then the rows, through XmlScan. Cell texts and formulas lie in
 * one pool and are referred to by index; the cells are kept sorted by row and column for binary
 * search. SetText changes the tables at once and notes an edit, but only Save brings the edits to
 * disk, by rebuilding the sheet part and copying the other parts as they are stored.
 */
#include "CXlsxBook.h"

#include "XmlScan.h"

#include "common/TinyXmlText.h"
#include <unzip.h>
#include <zip.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// ---- the zip archive in memory --------------------------------------------

struct MemStream {
    // The bytes are borrowed, not owned: the string behind them must stay unchanged while the
    // archive is open.
    const char* data = nullptr;
    uint64_t size = 0;
    uint64_t pos = 0;
};

// The opaque pointer is itself the stream, so opening only rewinds it; modes other than reading
// are refused with null.
voidpf ZCALLBACK MemOpen(voidpf opaque, const void*, int mode)
{
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
    static_cast<MemStream*>(opaque)->pos = 0;
    return opaque;
}

uLong ZCALLBACK MemRead(voidpf, voidpf stream, void* buf, uLong size)
{
    auto* s = static_cast<MemStream*>(stream);
    // A position at or past the end leaves nothing to read, and a read across the end returns the
    // shorter count.
    const uint64_t left = s->pos < s->size ? s->size - s->pos : 0;
    const uLong n = uLong(std::min<uint64_t>(left, size));
    if (n) std::memcpy(buf, s->data + s->pos, n);
    s->pos += n;
    return n;
}

// The archive is opened for reading alone, so a write reports that no byte was taken.
uLong ZCALLBACK MemWrite(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK MemTell(voidpf, voidpf stream) { return static_cast<MemStream*>(stream)->pos; }

long ZCALLBACK MemSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    auto* s = static_cast<MemStream*>(stream);
    uint64_t base = 0;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
    case ZLIB_FILEFUNC_SEEK_CUR: base = s->pos; break;
    case ZLIB_FILEFUNC_SEEK_END: base = s->size; break;
    default: return -1;
    }
    // The offset is unsigned and the target may not pass the end: with size 100 and position 40, a
    // move of 60 from the current position is accepted and 61 is refused. The first test keeps the
    // sum in the second from wrapping round.
    if (offset > s->size || base + offset > s->size) return -1;
    s->pos = base + offset;
    return 0;
}

// The bytes belong to the caller, so there is nothing to release.
int ZCALLBACK MemClose(voidpf, voidpf) { return 0; }
int ZCALLBACK MemError(voidpf, voidpf) { return 0; }

struct UnzCloser {
    void operator()(void* z) const
    {
        if (z) unzClose(z);
    }
};
using UnzPtr = std::unique_ptr<void, UnzCloser>;

// The archive over the bytes; the stream must outlive it.
UnzPtr OpenArchive(const std::string& bytes, MemStream& stream)
{
    stream.data = bytes.data();
    stream.size = bytes.size();
    stream.pos = 0;
    zlib_filefunc64_def io{};
    io.zopen64_file = MemOpen;
    io.zread_file = MemRead;
    io.zwrite_file = MemWrite;
    io.ztell64_file = MemTell;
    io.zseek64_file = MemSeek;
    io.zclose_file = MemClose;
    io.zerror_file = MemError;
    io.opaque = &stream;
    // The name is a mere label, since MemOpen ignores it and finds the bytes through the opaque
    // pointer.
    return UnzPtr(unzOpen2_64("workbook", &io));
}

// Reads the current entry whole, in chunks, so that a size the directory
// understates cannot push past the caps. 0, or 1 too large, 2 damaged.
int ReadCurrent(unzFile zip, std::string& out, uint64_t cap)
{
    out.clear();
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return 2;
    if (unzOpenCurrentFile(zip) != UNZ_OK) return 2;
    // Room for the size the directory gives (within the cap); the reads
    // below grow it when that size was understated.
    out.reserve(size_t(std::min<uint64_t>(info.uncompressed_size, cap)) + 1);
    constexpr size_t kChunk = 1 << 16;
    int result = 0;
    size_t have = 0;
    for (;;) {
        // At least 64 KiB of room stands ready before each read. Where the reserved capacity
        // allows, up to 8 MiB is opened at once, so a large part needs few calls; the capacity
        // itself only has to grow when the directory gave too small a size.
        if (out.size() < have + kChunk) out.resize(std::max(have + kChunk, std::min<size_t>(out.capacity(), have + (8u << 20))));
        const int n = unzReadCurrentFile(zip, out.data() + have, unsigned(std::min<size_t>(out.size() - have, 1u << 30)));
        if (n < 0) {
            result = 2;
            break;
        }
        if (n == 0) break;
        // A part of exactly cap bytes passes; the test comes before the new bytes are counted as
        // part of the text.
        if (have + uint64_t(n) > cap) {
            result = 1;
            break;
        }
        have += size_t(n);
    }
    // Cuts off the room that was opened for reading but not filled.
    out.resize(have);
    // A bad CRC shows when the entry is closed.
    if (unzCloseCurrentFile(zip) != UNZ_OK && result == 0) result = 2;
    // A failed read hands out no partial text.
    if (result) out.clear();
    return result;
}

// The position just after the last end tag of the element with the local
// name in the text, or 0 when there is none.
size_t AfterLastEndTag(std::string_view text, std::string_view local)
{
    // The search runs from the back for the name with its closing bracket, then looks at the tag
    // before it. In "</x:row><row>" the last hit is a start tag and is passed over; the earlier
    // one is an end tag whose name without prefix is "row", so the result is 8.
    const std::string tail = std::string(local) + ">";
    size_t from = text.size();
    while (from > 0) {
        const size_t at = text.rfind(tail, from - 1);
        if (at == std::string_view::npos) return 0;
        const size_t lt = text.rfind('<', at);
        if (lt != std::string_view::npos && lt + 1 < text.size() && text[lt + 1] == '/') {
            // The name is compared whole, so that "</arow>" does not count as the end of "row".
            std::string_view name = text.substr(lt + 2, at + local.size() - lt - 2);
            const size_t colon = name.rfind(':');
            if (colon != std::string_view::npos) name = name.substr(colon + 1);
            if (name == local) return at + tail.size();
        }
        // The next search starts one character before this hit, so every round moves toward the
        // front and the loop ends.
        from = at;
    }
    return 0;
}

// Inflates the current entry in pieces and hands feed every stretch that
// ends right after an end tag of the element named, then the rest, so that
// a large part never stands whole in memory. 0, or 1 too large, 2 damaged,
// 3 feed refused.
int StreamCurrent(unzFile zip, uint64_t cap, std::string_view splitAt, uint64_t& inflated, std::string& pending,
                  const std::function<bool(std::string_view)>& feed)
{
    if (unzOpenCurrentFile(zip) != UNZ_OK) return 2;
    // Inflated straight behind what is left of the stretch before, into
    // the caller's buffer, which keeps its memory from one part to the next.
    constexpr size_t kChunk = 1 << 16;
    size_t have = 0;
    int result = 0;
    for (;;) {
        // The buffer grows but does not shrink here, so its size says nothing of its content; have
        // is the number of valid bytes.
        if (pending.size() < have + kChunk) pending.resize(have + kChunk);
        const int n = unzReadCurrentFile(zip, pending.data() + have, unsigned(kChunk));
        if (n < 0) {
            result = 2;
            break;
        }
        if (n == 0) break;
        inflated += uint64_t(n);
        // The test uses the bytes that really came out, not the size in the directory, and stands
        // before they are handed to feed.
        if (inflated > cap) {
            result = 1;
            break;
        }
        // Only the new bytes and the tag that may end in them are searched.
        const size_t from = have > 64 ? have - 64 : 0;
        have += size_t(n);
        const std::string_view text(pending.data(), have);
        size_t cut = AfterLastEndTag(text.substr(from), splitAt);
        // Without an end tag the stretch stays where it is and the next chunk is added behind it.
        if (cut == 0) continue;
        // The cut was found relative to the searched tail. With 100000 bytes held before the read,
        // the search starts at 99936, and a cut of 500 there means 100436 in the buffer.
        cut += from;
        if (!feed(text.substr(0, cut))) {
            result = 3;
            break;
        }
        // The unfinished rest moves to the front; source and target may overlap, hence memmove.
        std::memmove(pending.data(), pending.data() + cut, have - cut);
        have -= cut;
    }
    if (unzCloseCurrentFile(zip) != UNZ_OK && result == 0) result = 2;
    // The rest goes out only after the entry has closed with a good CRC. The stretches before it
    // were fed already, so on any failure the caller has to drop what it built from them. The rest
    // may be empty.
    if (result == 0 && !feed(std::string_view(pending.data(), have))) result = 3;
    return result;
}

// ---- names and paths inside the package -----------------------------------

// The element or attribute name without its namespace prefix.
std::string_view Local(const char* name)
{
    // A null name is treated as an empty one.
    std::string_view n(name ? name : "");
    const size_t colon = n.rfind(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// Looks at direct children only and returns the first match; a null parent gives null, so lookups
// can be chained.
const TiXmlElement* Child(const TiXmlNode* parent, std::string_view local)
{
    if (!parent) return nullptr;
    for (const TiXmlElement* e = parent->FirstChildElement(); e; e = e->NextSiblingElement())
        if (Local(e->Value()) == local) return e;
    return nullptr;
}

// The value of the attribute whose local name is given ("r:id" for "id").
const char* Attr(const TiXmlElement* e, std::string_view local)
{
    for (const TiXmlAttribute* a = e->FirstAttribute(); a; a = a->Next())
        if (Local(a->Name()) == local) return a->Value();
    return nullptr;
}

bool EndsWith(std::string_view s, std::string_view tail)
{
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// A relationship target resolved against the folder of its source part.
std::string ResolvePart(const std::string& sourceFolder, const std::string& target)
{
    // A leading slash means the root of the package, and part names in the archive carry none.
    // From folder "xl/", the target "../docProps/app.xml" becomes "docProps/app.xml", while
    // "/xl/a.xml" becomes "xl/a.xml".
    std::string joined = !target.empty() && target[0] == '/' ? target.substr(1) : sourceFolder + target;
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= joined.size()) {
        size_t end = joined.find('/', start);
        if (end == std::string::npos) end = joined.size();
        const std::string piece = joined.substr(start, end - start);
        if (piece == "..") {
            // A step above the root of the package is ignored.
            if (!parts.empty()) parts.pop_back();
        } else if (!piece.empty() && piece != ".") {
            parts.push_back(piece);
        }
        start = end + 1;
    }
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : "/") + p;
    return out;
}

// The slash stays on, so that a target can be appended directly: "xl/workbook.xml" gives "xl/",
// and a part at the root gives an empty text.
std::string FolderOf(const std::string& part)
{
    const size_t slash = part.rfind('/');
    return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

// Relationships lie in a _rels folder beside their part: "xl/workbook.xml" gives
// "xl/_rels/workbook.xml.rels". The empty name gives "_rels/.rels", the relationships of the
// package itself, which Load asks for first.
std::string RelsOf(const std::string& part)
{
    const size_t slash = part.rfind('/');
    if (slash == std::string::npos) return "_rels/" + part + ".rels";
    return part.substr(0, slash + 1) + "_rels/" + part.substr(slash + 1) + ".rels";
}

// ---- XML ---------------------------------------------------------------------

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The parser folds white space in element text. Cell texts must keep theirs,
// so the white space inside the text of <t>, <v> and <f> elements is turned
// into character references first, which the parser keeps as they are.
std::string ProtectTextSpace(const std::string& xml)
{
    std::string out;
    out.reserve(xml.size() + xml.size() / 16);
    size_t i = 0;
    const size_t n = xml.size();
    while (i < n) {
        const size_t lt = xml.find('<', i);
        if (lt == std::string::npos) {
            out.append(xml, i, std::string::npos);
            break;
        }
        out.append(xml, i, lt - i);
        // Comments, CDATA and declarations are copied whole.
        size_t end;
        if (xml.compare(lt, 4, "<!--") == 0) {
            end = xml.find("-->", lt + 4);
            end = end == std::string::npos ? n : end + 3;
            out.append(xml, lt, end - lt);
            i = end;
            continue;
        }
        if (xml.compare(lt, 9, "<![CDATA[") == 0) {
            end = xml.find("]]>", lt + 9);
            end = end == std::string::npos ? n : end + 3;
            out.append(xml, lt, end - lt);
            i = end;
            continue;
        }
        // The tag up to its closing '>' outside quotes.
        size_t j = lt + 1;
        // A '>' inside a quoted attribute value does not end the tag, so the open quote is
        // remembered until the same character comes again.
        char quote = 0;
        while (j < n && (quote || xml[j] != '>')) {
            if (quote) {
                if (xml[j] == quote) quote = 0;
            } else if (xml[j] == '"' || xml[j] == '\'') {
                quote = xml[j];
            }
            ++j;
        }
        end = j < n ? j + 1 : n;
        out.append(xml, lt, end - lt);
        i = end;
        // End tags, instructions, declarations and self-closed elements have no text of their own
        // to protect, and neither does a tag that the end of the input cuts off.
        if (j >= n || xml[lt + 1] == '/' || xml[lt + 1] == '?' || xml[lt + 1] == '!' || xml[j - 1] == '/') continue;
        size_t nameEnd = lt + 1;
        while (nameEnd < j && !IsXmlSpace(xml[nameEnd]) && xml[nameEnd] != '/') ++nameEnd;
        std::string_view name(xml.data() + lt + 1, nameEnd - lt - 1);
        const size_t colon = name.rfind(':');
        if (colon != std::string_view::npos) name = name.substr(colon + 1);
        if (name != "t" && name != "v" && name != "f") continue;
        // Runs to the next markup, which the outer loop takes up again: "<t>a b</t>" becomes
        // "<t>a&#x20;b</t>".
        while (i < n && xml[i] != '<') {
            switch (xml[i]) {
            case ' ': out += "&#x20;"; break;
            case '\t': out += "&#x9;"; break;
            case '\n': out += "&#xA;"; break;
            case '\r': out += "&#xD;"; break;
            default: out += xml[i];
            }
            ++i;
        }
    }
    return out;
}

// The text is parsed as UTF-8, and a document without a root element counts as a failure, so
// callers may use the root without a test.
bool ParseXml(const std::string& xml, TiXmlDocument& doc)
{
    const std::string safe = ProtectTextSpace(xml);
    return ParseXmlText(doc, safe, TIXML_ENCODING_UTF8) && doc.RootElement();
}

} // namespace

// ---- CXlsxBook ---------------------------------------------------------------

// Where the reading of the worksheet stands between two stretches.
struct CXlsxBook::SheetState {
    // Lives across the calls of ReadSheet, since a stretch ends between rows while sheetData is
    // still open. r stays 0 until the first row tag, which is how a cell ahead of any row is
    // noticed.
    bool inData = false;
    uint32_t r = 0, lastRow = 0, lastCol = 0;
    // Room for the texts that hold entities; plain ones are read in place.
    std::string refScratch, attrScratch[2], vScratch, fScratch, own;
};

// Reads a reference such as "AB12" or "$AB$12": A is 1, then 1 * 26 + 2 makes column 28, and the
// row is 12. The results are written only on success; RewriteSheet relies on that to keep its
// default position when a reference cannot be read.
bool CXlsxBook::ParseCellRef(std::string_view ref, uint32_t& row, uint32_t& column)
{
    size_t i = 0;
    if (i < ref.size() && ref[i] == '$') ++i;
    uint32_t col = 0;
    size_t letters = 0;
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    while (i < ref.size() && letter(ref[i])) {
        // Three letters reach at most 18278, so col cannot overflow before it is compared with the
        // limit.
        if (++letters > 3) return false;
        // Clearing bit 0x20 turns a lower-case letter into its capital.
        col = col * 26 + uint32_t((ref[i] & ~0x20) - 'A' + 1);
        ++i;
    }
    if (letters == 0 || col > kMaxColumn) return false;
    if (i < ref.size() && ref[i] == '$') ++i;
    uint64_t r = 0;
    size_t digits = 0;
    while (i < ref.size() && ref[i] >= '0' && ref[i] <= '9') {
        if (++digits > 7) return false;
        r = r * 10 + uint64_t(ref[i] - '0');
        ++i;
    }
    // The whole text must be used up, so a range such as "A1:B2" is refused, as is row 0.
    if (digits == 0 || i != ref.size() || r == 0 || r > kMaxRow) return false;
    row = uint32_t(r);
    column = col;
    return true;
}

std::string CXlsxBook::CellRef(uint32_t row, uint32_t column)
{
    std::string letters;
    // Column letters have no zero digit, hence the minus one in each step: 28 gives B and leaves
    // 1, which gives A, so the text is "AB"; 26 gives Z and leaves 0.
    for (uint32_t c = column; c > 0; c = (c - 1) / 26) letters.insert(letters.begin(), char('A' + (c - 1) % 26));
    return letters + std::to_string(row);
}

// Fifteen significant digits hide the binary rounding: 0.1 + 0.2 shows as "0.3", and 1e20 shows as
// "1E+20".
std::string CXlsxBook::NumberText(double value)
{
    if (!std::isfinite(value)) return std::string();
    // "%.15G" without the process's locale (a decimal comma must not appear).
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    std::string text(buf, res.ptr);
    for (char& c : text)
        if (c == 'e') c = 'E';
    // Negative zero shows as zero.
    if (text == "-0") return "0";
    return text;
}

// Drops everything read so far, so that a failed load leaves an empty, closed book with only the
// reason. It returns false so that callers can fail and return in one statement.
bool CXlsxBook::Fail(const std::string& why)
{
    m_error = why;
    m_open = false;
    m_bytes.clear();
    m_pool.clear();
    m_strings.clear();
    m_sharedCount = 0;
    m_formulas.clear();
    m_cells.clear();
    m_edits.clear();
    m_sheetPart.clear();
    m_sheetName.clear();
    return false;
}

void CXlsxBook::Close()
{
    // Closing is the same reset with an empty reason.
    Fail(std::string());
}

// Keeps the whole file in memory, because Save later takes the untouched parts from these bytes.
bool CXlsxBook::Open(const std::string& path)
{
    Close();
    std::ifstream in(path, std::ios::binary);
    if (!in) return Fail("cannot open " + path);
    in.seekg(0, std::ios::end);
    // A failed tellg gives -1, which must not reach the unsigned comparison with the limit.
    const std::streamoff size = in.tellg();
    if (size < 0) return Fail("cannot read " + path);
    if (uint64_t(size) > m_limits.maxFileBytes) return Fail("workbook file too large");
    in.seekg(0, std::ios::beg);
    m_bytes.resize(size_t(size));
    if (size > 0 && !in.read(m_bytes.data(), size)) return Fail("cannot read " + path);
    // Declared before the archive handle, so it is destroyed after it; closing the archive still
    // goes through the stream.
    MemStream stream;
    UnzPtr zip = OpenArchive(m_bytes, stream);
    return Load(zip.get());
}

bool CXlsxBook::OpenMemory(const void* data, size_t size)
{
    Close();
    if (uint64_t(size) > m_limits.maxFileBytes) return Fail("workbook file too large");
    // The bytes are copied, so the caller may release its buffer after the call.
    m_bytes.assign(static_cast<const char*>(data), size);
    MemStream stream;
    UnzPtr zip = OpenArchive(m_bytes, stream);
    return Load(zip.get());
}

// Lets the zip library read the file from disk. m_bytes stays empty, which is how Save knows that
// it has nothing to copy from.
bool CXlsxBook::OpenForReading(const std::string& path)
{
    Close();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return Fail("cannot open " + path);
    if (!S_ISREG(st.st_mode)) return Fail("cannot read " + path);
    if (uint64_t(st.st_size) > m_limits.maxFileBytes) return Fail("workbook file too large");
    UnzPtr zip(unzOpen64(path.c_str()));
    return Load(zip.get());
}

// Appends without looking for an equal text. The entry holds an offset and a length instead of a
// pointer, so it stays good when the pool moves as it grows. Offsets are 32 bits wide, which is
// why ReadSheet checks the sizes before it adds.
uint32_t CXlsxBook::AddString(std::string_view text)
{
    const uint32_t at = uint32_t(m_pool.size());
    m_pool.append(text);
    m_strings.emplace_back(at, uint32_t(text.size()));
    return uint32_t(m_strings.size() - 1);
}

std::string_view CXlsxBook::Formula(const Cell& cell) const
{
    if (!cell.hasFormula) return std::string_view();
    const uint64_t key = Key(cell.row, cell.column);
    // The binary search needs m_formulas sorted by key, which FinishSheet sees to.
    auto it = std::lower_bound(m_formulas.begin(), m_formulas.end(), key,
                               [](const std::pair<uint64_t, uint32_t>& f, uint64_t k) { return f.first < k; });
    return it != m_formulas.end() && it->first == key ? Entry(it->second) : std::string_view();
}

bool CXlsxBook::Load(void* zip)
{
    if (!zip) return Fail("not a zip archive");
    // Entry 0 is the empty text, so the shared string with index i stands at entry i + 1.
    m_strings.assign(1, {0u, 0u});
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(zip, &global) != UNZ_OK) return Fail("damaged zip directory");
    if (global.number_entry > m_limits.maxEntries) return Fail("too many zip entries");

    uint64_t total = 0;
    // Returns 1 when read, 0 when an optional part is absent and -1 when it failed with the reason
    // set. Part names are compared without regard to case.
    auto readPart = [&](const std::string& name, std::string& out, bool required) -> int {
        if (unzLocateFile(zip, name.c_str(), 2) != UNZ_OK) {
            if (required) Fail("missing part " + name);
            return required ? -1 : 0;
        }
        // All parts draw on one budget: with 100 bytes allowed in total and 70 used, the next part
        // may take 30 at most, or less if the limit per part is lower. The inner minimum keeps the
        // difference from going below zero.
        const uint64_t left = m_limits.maxTotalBytes - std::min(total, m_limits.maxTotalBytes);
        const int rc = ReadCurrent(zip, out, std::min(m_limits.maxPartBytes, left));
        if (rc == 1) {
            Fail("part too large: " + name);
            return -1;
        }
        if (rc == 2) {
            Fail("damaged part " + name);
            return -1;
        }
        total += out.size();
        return 1;
    };
    // The two lists grow together, so index i means the same relationship in both; a missing type
    // is stored as an empty text to keep them in step.
    auto relations = [&](const std::string& part, std::vector<std::pair<std::string, std::string>>& idTarget,
                         std::vector<std::string>* types, bool required) -> bool {
        std::string xml;
        const int got = readPart(RelsOf(part), xml, required);
        if (got < 0) return false;
        if (got == 0) return true;
        TiXmlDocument doc;
        if (!ParseXml(xml, doc)) return Fail("damaged part " + RelsOf(part));
        for (const TiXmlElement* r = doc.RootElement()->FirstChildElement(); r; r = r->NextSiblingElement()) {
            if (Local(r->Value()) != "Relationship") continue;
            const char* id = r->Attribute("Id");
            const char* target = r->Attribute("Target");
            const char* type = r->Attribute("Type");
            if (!id || !target) continue;
            const char* mode = r->Attribute("TargetMode");
            // An external target is no part of the archive and cannot be resolved to one.
            if (mode && std::strcmp(mode, "External") == 0) continue;
            idTarget.emplace_back(id, ResolvePart(FolderOf(part), target));
            if (types) types->push_back(type ? type : "");
        }
        return true;
    };

    // The package's main part, the workbook.
    std::vector<std::pair<std::string, std::string>> rootRels;
    std::vector<std::string> rootTypes;
    if (!relations("", rootRels, &rootTypes, false)) return false;
    // The usual place, used when the package relationships name no main part. Types are matched by
    // their ending, because the transitional and the strict form of the format use different
    // prefixes.
    std::string bookPart = "xl/workbook.xml";
    for (size_t i = 0; i < rootRels.size(); ++i)
        if (EndsWith(rootTypes[i], "/officeDocument")) bookPart = rootRels[i].second;

    std::string xml;
    if (readPart(bookPart, xml, true) < 0) return false;
    TiXmlDocument book;
    if (!ParseXml(xml, book)) return Fail("damaged workbook part");
    std::vector<std::pair<std::string, std::string>> bookRels;
    std::vector<std::string> bookTypes;
    if (!relations(bookPart, bookRels, &bookTypes, true)) return false;

    // The first worksheet in the workbook's order; chart sheets are no
    // worksheets.
    const TiXmlElement* sheets = Child(book.RootElement(), "sheets");
    for (const TiXmlElement* s = sheets ? sheets->FirstChildElement() : nullptr; s && m_sheetPart.empty();
         s = s->NextSiblingElement()) {
        if (Local(s->Value()) != "sheet") continue;
        // The relationship id carries a namespace prefix, usually "r:", so it is looked up by its
        // local name; "sheetId" does not match.
        const char* rid = Attr(s, "id");
        for (size_t i = 0; rid && i < bookRels.size(); ++i) {
            if (bookRels[i].first != rid) continue;
            if (EndsWith(bookTypes[i], "/worksheet")) {
                m_sheetPart = bookRels[i].second;
                const char* name = s->Attribute("name");
                m_sheetName = name ? name : "";
            }
            // The id has been found, whatever its type. If it was no worksheet, m_sheetPart is
            // still empty and the outer loop tries the next sheet.
            break;
        }
    }
    if (m_sheetPart.empty()) return Fail(kNoWorksheet);

    // The two large parts are read as they inflate.
    auto streamPart = [&](const std::string& name, std::string_view splitAt,
                          const std::function<bool(std::string_view)>& feed) -> bool {
        if (unzLocateFile(zip, name.c_str(), 2) != UNZ_OK) return Fail("missing part " + name);
        uint64_t inflated = 0;
        const uint64_t left = m_limits.maxTotalBytes - std::min(total, m_limits.maxTotalBytes);
        const int rc =
            StreamCurrent(zip, std::min(m_limits.maxPartBytes, left), splitAt, inflated, m_inflating, feed);
        // What was inflated counts against the total budget for the parts that follow.
        total += inflated;
        if (rc == 1) return Fail("part too large: " + name);
        if (rc == 2) return Fail("damaged part " + name);
        // 3: the reader has said why.
        return rc == 0;
    };
    // Room for the parts' texts at once.
    auto inflatedSize = [&](const std::string& name) -> uint64_t {
        unz_file_info64 info{};
        if (unzLocateFile(zip, name.c_str(), 2) != UNZ_OK ||
            unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            return 0;
        // This size serves only for reserving room. The cap keeps a false entry in the directory
        // from asking for more than a part may hold, and 0 just means that the tables grow as they
        // fill.
        return std::min<uint64_t>(info.uncompressed_size, m_limits.maxPartBytes);
    };
    // The shared strings come before the sheet, because ReadSheet checks each index against their
    // count. A workbook without such a part is accepted; its count stays 0.
    for (size_t i = 0; i < bookRels.size(); ++i) {
        if (!EndsWith(bookTypes[i], "/sharedStrings")) continue;
        const uint64_t sstSize = inflatedSize(bookRels[i].second);
        m_strings.reserve(size_t(sstSize / 20));
        // The texts take less room than their XML; what stays untouched of
        // the reservation costs nothing, a pool that grows is copied.
        m_pool.reserve(size_t(sstSize));
        XmlScan x;
        if (!streamPart(bookRels[i].second, "si", [&](std::string_view piece) {
                x.Continue(piece);
                return ReadSharedStrings(x);
            }))
            return false;
        // A stretch ends while the outer elements are still open, so whether the XML is whole can
        // only be asked after the last one.
        if (!x.Complete()) return Fail("damaged shared strings");
        break;
    }
    XmlScan x;
    SheetState state;
    // A cell with its reference and a value takes 22 bytes of XML or more
    // ("<c r="A1"><v>1</v></c>"): room for all at once, since a table that
    // grows is copied, and what stays untouched of the room costs nothing.
    const uint64_t sheetSize = inflatedSize(m_sheetPart);
    m_cells.reserve(size_t(sheetSize / 22));
    // Splitting after "row" end tags means that a row arrives whole, and views into the stretch
    // stay good while its cells are read.
    if (!streamPart(m_sheetPart, "row", [&](std::string_view piece) {
            x.Continue(piece);
            return ReadSheet(x, state);
        }))
        return false;
    if (!x.Complete()) return Fail("damaged worksheet");
    if (!FinishSheet()) return false;
    // Set as the last step, so that SetText and Save refuse a book whose loading stopped halfway.
    m_open = true;
    m_error.clear();
    return true;
}

namespace {

// Element names are short: compared in place, not through a call.
bool Is(std::string_view name, std::string_view want)
{
    if (name.size() != want.size()) return false;
    for (size_t i = 0; i < want.size(); ++i)
        if (name[i] != want[i]) return false;
    return true;
}

// The text of a string item (<si> or <is>, its start tag just read): its own
// <t> and those of its rich runs, without the phonetic runs.
bool ReadItem(XmlScan& x, std::string& out)
{
    // Taken just after the start tag, so the loop goes on through all nested elements and stops
    // when the item's own end tag lowers the depth.
    const int depth = x.Depth();
    XmlScan::Tag t;
    while (x.Depth() >= depth) {
        if (!x.Next(t)) return false;
        if (t.end || t.empty) continue;
        // Phonetic runs hold a <t> of their own, so they are skipped whole or their text would end
        // up in the item.
        if (Is(t.name, "rPh")) {
            if (!x.Skip()) return false;
        } else if (Is(t.name, "t")) {
            if (!x.AppendText(out)) return false;
        }
    }
    return true;
}

bool ParseUInt(std::string_view text, uint32_t& value)
{
    if (text.empty()) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + uint64_t(c - '0');
        // Tested after every digit, so the 64-bit sum cannot overflow: 4294967295 is accepted and
        // 4294967296 refused. On failure value stays as it was, which RewriteSheet uses to keep an
        // implied row number.
        if (v > 0xFFFFFFFFull) return false;
    }
    value = uint32_t(v);
    return true;
}

} // namespace

// Called once for each stretch and appends to what the earlier calls have stored, so the entries
// stay in file order, which is the order the cells' indices count in.
bool CXlsxBook::ReadSharedStrings(XmlScan& x)
{
    XmlScan::Tag t;
    std::string_view attrs, plain;
    std::string item;
    for (;;) {
        // The item's text goes straight into the pool.
        const size_t at = m_pool.size();
        if (x.SimpleElement("si", "t", attrs, plain)) {
            // The common item, a plain text alone: read at once.
            m_pool.append(plain);
        } else {
            // False means the end of the stretch or broken XML; the test after the loop tells them
            // apart.
            if (!x.Next(t)) break;
            // Passes over the enclosing element and the end tags.
            if (t.end || !Is(t.name, "si")) continue;
            if (!t.empty && x.SimpleChild("t", plain)) m_pool.append(plain);
            else if (!t.empty) {
                item.clear();
                if (!ReadItem(x, item)) return Fail("damaged shared strings");
                m_pool.append(item);
            }
        }
        if (m_pool.size() > 0xFFFFFFFFull || m_strings.size() >= 0xFFFFFFFFull)
            return Fail("shared strings too large");
        // An empty item gets an entry too, since leaving it out would shift the index of every
        // later string.
        m_strings.emplace_back(uint32_t(at), uint32_t(m_pool.size() - at));
    }
    // Entry 0 does not count: 4 entries mean 3 shared strings. Renewed after each stretch, so it
    // is final before the sheet is read.
    m_sharedCount = uint32_t(m_strings.size() - 1);
    if (x.Failed()) return Fail("damaged shared strings");
    return true;
}

// Turns one stretch of sheet XML into cells. Positions that the XML leaves out are counted on from
// the one before, with the state carrying the row from stretch to stretch.
bool CXlsxBook::ReadSheet(XmlScan& x, SheetState& st)
{
    XmlScan::Tag t;
    bool& inData = st.inData;
    uint32_t &r = st.r, &lastRow = st.lastRow, &lastCol = st.lastCol;
    std::string& own = st.own;
    // Views into the stretch (a row never spans two) or into the scratches.
    std::string_view attr, simpleV;
    for (;;) {
        // The common cell, a value alone, is read at once; anything else
        // tag by tag.
        const bool simple = inData && x.SimpleElement("c", "v", t.attrs, simpleV);
        // The cell has been consumed whole, so it goes on as if its start tag had been read, with
        // its value already at hand.
        if (simple) {
            t.name = "c";
            t.end = t.empty = false;
        } else {
            if (!x.Next(t)) break;
            if (t.end) {
                if (Is(t.name, "sheetData")) inData = false;
                continue;
            }
            if (Is(t.name, "sheetData")) {
                inData = !t.empty;
                continue;
            }
            // Elements outside sheetData, such as column widths, are read past one tag at a time.
            if (!inData) continue;
            if (Is(t.name, "row")) {
                // A row without a number follows the last one: after row 5 it is row 6. The second
                // limit test below is for this case, since a given number has been checked
                // already.
                r = lastRow + 1;
                static constexpr std::string_view kRowAttrs[1] = {"r"};
                bool found = false;
                XmlScan::FindAttrs(t.attrs, kRowAttrs, &attr, &found, &st.refScratch, 1);
                if (found && (!ParseUInt(attr, r) || r == 0 || r > kMaxRow))
                    return Fail("bad row number " + std::string(attr));
                if (r > kMaxRow) return Fail("too many rows");
                lastRow = r;
                // The first cell of the new row is column A unless its reference says otherwise.
                lastCol = 0;
                continue;
            }
            if (!Is(t.name, "c")) {
                // An unknown element is skipped with its content, so nothing inside it is taken
                // for a cell; if that fails, the test after the loop reports it.
                if (!t.empty && !x.Skip()) break;
                continue;
            }
        }
        if (r == 0) return Fail("a cell outside a row");
        // Without a reference the cell stands right of the one before it: after C4 comes D4. A
        // given reference may move the column but has to name the current row.
        uint32_t cr = r, cc = lastCol + 1;
        static constexpr std::string_view kCellAttrs[2] = {"r", "t"};
        std::string_view value[2];
        bool found[2];
        XmlScan::FindAttrs(t.attrs, kCellAttrs, value, found, st.attrScratch, 2);
        if (found[0] && (!ParseCellRef(value[0], cr, cc) || cr != r))
            return Fail("bad cell reference " + std::string(value[0]));
        if (cc > kMaxColumn) return Fail("too many columns");
        lastCol = cc;
        const std::string_view type = found[1] ? value[1] : std::string_view("n");
        bool haveV = false, haveIs = false;
        std::string_view vText, fText;
        own.clear();
        if (simple) {
            haveV = true;
            vText = simpleV;
        } else if (!t.empty && x.SimpleChild("v", vText)) {
            haveV = true;
        } else if (!t.empty) {
            // The cell's children up to its end tag.
            const int depth = x.Depth();
            XmlScan::Tag ct;
            while (x.Depth() >= depth) {
                if (!x.Next(ct)) return Fail("damaged worksheet");
                if (ct.end) continue;
                if (Is(ct.name, "v")) {
                    // An empty <v/> counts as a value whose text is empty.
                    haveV = true;
                    if (!ct.empty && !x.TextView(vText, st.vScratch)) return Fail("damaged worksheet");
                } else if (Is(ct.name, "f")) {
                    // Value and formula have separate scratches, because both views are still in
                    // use when the cell is stored.
                    if (!ct.empty && !x.TextView(fText, st.fScratch)) return Fail("damaged worksheet");
                } else if (Is(ct.name, "is")) {
                    haveIs = true;
                    if (!ct.empty && !ReadItem(x, own)) return Fail("damaged worksheet");
                } else if (!ct.empty && !x.Skip()) {
                    return Fail("damaged worksheet");
                }
            }
        }
        Cell cell;
        cell.row = r;
        cell.column = uint16_t(cc);
        bool has = false;
        // An inline text stays the cell's own unless its type gives another.
        std::string_view ownText = own;
        // Declared outside the branches because ownText may point into it until AddString has
        // copied the text.
        std::string number;
        if (type == "s") {
            if (haveV) {
                uint32_t index = 0;
                // Compared with the number of shared strings, not with the size of the table,
                // which also holds the texts of the cells read so far.
                if (!ParseUInt(vText, index) || index >= m_sharedCount)
                    return Fail("bad shared string index in " + CellRef(r, cc));
                cell.text = index + 1;
                has = true;
            }
        } else if (type == "inlineStr") {
            has = haveIs;
        } else if (type == "b") {
            if (haveV) {
                cell.kind = Kind::Boolean;
                // True is stored as "-1", so a cell whose XML value is 1 reads as "-1" and not as
                // "1".
                ownText = vText == "0" ? "0" : "-1";
                has = true;
            }
        } else if (type == "e") {
            // The value's text, such as #N/A, is not stored; the kind alone marks the error, and
            // HasValue answers yes because of it.
            cell.kind = Kind::Error;
            has = haveV;
        } else if (type == "str" || type == "d") {
            if (haveV) {
                ownText = vText;
                has = true;
            }
        } else {
            // A number cell with an empty value counts as having none.
            if (haveV && !vText.empty()) {
                // Read without the process's locale; a leading '+' is allowed
                // as XML Schema numbers have it.
                const char* first = vText.data() + (vText[0] == '+' ? 1 : 0);
                const char* last = vText.data() + vText.size();
                double d = 0;
                const auto res = std::from_chars(first, last, d);
                // The whole text has to be a number: "12a" stops at the letter and fails the load.
                if (res.ec != std::errc() || res.ptr != last || !std::isfinite(d))
                    return Fail("bad number in " + CellRef(r, cc));
                cell.kind = Kind::Number;
                // The number is stored in its display form and not as it stands in the XML: "1.50"
                // becomes "1.5".
                number = NumberText(d);
                ownText = number;
                has = true;
            }
        }
        // Tested before anything is added, as offsets and indices have 32 bits; the extra 1 is for
        // the '=' of a formula, the 2 for the entries of value and formula.
        if (m_pool.size() + ownText.size() + fText.size() + 1 > 0xFFFFFFFFull ||
            m_strings.size() + 2 >= 0xFFFFFFFFull)
            return Fail("worksheet too large");
        if (!ownText.empty()) cell.text = AddString(ownText);
        if (!fText.empty()) {
            const uint32_t at = uint32_t(m_pool.size());
            // The XML gives a formula without its equals sign: SUM(A1:A2) is stored as
            // =SUM(A1:A2).
            m_pool += '=';
            m_pool.append(fText);
            m_strings.emplace_back(at, uint32_t(fText.size() + 1));
            m_formulas.emplace_back(Key(r, cc), uint32_t(m_strings.size() - 1));
            cell.hasFormula = 1;
        }
        // A cell that carries only formatting is left out, so Find returns null for it.
        if (has || cell.hasFormula) m_cells.push_back(cell);
    }
    if (x.Failed()) return Fail("damaged worksheet");
    return true;
}

// Brings cells and formulas into the order that the binary searches in Find, Formula and SetText
// need. Files usually have it already, so sorting is done only when the check says so.
bool CXlsxBook::FinishSheet()
{
    auto before = [](const Cell& a, const Cell& b) { return a.row != b.row ? a.row < b.row : a.column < b.column; };
    if (!std::is_sorted(m_cells.begin(), m_cells.end(), before)) std::stable_sort(m_cells.begin(), m_cells.end(), before);
    auto byKey = [](const std::pair<uint64_t, uint32_t>& a, const std::pair<uint64_t, uint32_t>& b) { return a.first < b.first; };
    if (!std::is_sorted(m_formulas.begin(), m_formulas.end(), byKey))
        std::stable_sort(m_formulas.begin(), m_formulas.end(), byKey);
    // After sorting, two entries for the same place are neighbours, so one pass finds them.
    for (size_t i = 1; i < m_cells.size(); ++i)
        if (m_cells[i].row == m_cells[i - 1].row && m_cells[i].column == m_cells[i - 1].column)
            return Fail("cell " + CellRef(m_cells[i].row, m_cells[i].column) + " given twice");
    return true;
}

// The pointer leads into m_cells, so it is good only until SetText inserts a cell or the book is
// closed or opened again.
const CXlsxBook::Cell* CXlsxBook::Find(uint32_t row, uint32_t column) const
{
    auto it = std::lower_bound(m_cells.begin(), m_cells.end(), std::make_pair(row, column),
                               [](const Cell& c, const std::pair<uint32_t, uint32_t>& k) {
                                   return c.row != k.first ? c.row < k.first : c.column < k.second;
                               });
    if (it == m_cells.end() || it->row != row || it->column != column) return nullptr;
    return &*it;
}

std::string CXlsxBook::Text(uint32_t row, uint32_t column) const
{
    const Cell* c = Find(row, column);
    return c ? std::string(Value(*c)) : std::string();
}

bool CXlsxBook::HasValue(uint32_t row, uint32_t column) const
{
    const Cell* c = Find(row, column);
    // Numbers, booleans and errors count by their kind; a text cell, with or without a formula,
    // counts only when its text is not empty.
    return c && (!Value(*c).empty() || c->kind != Kind::Text);
}

// Changes the tables in memory and notes the edit; the file changes with the next Save. The cell
// becomes a text cell whatever it held before.
bool CXlsxBook::SetText(uint32_t row, uint32_t column, const std::string& text)
{
    if (!m_open || row == 0 || row > kMaxRow || column == 0 || column > kMaxColumn) return false;
    // The limit is compared with the length in bytes, so characters beyond ASCII use up more than
    // one each.
    if (text.size() > kMaxCellText) return false;
    // XML 1.0 allows no control character below 0x20 except tab, line feed and carriage return.
    for (unsigned char ch : text)
        if (ch < 0x20 && ch != '\t' && ch != '\n' && ch != '\r') return false;
    // The pool and the cell list follow, so that reads see the new text.
    Cell cell;
    cell.row = row;
    cell.column = uint16_t(column);
    // The former text stays in the pool unused; only the cell's index changes.
    cell.text = AddString(text);
    // Replacing in place or inserting at the lower bound keeps the list sorted without another
    // sort.
    auto it = std::lower_bound(m_cells.begin(), m_cells.end(), cell, [](const Cell& a, const Cell& b) {
        return a.row != b.row ? a.row < b.row : a.column < b.column;
    });
    if (it != m_cells.end() && it->row == row && it->column == column) *it = cell;
    else m_cells.insert(it, cell);
    // Each cell has one edit at most, so writing it twice before Save leaves the later text.
    for (auto& e : m_edits)
        if (e.row == row && e.column == column) {
            e.text = text;
            return true;
        }
    m_edits.push_back({row, column, text});
    return true;
}

// Applies the edits to the XML of the sheet part as it stands in the archive. Elements that are
// not touched stay in the tree, so what the cell tables do not hold, such as styles and widths, is
// kept.
bool CXlsxBook::RewriteSheet(const std::string& xml, std::string& out) const
{
    TiXmlDocument doc;
    if (!ParseXml(xml, doc)) return false;
    TiXmlElement* root = doc.RootElement();
    TiXmlElement* data = nullptr;
    for (TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement())
        if (Local(e->Value()) == "sheetData") data = e;
    if (!data) return false;
    const std::string name = data->Value();
    // New elements need the namespace prefix the sheet uses: "x:sheetData" gives "x:", and a plain
    // name gives an empty prefix.
    const std::string prefix = name.substr(0, name.size() - std::string("sheetData").size());

    for (const Edit& edit : m_edits) {
        // The row: found, or made before the first row below it.
        TiXmlElement* row = nullptr;
        TiXmlElement* rowAfter = nullptr;
        uint32_t implied = 0;
        for (TiXmlElement* e = data->FirstChildElement(); e; e = e->NextSiblingElement()) {
            if (Local(e->Value()) != "row") continue;
            uint32_t r = implied + 1;
            // A row without a readable number keeps the implied one, the same count that ReadSheet
            // uses.
            if (const char* t = e->Attribute("r")) ParseUInt(std::string_view(t), r);
            implied = r;
            if (r == edit.row) {
                row = e;
                break;
            }
            if (r > edit.row) {
                rowAfter = e;
                break;
            }
        }
        if (!row) {
            TiXmlElement fresh(prefix + "row");
            fresh.SetAttribute("r", std::to_string(edit.row));
            TiXmlNode* made = rowAfter ? data->InsertBeforeChild(rowAfter, fresh) : data->InsertEndChild(fresh);
            if (!made) return false;
            // TinyXML inserts a copy, so the work goes on with the returned node and not with the
            // local one.
            row = made->ToElement();
        }
        // Cells without references take their place from the one before; the
        // row's cells all get references so that the new one cannot shift them.
        uint32_t col = 0;
        TiXmlElement* cell = nullptr;
        TiXmlElement* cellAfter = nullptr;
        for (TiXmlElement* e = row->FirstChildElement(); e; e = e->NextSiblingElement()) {
            if (Local(e->Value()) != "c") continue;
            uint32_t cr = edit.row, cc = col + 1;
            if (const char* ref = e->Attribute("r")) ParseCellRef(ref, cr, cc);
            else e->SetAttribute("r", CellRef(edit.row, cc));
            // The loop runs on after the cell is found, because the cells behind it need
            // references too: three cells without any in row 3 become A3, B3 and C3.
            col = cc;
            if (cc == edit.column && !cell) cell = e;
            else if (cc > edit.column && !cell && !cellAfter) cellAfter = e;
        }
        if (!cell) {
            TiXmlElement fresh(prefix + "c");
            fresh.SetAttribute("r", CellRef(edit.row, edit.column));
            TiXmlNode* made = cellAfter ? row->InsertBeforeChild(cellAfter, fresh) : row->InsertEndChild(fresh);
            if (!made) return false;
            cell = made->ToElement();
        }
        // Takes out the old value and the formula with it; the cell's other attributes, the style
        // among them, stay.
        cell->Clear();
        cell->RemoveAttribute("t");
        // These two index metadata of the former content, which no longer fits the new text.
        cell->RemoveAttribute("cm");
        cell->RemoveAttribute("vm");
        // An inline text needs no entry in the shared strings, so that part can be copied
        // unchanged.
        cell->SetAttribute("t", "inlineStr");
        TiXmlElement is(prefix + "is");
        TiXmlElement t(prefix + "t");
        // Keeps white space at the ends of the text, which a reader may drop otherwise.
        t.SetAttribute("xml:space", "preserve");
        t.InsertEndChild(TiXmlText(edit.text));
        is.InsertEndChild(t);
        cell->InsertEndChild(is);
    }

    // The used area grows with the cells written.
    if (!m_cells.empty()) {
        // The bounds start inside out, so the first cell sets all four. Cells B2 and D5 give
        // "B2:D5", a single cell just "B2". SetText has already put the edited cells into m_cells.
        uint32_t minRow = kMaxRow, maxRow = 0, minCol = kMaxColumn, maxCol = 0;
        for (const Cell& c : m_cells) {
            minRow = std::min(minRow, c.row);
            maxRow = std::max(maxRow, c.row);
            minCol = std::min<uint32_t>(minCol, c.column);
            maxCol = std::max<uint32_t>(maxCol, c.column);
        }
        std::string ref = CellRef(minRow, minCol);
        if (minRow != maxRow || minCol != maxCol) ref += ":" + CellRef(maxRow, maxCol);
        for (TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement())
            if (Local(e->Value()) == "dimension") e->SetAttribute("ref", ref);
    }

    TiXmlPrinter printer;
    // Prints without added line breaks and indentation.
    printer.SetStreamPrinting();
    doc.Accept(&printer);
    out = printer.Str();
    return true;
}

// Writes the complete archive to a new file in the same folder and renames it over the target at
// the end, so an error before that leaves the old file as it was. The edits are dropped only on
// success; after a failure Save can be called again.
bool CXlsxBook::Save(const std::string& path)
{
    if (!m_open) return false;
    if (m_bytes.empty()) {
        m_error = "the workbook was opened for reading only";
        return false;
    }
    MemStream stream;
    UnzPtr src = OpenArchive(m_bytes, stream);
    if (!src) return false;

    std::string folder = ".";
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos) folder = slash == 0 ? "/" : path.substr(0, slash);
    std::string tmp = path + ".XXXXXX";
    // mkstemp fills in the pattern in place, so it needs a writable, terminated copy. The file
    // lies beside the target because a rename cannot cross file systems.
    std::vector<char> name(tmp.begin(), tmp.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        m_error = "cannot create a file beside " + path;
        return false;
    }
    ::close(fd);
    tmp = name.data();
    // The new file keeps the old one's permissions.
    struct stat st {};
    // mkstemp creates the file for its owner alone; without this step other users would lose their
    // access to the workbook.
    if (::stat(path.c_str(), &st) == 0) ::chmod(tmp.c_str(), st.st_mode & 07777);
    else ::chmod(tmp.c_str(), 0644);

    bool ok = true;
    zipFile out = zipOpen64(tmp.c_str(), APPEND_STATUS_CREATE);
    if (!out) ok = false;
    int rc = ok ? unzGoToFirstFile(src.get()) : UNZ_END_OF_LIST_OF_FILE;
    std::string raw;
    while (ok && rc == UNZ_OK) {
        unz_file_info64 info{};
        char entry[1024];
        if (unzGetCurrentFileInfo64(src.get(), &info, entry, sizeof entry, nullptr, 0, nullptr, 0) != UNZ_OK) {
            ok = false;
            break;
        }
        // Date and attributes are carried over, so the entries look as before in a listing.
        zip_fileinfo zi{};
        zi.dosDate = info.dosDate;
        zi.internal_fa = info.internal_fa;
        zi.external_fa = info.external_fa;
        // Compared without regard to case, as Load found the part by such a search and the stored
        // name may differ from m_sheetPart.
        if (strcasecmp(entry, m_sheetPart.c_str()) == 0) {
            std::string xml, sheet;
            // The original part is read again, because the cell tables do not hold enough to write
            // the sheet from them.
            if (ReadCurrent(src.get(), xml, m_limits.maxPartBytes) != 0 || !RewriteSheet(xml, sheet)) {
                ok = false;
                break;
            }
            ok = zipOpenNewFileInZip3_64(out, entry, &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                         Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                         nullptr, 0, sheet.size() >= 0xFFFFFFFFull) == ZIP_OK &&
                 zipWriteInFileInZip(out, sheet.data(), unsigned(sheet.size())) == ZIP_OK &&
                 zipCloseFileInZip(out) == ZIP_OK;
        } else {
            // Every other part is copied as it is stored.
            int method = 0, level = 0;
            // The last argument asks for the raw, still compressed bytes; method and level come
            // back so that the new entry can be declared the same way.
            if (unzOpenCurrentFile2(src.get(), &method, &level, 1) != UNZ_OK) {
                ok = false;
                break;
            }
            raw.clear();
            char chunk[65536];
            int n;
            while ((n = unzReadCurrentFile(src.get(), chunk, sizeof chunk)) > 0) raw.append(chunk, size_t(n));
            unzCloseCurrentFile(src.get());
            // The read loop ends with 0 at the end of the entry and with a negative number on an
            // error.
            if (n < 0) {
                ok = false;
                break;
            }
            // The 1 after the level marks the data as already compressed. The library then cannot
            // work out size and CRC itself, so the source's values are given when the entry is
            // closed.
            ok = zipOpenNewFileInZip2_64(out, entry, &zi, nullptr, 0, nullptr, 0, nullptr, method, level, 1,
                                         info.uncompressed_size >= 0xFFFFFFFFull) == ZIP_OK &&
                 (raw.empty() || zipWriteInFileInZip(out, raw.data(), unsigned(raw.size())) == ZIP_OK) &&
                 zipCloseFileInZipRaw64(out, info.uncompressed_size, info.crc) == ZIP_OK;
        }
        if (ok) rc = unzGoToNextFile(src.get());
    }
    // Only the end of the list is a proper end; any other code would mean an archive with entries
    // left out.
    if (ok && rc != UNZ_END_OF_LIST_OF_FILE) ok = false;
    // Closing writes the zip directory, so it has to come before the sync. It is done after an
    // error too, to release the file.
    if (out && zipClose(out, nullptr) != ZIP_OK) ok = false;
    if (ok) {
        // The content goes to disk before the rename, or a crash could leave the workbook's name
        // on a file whose data was not written yet.
        const int wfd = ::open(tmp.c_str(), O_RDONLY);
        ok = wfd >= 0 && ::fsync(wfd) == 0;
        if (wfd >= 0) ::close(wfd);
    }
    if (ok && std::rename(tmp.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) {
        std::remove(tmp.c_str());
        m_error = "cannot write " + path;
        return false;
    }
    // The folder entry of the rename reaches the disk too.
    const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    // A folder that cannot be opened does not make Save fail, as the new file is already in place.
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    m_edits.clear();
    // What is now on disk is the workbook this object stands for.
    std::ifstream in(path, std::ios::binary);
    // The next Save builds on m_bytes, so they have to include the edits just written; with the
    // old bytes and an empty edit list those changes would be lost.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!bytes.empty()) m_bytes.swap(bytes);
    return true;
}
