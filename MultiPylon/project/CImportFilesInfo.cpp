/*
 * Reads two kinds of import record from a project stream and renders them as log lines, report
 * HTML, JSON or short text. ReadMultiFilesInfo fills m_multi and ReadFileInfo fills m_fileInfo;
 * the output methods only read those members, so a read has to come first for them to show any
 * files. The name, count and text getters look at m_multi first and fall back to m_fileInfo when
 * its list is empty, while each Print and Html method is tied to one of the two records.
 */
#include "CImportFilesInfo.h"

#include "common/CHtmlLogWriter.h"

#include <json/json.h>

#include <iterator>

namespace {
// Flags of 5 give TRUE for FLAG_AUTODETECT (1) and FLAG_RELOCATION (4), and FALSE for
// FLAG_WORDADDR (2).
const char* Bool(uint32_t flags, uint32_t bit) { return (flags & bit) ? "TRUE" : "FALSE"; }

CString Hex64(uint64_t v)
{
    CString t;
    // The cast matches %llX where uint64_t is unsigned long. Nothing is padded: 0 becomes 0x0 and
    // 4096 becomes 0x1000.
    t.Format("0x%llX", (unsigned long long)v);
    return t;
}
} // namespace

CString HtmlEscape(const CString& text)
{
    std::string out;
    AppendHtmlEscaped(out, text.GetString(), size_t(text.GetLength()));
    return CString(std::move(out));
}

CString CImportFilesInfo::GetClearModeText(uint8_t mode)
{
    switch (mode) {
    case 0: return "Disable";
    case 1: return "0xFF";
    case 2: return "0x00";
    // The mode is read from the stream without a range check, so values above 2 can arrive here.
    // The reports then show the label with nothing after it.
    default: return "";
    }
}

CString CImportFilesInfo::GetSwapTypeName(uint32_t swap)
{
    switch (swap) {
    case 0: return "No Swap";
    case 1: return "Byte Swap";
    case 2: return "Word Swap";
    case 3: return "B+W Swap";
    default: return "Unknown Type";
    }
}

void CImportFilesInfo::ResetImportInfo()
{
    m_fileInfo = FileInfoRec();
    m_multi.version = 1;
    m_multi.files.clear();
    m_multi.present = 0;
}

// The version, the clear mode and a 16-bit count come first, then that many records. With a count
// of 3 and a stream that ends inside the second record, one file is kept and the result is 0.
int CImportFilesInfo::ReadMultiFilesInfo(CSerial& stream)
{
    m_multi.files.clear();
    try {
        uint16_t count = 0;
        stream >> m_multi.version >> m_multi.clearMode >> count;
        for (uint16_t i = 0; i < count; ++i) {
            ImportFileRec r;
            // The order of the reads is the order in the stream, which differs from the order of
            // the fields in ImportFileRec. The reserved words are not read and stay 0.
            stream >> r.bufferAddress >> r.filePath >> r.parser >> r.flags >> r.swapType >> r.fileAddress >>
                r.loadLength;
            m_multi.files.push_back(r);
        }
    } catch (...) {
        return 0;
    }
    // Set only after every announced record was read, so a payload that breaks off does not set
    // it.
    m_multi.present = 1;
    return 1;
}

// There is no try block here, unlike in ReadMultiFilesInfo. After an exception the fields and
// entries read so far stay in m_fileInfo.
int CImportFilesInfo::ReadFileInfo(CSerial& stream)
{
    m_fileInfo.list.clear();
    FileInfoRec& f = m_fileInfo;
    uint32_t count = 0;
    stream >> f.fileName >> f.values[0] >> f.values[1] >> f.values[2] >> f.listFlag;
    // std::size keeps the number of values read in step with the array, at present 6.
    stream.SerialOutValues(uint32_t(std::size(f.more)), f.more);
    // This count has 32 bits, while the one in the multi-file payload has 16; the two layouts
    // can't share a reader.
    stream >> count;
    for (uint32_t i = 0; i < count; ++i) {
        FileInfoEntry e;
        stream >> e.address >> e.fileName;
        f.list.push_back(e);
    }
    return 1;
}

// Several files have no single name, so two or more entries in m_multi give an empty string. The
// older record is asked only when m_multi holds no file.
CString CImportFilesInfo::GetImportFileName() const
{
    if (m_multi.files.empty()) return m_fileInfo.fileName;
    if (m_multi.files.size() == 1) return m_multi.files[0].filePath;
    return CString();
}

// Three entries in m_multi give 3. Without them a non-empty fileName counts as one file, and only
// when that is empty too does the size of the older list decide. The listFlag plays no part here.
int CImportFilesInfo::GetImportFileCount() const
{
    if (!m_multi.files.empty()) return int(m_multi.files.size());
    if (!m_fileInfo.fileName.IsEmpty()) return 1;
    return int(m_fileInfo.list.size());
}

