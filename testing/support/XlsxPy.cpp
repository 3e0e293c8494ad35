/*
 * Builds, patches and reads workbooks by running Python source in the system interpreter. A script
 * is written to a file in a TempDir local to the call, and paths reach it as shell-quoted
 * arguments, so they need no escaping as Python text. The interpreter's exit status decides
 * success. Only reading a workbook captures the script's output, which is then parsed back into
 * cells.
 */
#include "XlsxPy.h"

#include "TempDir.h"

#include <cstdio>
#include <cstdlib>

namespace support {

namespace {
std::string Quote(const std::string& s)
{
    // A single quote cannot be escaped inside single quotes, so each one closes the string, adds
    // an escaped quote and reopens it: it's becomes 'it'\''s'.
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

bool RunScript(const TempDir& dir, const std::string& script, const std::string& args, std::string* output)
{
    const std::string file = dir.File("fixture.py", script);
    // args is pasted in as shell text, so callers must quote each argument themselves. -E makes
    // Python ignore the PYTHON* environment variables.
    const std::string cmd = "/usr/bin/python3 -E " + Quote(file) + " " + args;
    if (!output) return std::system(cmd.c_str()) == 0;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return false;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) output->append(buf, n);
    // pclose waits for the script and yields its status; whatever was read stays in output even
    // when this returns false.
    return pclose(p) == 0;
}
} // namespace

bool HaveOpenpyxl()
{
    return std::system("/usr/bin/python3 -E -c 'import openpyxl' >/dev/null 2>&1") == 0;
}

bool MakeXlsx(const std::string& path, const std::string& body)
{
    TempDir dir("xlsxpy");
    // An exception in the body ends the script before the final save and gives a nonzero exit
    // status, hence false.
    const std::string script = "import sys, openpyxl\nwb = openpyxl.Workbook()\nws = wb.active\n" + body +
                               "\nwb.save(sys.argv[1])\n";
    return RunScript(dir, script, Quote(path), nullptr);
}

bool RunXlsxScript(const std::string& script, const std::string& path)
{
    TempDir dir("xlsxpy");
    return RunScript(dir, script, Quote(path), nullptr);
}

bool SetXlsxPart(const std::string& path, const std::string& part, const std::string& content)
{
    return SetXlsxParts(path, {{part, content}});
}

bool SetXlsxParts(const std::string& path, const std::map<std::string, std::string>& parts)
{
    TempDir dir("xlsxpy");
    std::string args = Quote(path);
    int n = 0;
    // Arguments alternate part name and content file. Two parts fill argv[2] to argv[5], and
    // range(2, 6, 2) picks the names at 2 and 4. Numbered file names keep slashes in part names
    // out of the temporary paths.
    for (const auto& [part, content] : parts)
        args += " " + Quote(part) + " " + Quote(dir.File("part" + std::to_string(n++), content));
    // The kept entries are read into memory first, because opening the same path with 'w'
    // truncates the archive.
    const std::string script =
        "import sys, zipfile\n"
        "path = sys.argv[1]\n"
        "parts = {sys.argv[i]: open(sys.argv[i + 1], 'rb').read() for i in range(2, len(sys.argv), 2)}\n"
        "src = zipfile.ZipFile(path)\n"
        "items = [(i, src.read(i.filename)) for i in src.infolist() if i.filename not in parts]\n"
        "src.close()\n"
        "with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as out:\n"
        "    for i, b in items: out.writestr(i, b)\n"
        "    for name, data in parts.items(): out.writestr(name, data)\n";
    return RunScript(dir, script, args, nullptr);
}

std::map<std::string, std::string> ReadXlsx(const std::string& path)
{
    TempDir dir("xlsxpy");
    // One cell a line: reference, a tab, the value with its line breaks and
    // backslashes escaped.
    const std::string script =
        "import sys, openpyxl\n"
        "wb = openpyxl.load_workbook(sys.argv[1])\n"
        "ws = wb.worksheets[0]\n"
        "for row in ws.iter_rows():\n"
        "    for c in row:\n"
        "        if c.value is None: continue\n"
        "        v = str(c.value).replace('\\\\', '\\\\\\\\').replace('\\n', '\\\\n')\n"
        "        sys.stdout.buffer.write((c.coordinate + '\\t' + v + '\\n').encode('utf-8'))\n";
    std::string out;
    std::map<std::string, std::string> cells;
    if (!RunScript(dir, script, Quote(path), &out)) return cells;
    size_t pos = 0;
    while (pos < out.size()) {
        size_t end = out.find('\n', pos);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(pos, end - pos);
        pos = end + 1;
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        std::string value;
        // Undoes the script's escaping, pair by pair. A line break arrives as \n and is restored;
        // a literal backslash followed by n arrives as \\n, where the first two characters give
        // one backslash and the n stays a letter.
        for (size_t i = tab + 1; i < line.size(); ++i) {
            if (line[i] == '\\' && i + 1 < line.size()) {
                ++i;
                value += line[i] == 'n' ? '\n' : line[i];
            } else {
                value += line[i];
            }
        }
        cells[line.substr(0, tab)] = value;
    }
    return cells;
}

} // namespace support
