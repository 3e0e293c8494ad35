// The HTML project report: project information, imported files, overall
// results with all failures by message, each site's statistics and its
// adapter counters, as a report file of its own or as a collapsed section of
// the run log. The report is put together in memory and goes into the page
// as one append in front of its footer. Texts of the model (project, chip,
// programmer and error texts) are escaped; the markup around them is fixed.
#include "CReporter.h"
#include "ReportFormat.h"

#include "common/CHtmlLogWriter.h"
#include "devlink/ErrorCode.h"
#include "project/CProjInfo.h"
#include "common/ReturnCodes.h"

#include <charconv>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>

namespace {
constexpr const char* kRule = "<tr><td><hr/></td></tr>";

// The attribute lets the compiler check the arguments against the format text.
void Add(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void Add(std::string& out, const char* fmt, ...)
{
    // Most rows fit the stack buffer. vsnprintf returns the full length without the terminating
    // zero, so 2047 still fits and 2048 takes the second pass below. A formatting error appends
    // nothing.
    char b[2048];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(b, sizeof b, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    if (size_t(n) < sizeof b) {
        out.append(b, size_t(n));
        return;
    }
    // Long texts (a long project path, a long description) are kept whole.
    std::string big(size_t(n) + 1, '\0');
    // The first pass used up the argument list, so it has to be started again. The string has one
    // extra byte for the terminating zero, which the resize then drops.
    va_start(ap, fmt);
    std::vsnprintf(big.data(), big.size(), fmt, ap);
    va_end(ap);
    big.resize(size_t(n));
    out += big;
}

void Append(CHtmlLogWriter& w, const std::string& html) { w.AppendHtml(html.data(), html.size()); }

// The text goes in unescaped, so it must be fixed wording and not a text of the model. This markup
// is appended directly and writes a single percent sign; markup that goes through Add has to
// double it.
std::string Title(const char* text)
{
    std::string s = "<table><tr><td style ='font:10pt Consolas;font-weight:bold;'>";
    s += text;
    s += "</td></tr><tr><td><hr style = 'background:#0189B4;height:3px;width:90%;text-align:left;float:left;"
         "display:block;'></td></tr></table>\r\n";
    return s;
}

std::string SubTitle(const char* text)
{
    std::string s = "<table><tr><td style ='font:8pt Consolas;font-weight:bold;'>";
    s += text;
    s += "</td></tr><tr><td><hr style = 'background:#0189B4;height:1px;width:60%;text-align:left;float:left;'>"
         "</td></tr></table>\r\n";
    return s;
}

// Writes four rows into a table the caller has opened and will close. Counts of 3 and 1 give a
// Total of 4, and YieldText supplies the rate.
void CountRows(std::string& out, uint32_t pass, uint32_t fail)
{
    Add(out, "<tr><td width=15%%>Pass:</td><td>%d</td></tr>\r\n", int(pass));
    Add(out, "<tr><td width=15%%>Fail:</td><td>%d</td></tr>\r\n", int(fail));
    Add(out, "<tr><td width=15%%>Total:</td><td>%d</td></tr>\r\n", int(pass + fail));
    Add(out, "<tr><td width=15%%>YieldRate:</td><td>%s</td></tr>\r\n", YieldText(pass, fail).c_str());
}

std::string ReportTitle(const SYSTEMTIME& st)
{
    std::string s;
    Add(s, "<table><tr><td style='font:12pt Consolas; font-weight:bold;'><center>Project Report %s </center></td>"
           "</tr></table>\r\n%s\r\n",
        ReportTimeText(st, "&nbsp").c_str(), kRule);
    return s;
}
} // namespace

ReportProjectInfo CReporter::StampCurrentTime()
{
    // Stores the stamp in the model and returns a copy, so the page is built without holding the
    // information lock. SetCurrentTime and GetProjectInfo each lock for themselves, so this must
    // not be called with that lock held.
    SetCurrentTime(CString(ReportTimeText(Now())));
    return GetProjectInfo();
}

void CReporter::AppendFileImports(std::string& out) const
{
    // Held until the HTML is made, because the model does not own the project: whoever detaches it
    // through AttachProject waits here first. Without a project the section is left out.
    std::lock_guard<std::mutex> l(m_sourceLock);
    if (!m_project) return;
    CString html;
    if (m_project->m_dataBuffer.IsMultiFilesInfoPresent())
        m_project->m_dataBuffer.GetMultiFilesInfoHtml(html);
    else
        m_project->m_dataBuffer.GetFilesInfoHtml(html);
    // Taken as finished markup, so it does not pass through HtmlText.
    out += html.str();
}

void CReporter::AppendSections(std::string& out)
{
    // Project basic information.
    const ReportProjectInfo info = StampCurrentTime();
    // Every section goes straight into the report text.
    out += Title("Project Basic Information");
    // The stamp and the imported files come before the report lock is taken, so the information
    // and source locks are not held inside it on this path.
    out += "<table>\r\n";
    // The pointers refer to the local copy info, which outlives the loop. The order here is the
    // order of the rows on the page.
    const std::pair<const char*, const CString*> rows[] = {
        {"Project Name", &info.projectName},   {"Build Version", &info.buildVersion},
        {"Build Time", &info.buildTime},       {"Time When Loaded", &info.timeWhenLoad},
        {"Current Time", &info.currentTime},   {"Build On", &info.buildOn},
        {"ChipName", &info.chipName},          {"Package", &info.package},
        {"Adapter", &info.adapter},            {"CheckSum", &info.checksum},
        {"CheckSum Type", &info.checksumType}, {"Description", &info.description},
        {"Author", &info.author},              {"FuncMode", &info.funcMode},
        {"ExecPC", &info.execPC},              {"Command Sequence", &info.commandSequence}};
    for (const auto& r : rows) Add(out, "<tr><td>%s:</td><td>%s</td></tr>\r\n", r.first, HtmlText(*r.second).c_str());
    out += "</table><br/>\r\n";

    AppendFileImports(out);

    // A report repeats a few error codes many times; each text is looked up once.
    // Each holds the text and its HTML form.
    std::map<uint32_t, std::pair<CString, std::string>> texts;
    // Returns a reference into the map, which stays valid while more codes are added because
    // std::map does not move its elements. The plain text serves for grouping, the escaped one for
    // output.
    auto errorText = [&texts](uint32_t code) -> const std::pair<CString, std::string>& {
        auto it = texts.find(code);
        if (it == texts.end()) {
            CString text = GetErrorCodeText(code);
            // Must be made before the next line moves the text away.
            std::string escaped = HtmlText(text);
            it = texts.emplace(code, std::make_pair(std::move(text), std::move(escaped))).first;
        }
        return it->second;
    };

    // Held to the end of the function, so the overall figures, the site tables and the adapter
    // tables all describe the same moment. Counting by UpdateSite waits meanwhile.
    std::lock_guard<std::mutex> l(m_reportLock);
    // Overall statistics and all failures by message.
    uint32_t pass = 0, fail = 0;
    // Failures are first summed by code over all sites, sockets and adapters, so that each code's
    // text is needed only once for the message table.
    std::map<uint32_t, uint32_t> byCode;
    for (const auto& kv : m_reportMap) {
        pass += kv.second.pass;
        fail += kv.second.fail;
        for (const auto& socket : kv.second.adapters)
            for (const AdapterStat& a : socket)
                for (const auto& f : a.failures) byCode[f.first] += f.second;
    }
    // Codes that share a text are one row.
    std::map<std::string, uint32_t> byMessage;
    // If 0x2001 with 2 failures and 0x2002 with 3 had the same text, they would become one row of
    // 5. The key is the unescaped text, which also sorts the rows; escaping happens when they are
    // written.
    for (const auto& c : byCode) byMessage[errorText(c.first).first.str()] += c.second;
    out += Title("Overall Statistics");
    out += "<table>\r\n";
    CountRows(out, pass, fail);
    out += "</table><br/>\r\n";
    out += "<table><tr><td style ='font:8pt Consolas;font-weight:bold;'>All Failure Information</td></tr><tr><td>"
           "<hr style = 'background:#0189B4;height:1px;width:60%;text-align:left;float:left;'></td></tr></table>\r\n"
           "<table class='subtbl'><tr><th>ErrMsg</th><th>Counter</th></tr>\r\n";
    for (const auto& m : byMessage)
        Add(out, "<tr><td bgcolor=#DDDDDD>%s</td><td bgcolor=#DDDDDD>%d</td></tr>\r\n", HtmlText(m.first.c_str()).c_str(),
            int(m.second));
    out += "</table><br/>\r\n";

    // Site statistics.
    for (const auto& kv : m_reportMap) {
        const SiteReport& r = kv.second;
        // The adapter array has eight places, so the recorded socket count is limited to 0 to 8
        // before it bounds the loops below.
        const int sockets = r.sockets < 0 ? 0 : (r.sockets > 8 ? 8 : r.sockets);
        Add(out,
            "<table><tr><td style ='font:10pt Consolas;font-weight:bold;'>SiteSN:%s&nbsp&nbsp&nbsp&nbsp&nbspSitiAlias:%s "
            "&nbsp&nbsp&nbsp&nbsp&nbspStatistics</td></tr><tr><td><hr style = 'background:#0189B4;height:3px;width:90%%;"
            "text-align:left;float:left;display:block;'></td></tr></table>\r\n<table>\r\n",
            HtmlText(r.sn).c_str(), HtmlText(r.alias).c_str());
        CountRows(out, r.pass, r.fail);
        // An all-bits-set serial means no bottom board; otherwise the row shows the name and the
        // serial in hexadecimal without leading zeros.
        if (r.bottomBoard.serial == UINT64_MAX)
            out += "<tr><td>Bottom Board:</td><td>None</td></tr>\r\n<tr><td>&nbsp</td><td>&nbsp</td></tr>\r\n";
        else
            Add(out, "<tr><td>Bottom Board:</td><td>%s[%" PRIX64 "]</td></tr>\r\n<tr><td>&nbsp</td><td>&nbsp</td></tr>\r\n",
                HtmlText(r.bottomBoard.name).c_str(), r.bottomBoard.serial);
        out += "</table>\r\n";
        out += SubTitle("SKT Statistics");
        out += "<table class='subtbl'><tr><th>SKT Index</th><th>AdapterSN</th><th>Pass</th><th>Failed</th>"
               "<th>Total</th></tr>\r\n";
        for (int i = 0; i < sockets; ++i) {
            // Each socket gets a summary row, numbered from 1, even when no adapter was seen and
            // its totals are 0. Its adapters follow in the order they first appeared.
            uint32_t sp = 0, sf = 0;
            GetSocketTotals(r, i, sp, sf);
            // "<tr><td bgcolor=#DDDDDD>SKT[%d]</td><td bgcolor=#DDDDDD>&nbsp</td><td bgcolor=#DDDDDD>%d</td>"
            // "<td bgcolor=#DDDDDD>%d</td><td bgcolor=#DDDDDD>%d</td></tr>\r\n"
            out += "<tr><td bgcolor=#DDDDDD>SKT[";
            AppendInt(out, i + 1);
            out += "]</td><td bgcolor=#DDDDDD>&nbsp</td><td bgcolor=#DDDDDD>";
            AppendInt(out, int(sp));
            out += "</td><td bgcolor=#DDDDDD>";
            AppendInt(out, int(sf));
            out += "</td><td bgcolor=#DDDDDD>";
            AppendInt(out, int(sp + sf));
            out += "</td></tr>\r\n";
            for (const AdapterStat& a : r.adapters[i]) {
                // "<tr><td>&nbsp</td><td>ADP[%PRIX64]</td><td>%d</td><td>%d</td><td>%d</td></tr>\r\n"
                out += "<tr><td>&nbsp</td><td>ADP[";
                AppendHexPlain(out, a.serial);
                out += "]</td><td>";
                AppendInt(out, int(a.pass));
                out += "</td><td>";
                AppendInt(out, int(a.fail));
                out += "</td><td>";
                AppendInt(out, int(a.pass + a.fail));
                out += "</td></tr>\r\n";
            }
        }
        out += "</table><br/>\r\n";
        out += SubTitle("Fail Status");
        out += "<table class='subtbl'><tr><th>SKT Index</th><th>AdapterSN</th><th>ErrNo</th><th>Counter</th>"
               "<th>ErrMsg</th></tr>\r\n";
        for (int i = 0; i < sockets; ++i) {
            // The failure table leaves out sockets without failures, and within a socket the
            // adapters without any, so a site with passes only shows just the heading row.
            uint32_t sp = 0, sf = 0;
            GetSocketTotals(r, i, sp, sf);
            if (sf == 0) continue;
            out += "<tr><td bgcolor=#DDDDDD>SKT[";
            AppendInt(out, i + 1);
            out += "]</td><td bgcolor=#DDDDDD>&nbsp</td><td bgcolor=#DDDDDD>&nbsp</td>"
                   "<td bgcolor=#DDDDDD>&nbsp</td><td bgcolor=#DDDDDD>&nbsp</td></tr>\r\n";
            for (const AdapterStat& a : r.adapters[i]) {
                if (a.failures.empty()) continue;
                // "<tr><td>&nbsp</td><td bgcolor=#DDDDDD>ADP[%" PRIX64 "]</td>" and three empty cells
                out += "<tr><td>&nbsp</td><td bgcolor=#DDDDDD>ADP[";
                AppendHexPlain(out, a.serial);
                out += "]</td><td bgcolor=#DDDDDD>&nbsp</td><td bgcolor=#DDDDDD>&nbsp</td>"
                       "<td bgcolor=#DDDDDD>&nbsp</td></tr>\r\n";
                // The map keeps the codes in ascending order, so an adapter's rows come sorted by
                // code.
                for (const auto& f : a.failures) {
                    // The most frequent row, put together without the format parser.
                    char count[16];
                    out += "<tr><td>&nbsp</td><td>&nbsp</td><td>";
                    AppendCodeText(out, f.first);
                    out += "</td><td>";
                    // to_chars writes no terminating zero, so the end pointer it returns bounds
                    // the append. A 32-bit int needs at most 11 characters, so the 16-byte buffer
                    // is enough.
                    out.append(count, std::to_chars(count, count + sizeof count, int(f.second)).ptr);
                    out += "</td><td>";
                    // Already escaped when it was looked up, so it must not go through HtmlText
                    // again.
                    out += errorText(f.first).second;
                    out += "</td></tr>\r\n";
                }
            }
        }
        out += "</table><br/>\r\n";
    }

    // Adapters information.
    for (const auto& kv : m_reportMap) {
        // A second pass over the sites, so the adapter tables come after the statistics of the
        // last site. The heading prints the board serial with 16 digits; a site without a board
        // shows sixteen F here, not "None".
        const SiteReport& r = kv.second;
        Add(out,
            "<table><tr><td style ='font:10pt Consolas;font-weight:bold;'>SiteSN:%s&nbsp&nbsp&nbsp&nbsp&nbspSitiAlias:%s"
            "&nbsp&nbsp&nbsp&nbsp&nbspAdapters Information&nbsp&nbsp&nbsp&nbsp&nbspBtmBoard:%016" PRIX64 "</td></tr>"
            "<tr><td><hr style = 'background:#0189B4;height:3px;width:90%%;text-align:left;float:left;display:block;'>"
            "</td></tr></table>\r\n",
            HtmlText(r.sn).c_str(), HtmlText(r.alias).c_str(), r.bottomBoard.serial);
        out += "<table class='subtbl'><tr><th>AdapterSN</th><th>Current Counter</th><th>Total Counter</th>"
               "<th>Fail Counter</th></tr>";
        // Covers all eight sockets and not just the recorded socket count. An adapter used in two
        // sockets has an entry in each and so appears twice, each time with the counters last
        // reported there.
        for (const auto& socket : r.adapters)
            for (const AdapterStat& a : socket) {
                // "<tr><td bgcolor=#DDDDDD>ADP[%PRIX64]</td><td bgcolor=#DDDDDD>%d</td>" and two more counters
                out += "<tr><td bgcolor=#DDDDDD>ADP[";
                AppendHexPlain(out, a.serial);
                out += "]</td><td bgcolor=#DDDDDD>";
                AppendInt(out, int(a.currentCounter));
                out += "</td><td bgcolor=#DDDDDD>";
                AppendInt(out, int(a.limitCounter));
                out += "</td><td bgcolor=#DDDDDD>";
                AppendInt(out, int(a.failCounter));
                out += "</td></tr>\r\n";
            }
        out += "</table><br/>\r\n";
    }
}

// The whole report is one append: one write of the document, and the page
// is complete at any moment.
int CReporter::WriteHtmlReport(CHtmlLogWriter& writer)
{
    // Reserves the last report's size plus an eighth: after one of 800,000 bytes, 900,000 are set
    // aside. The first report has no hint and simply grows.
    std::string html;
    html.reserve(m_htmlSizeHint + m_htmlSizeHint / 8);
    html = "<div id = \"projectreport\">\r\n";
    // The title takes its own time and AppendSections stamps another, so the two can differ
    // slightly.
    html += ReportTitle(Now());
    AppendSections(html);
    html += "<tr><td><hr/></td></tr>\r\n<br/>\r\n</div>\r\n";
    // Shared with WriteHtmlLogSection. It is only a hint, so a value left by another writer costs
    // at most some memory or copying.
    m_htmlSizeHint = html.size();
    // AppendSections has released the report lock by now, so the page is written without holding
    // up the counting.
    Append(writer, html);
    return 0;
}

int CReporter::WriteHtmlLogSection(CHtmlLogWriter& writer)
{
    // One reading serves both the log line and the report title, so these two agree.
    const SYSTEMTIME st = Now();
    std::string html;
    html.reserve(m_htmlSizeHint + m_htmlSizeHint / 8);
    html = "<div id = \"projectreport\">\r\n";
    // Opens a second div, hidden by its style, under the clickable heading; the whole report goes
    // inside it.
    Add(html,
        "<p class='logtime'>[%s] &nbsp;</p><p class = 'SectionHeader button'><span>+</span>Project Report</p><br/>\r\n"
        "<div style = \"display:none; \">\r\n",
        ReportTimeText(st, "&nbsp").c_str());
    html += ReportTitle(st);
    AppendSections(html);
    // Closes two divs, the hidden body and the outer report block. WriteHtmlReport opens one and
    // closes one, so the endings are not interchangeable.
    html += "<tr><td><hr/></td></tr>\r\n</div>\r\n<br/>\r\n</div>\r\n";
    m_htmlSizeHint = html.size();
    Append(writer, html);
    return 0;
}

int CReporter::SaveHtmlReport(const CString& path)
{
    CHtmlLogWriter writer;
    // When the page cannot be opened, nothing is built and the model's current-time stamp stays as
    // it was.
    if (!writer.Open(path, 1)) return rcode::report::kWriteFailed;
    // The result is not checked because WriteHtmlReport returns 0 on every path.
    WriteHtmlReport(writer);
    writer.Close();
    return 0;
}