CString CImportFilesInfo::GetImportFilesText() const
{
    CString text;
    auto line = [&](int number, uint64_t address, const CString& name) {
        // The break goes in front of each line but the first, so the text does not end with an
        // empty line. Numbering starts at 1, whereas the log and HTML forms start at 0.
        if (number > 1) text += "\r\n";
        text.AppendFormat("Address:0x%llX, File%d:%s", (unsigned long long)address, number, name.GetString());
    };
    int n = 0;
    if (!m_multi.files.empty()) {
        for (const ImportFileRec& r : m_multi.files) line(++n, r.bufferAddress, r.filePath);
    } else {
        for (const FileInfoEntry& e : m_fileInfo.list) line(++n, e.address, e.fileName);
    }
    return text;
}

// The result is 0 with or without a log, so it does not tell the caller whether anything was
// printed. PrintFilesInfo likewise returns 1 in both cases.
int CImportFilesInfo::PrintMultiFilesInfo(CLogMsg* log) const
{
    if (!log) return 0;
    log->PrintLog(LOG_NORMAL, "Version:%d.0", int(m_multi.version));
    log->PrintLog(LOG_NORMAL, "Clear Buffer With Data:%s", GetClearModeText(m_multi.clearMode).GetString());
    int i = 0;
    for (const ImportFileRec& r : m_multi.files) {
        log->PrintLog(LOG_NORMAL, "---------Original file[%d]--------", i++);
        log->PrintLog(LOG_NORMAL, "FilePath:%s", r.filePath.GetString());
        log->PrintLog(LOG_NORMAL, "Parser:%s", r.parser.GetString());
        log->PrintLog(LOG_NORMAL, "AutoDetectEn:%s", Bool(r.flags, FLAG_AUTODETECT));
        log->PrintLog(LOG_NORMAL, "WordAddrEn:%s", Bool(r.flags, FLAG_WORDADDR));
        log->PrintLog(LOG_NORMAL, "RelocationEn:%s", Bool(r.flags, FLAG_RELOCATION));
        log->PrintLog(LOG_NORMAL, "BufferAddr:0x%llX", (unsigned long long)r.bufferAddress);
        log->PrintLog(LOG_NORMAL, "FileAddr:0x%llX", (unsigned long long)r.fileAddress);
        log->PrintLog(LOG_NORMAL, "LoadLength:0x%llX (0 means whole file)", (unsigned long long)r.loadLength);
        log->PrintLog(LOG_NORMAL, "SwapType:%s", GetSwapTypeName(r.swapType).GetString());
    }
    return 0;
}

int CImportFilesInfo::PrintFilesInfo(CLogMsg* log) const
{
    if (!log) return 1;
    // The flag picks the form, not the contents: with a nonzero flag and an empty list nothing is
    // printed.
    if (m_fileInfo.listFlag == 0) {
        log->PrintLog(LOG_NORMAL, "Original file : %s", m_fileInfo.fileName.GetString());
    } else {
        int i = 0;
        for (const FileInfoEntry& e : m_fileInfo.list)
            log->PrintLog(LOG_NORMAL, "Original file[%d]: %s", i++, e.fileName.GetString());
    }
    return 1;
}

int CImportFilesInfo::GetMultiFilesInfoHtml(CString& html) const
{
    html += "<table><tr><td style ='font:10pt Consolas;font-weight:bold;'>Original Files Imported</td></tr><tr><td>"
            "\t\t\t\t\t <hr style = 'background:#0189B4;height:3px;width:90%;text-align:left;float:left;"
            "display:block;'></td></tr></table>\r\n";
    // Percent signs are doubled here because this is a format string. The text added with += above
    // is taken literally and has a single one.
    html.AppendFormat("<table><tr><td width=\"25%%\">Version:</td><td>%d.0</td></tr>\r\n", int(m_multi.version));
    html.AppendFormat("<tr><td width=\"25%%\">Clear Buffer With Data:</td><td>%s</td></tr></table>\r\n",
                      GetClearModeText(m_multi.clearMode).GetString());
    int i = 0;
    for (const ImportFileRec& r : m_multi.files) {
        // The path and the parser name are read from the project and may hold markup characters,
        // so they are escaped. The other texts in the table are fixed words or numbers produced
        // here.
        html.AppendFormat("<table><tr><td style ='font:8pt Consolas;font-weight:bold;'>Original File[%d]: %s</td></tr>"
                          "<tr><td>\t\t\t\t\t  <hr style = 'background:#0189B4;height:1px;width:60%%;text-align:left;"
                          "float:left;'></td></tr></table>",
                          i++, HtmlEscape(r.filePath).GetString());
        html += "<table>\r\n";
        html.AppendFormat("<tr><td width=\"15%%\">Parser:</td><td>%s</td></tr>\r\n", HtmlEscape(r.parser).GetString());
        html.AppendFormat("<tr><td width=\"15%%\">AutoDetectEn:</td><td>%s</td></tr>\r\n", Bool(r.flags, FLAG_AUTODETECT));
        html.AppendFormat("<tr><td width=\"15%%\">WordAddrEn:</td><td>%s</td></tr>\r\n", Bool(r.flags, FLAG_WORDADDR));
        html.AppendFormat("<tr><td width=\"15%%\">RelocationEn:</td><td>%s</td></tr>\r\n",
                          Bool(r.flags, FLAG_RELOCATION));
        html.AppendFormat("<tr><td width=\"15%%\">BufferAddr:</td><td>0x%llX</td></tr>\r\n",
                          (unsigned long long)r.bufferAddress);
        html.AppendFormat("<tr><td width=\"15%%\">FileAddr:</td><td>0x%llX</td></tr>\r\n",
                          (unsigned long long)r.fileAddress);
        html.AppendFormat("<tr><td width=\"15%%\">LoadLength(0 means whole file):</td><td>0x%llX</td></tr>\r\n",
                          (unsigned long long)r.loadLength);
        html.AppendFormat("<tr><td width=\"15%%\">SwapType:</td><td>%s</td></tr>\r\n",
                          GetSwapTypeName(r.swapType).GetString());
        html += "</table>\r\n";
    }
    html += "<br/>\r\n";
    return 0;
}

int CImportFilesInfo::GetFilesInfoHtml(CString& html) const
{
    html += "\t\t\t\t\t <table><tr><td style ='font:10pt Consolas;font-weight:bold;'>Original Files Imported</td></tr>"
            "<tr><td><hr style = 'background:#0189B4;height:3px;width:90%;text-align:left;float:left;display:block;'>"
            "</td></tr></table>\r\n\t\t\t\t\t <table>\r\n\t\t\t\t\t ";
    // The same choice as in PrintFilesInfo, so the log and the report list the same files.
    if (m_fileInfo.listFlag == 0) {
        html.AppendFormat("<tr><td>File[0]:</td><td>%s</td></tr>\r\n", HtmlEscape(m_fileInfo.fileName).GetString());
    } else {
        int i = 0;
        for (const FileInfoEntry& e : m_fileInfo.list)
            html.AppendFormat("<tr><td>File[%d]:</td><td>%s</td></tr>\r\n", i++, HtmlEscape(e.fileName).GetString());
    }
    html += "\t\t\t\t   </table><br/>\r\n\t\t\t\t   ";
    return 0;
}

int CImportFilesInfo::GetMultiFilesInfoHtml(CHtmlLogWriter* writer) const
{
    CString html;
    GetMultiFilesInfoHtml(html);
    // The section is complete before the writer sees it and goes over in one call. A null writer
    // drops it, and the result is still 0.
    if (writer) writer->AppendHtml(html.GetString(), size_t(html.GetLength()));
    return 0;
}

int CImportFilesInfo::GetFilesInfoHtml(CHtmlLogWriter* writer) const
{
    CString html;
    GetFilesInfoHtml(html);
    if (writer) writer->AppendHtml(html.GetString(), size_t(html.GetLength()));
    return 0;
}

// Sets its own keys in the value and leaves other keys alone. Flags and numbers are stored as
// text, so a LoadLength of 0 becomes the string 0x0.
int CImportFilesInfo::GetMultiFilesInfoJson(Json::Value& value) const
{
    CString version;
    version.Format("%d.0", int(m_multi.version));
    value["Version"] = version.str();
    value["ClearBufferWithData"] = GetClearModeText(m_multi.clearMode).str();
    // Created as an array so that a project without files gives an empty list and not null.
    Json::Value files(Json::arrayValue);
    for (const ImportFileRec& r : m_multi.files) {
        Json::Value f(Json::objectValue);
        f["FileName"] = r.filePath.str();
        f["Parser"] = r.parser.str();
        f["AutoDetectEn"] = Bool(r.flags, FLAG_AUTODETECT);
        f["WordAddrEn"] = Bool(r.flags, FLAG_WORDADDR);
        f["RelocationEn"] = Bool(r.flags, FLAG_RELOCATION);
        f["BufferAddr"] = Hex64(r.bufferAddress).str();
        f["FileAddr"] = Hex64(r.fileAddress).str();
        f["LoadLength"] = Hex64(r.loadLength).str();
        f["SwapType"] = GetSwapTypeName(r.swapType).str();
        files.append(f);
    }
    value["OrgFiles"] = files;
    return 0;
}
