/*
 * Parses INI text into sections that hold their lines in order, answers look-ups on them and
 * writes the text back through a temporary file. The Windows-style calls keep nothing between
 * them: each loads the whole file into a fresh CIniFile under one process-wide lock and works on
 * that copy. A read lets go of the lock once the file is loaded, while a write holds it over load,
 * change and save. Comments and lines without '=' are carried as entries, so a rewrite keeps them
 * in place; blank lines are dropped.
 */
#include "IniFile.h"
#include "AppDir.h"

#include <algorithm>
#include <cerrno>
#include <vector>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <strings.h>
#include <unistd.h>

namespace {

// One lock for all files and threads of this process. CIniFile does not take it itself, so code
// that loads, changes and saves through the class directly is not covered, nor are other
// processes.
std::mutex& FileLock()
{
    static std::mutex mx;
    return mx;
}

std::string Trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return std::string();
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

bool SameName(const std::string& a, const std::string& b)
{
    std::string ta = Trim(a), tb = Trim(b);
    return ta.size() == tb.size() && ::strncasecmp(ta.c_str(), tb.c_str(), ta.size()) == 0;
}

} // namespace

bool WriteFileAtomic(const std::string& path, const std::string& bytes)
{
    std::string native = ToNativePath(path);
    // The folder of the target: "a.ini" gives ".", "/a.ini" gives "/" and "/x/a.ini" gives "/x".
    // The temporary file must lie there because rename cannot cross file systems.
    std::string dir = ".";
    auto slash = native.rfind('/');
    if (slash != std::string::npos) dir = slash == 0 ? "/" : native.substr(0, slash);
    std::string tmpl = dir + "/.tmp_XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) return false;
    const char* p = bytes.data();
    size_t left = bytes.size();
    bool ok = true;
    while (left > 0) {
        // write may take only part of the bytes, so the loop goes on from where it stopped.
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        p += n;
        left -= size_t(n);
    }
    // The bytes must be on disk before the rename; otherwise a crash could leave the new name on
    // an incomplete file.
    if (ok && ::fsync(fd) != 0) ok = false;
    ::fchmod(fd, 0644);
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(name.data(), native.c_str()) != 0) ok = false;
    if (!ok) ::unlink(name.data());
    return ok;
}

bool CIniFile::Parse(const std::string& text)
{
    m_sections.clear();
    // The first section is the unnamed one for lines above any header. Find, Text, Sections and
    // RemoveSection all rely on its place at the front.
    m_sections.push_back(Section{});
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string t = Trim(line);
        if (!t.empty() && t.front() == '[') {
            auto close = t.find(']');
            // "[Main]" has its bracket at 5, so 4 characters are taken from position 1. Without a
            // closing bracket the rest of the line is the name.
            m_sections.push_back(Section{Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1)), {}});
            continue;
        }
        auto eq = line.find('=');
        // The raw line is stored rather than the trimmed one, so its indentation survives a
        // rewrite.
        if (t.empty() || t[0] == ';' || t[0] == '#' || eq == std::string::npos) {
            if (!t.empty()) m_sections.back().entries.push_back(Entry{line, std::string(), true});
            continue;
        }
        // Only the first '=' divides: "a=b=c" gives key "a" and value "b=c". Blanks stay in both
        // parts and are trimmed when they are compared or read.
        m_sections.back().entries.push_back(Entry{line.substr(0, eq), line.substr(eq + 1), false});
    }
    return true;
}

int CIniFile::ReadFile(const std::string& path)
{
    m_sections.clear();
    int fd = ::open(ToNativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno ? errno : EIO;
    std::string text;
    struct stat st;
    // A folder can be opened for reading too, so the type is checked here; anything but a regular
    // file is reported as EISDIR.
    int err = ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EISDIR;
    char buf[65536];
    while (err == 0) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) err = errno ? errno : EIO;
        if (n <= 0) break;
        text.append(buf, size_t(n));
    }
    ::close(fd);
    // After a read error the part already read is thrown away, so LoadForRewrite cannot pass a
    // cut-off file on to be saved.
    if (err != 0) return err;
    Parse(text);
    return 0;
}

bool CIniFile::Load(const std::string& path) { return ReadFile(path) == 0; }

bool CIniFile::LoadForRewrite(const std::string& path)
{
    const int err = ReadFile(path);
    return err == 0 || err == ENOENT;
}

std::string CIniFile::Text() const
{
    std::string out;
    for (const auto& s : m_sections) {
        // Only the unnamed front section goes without a header. The address is compared as well,
        // so that a later "[]" is written back.
        if (!s.name.empty() || &s != &m_sections.front()) out += "[" + s.name + "]\n";
        for (const auto& e : s.entries)
            out += e.isComment ? e.key + "\n" : e.key + "=" + e.value + "\n";
    }
    return out;
}

bool CIniFile::Save(const std::string& path) const { return WriteFileAtomic(path, Text()); }

const CIniFile::Section* CIniFile::Find(const std::string& name) const
{
    // Lines above the first header cannot be reached by name, not even with an empty one. Of
    // several sections with the same name the first is used.
    for (const auto& s : m_sections)
        if ((&s != &m_sections.front() || !s.name.empty()) && SameName(s.name, name)) return &s;
    return nullptr;
}

CIniFile::Section* CIniFile::Find(const std::string& name)
{
    return const_cast<Section*>(static_cast<const CIniFile*>(this)->Find(name));
}

bool CIniFile::Has(const std::string& section, const std::string& key) const
{
    const Section* s = Find(section);
    if (!s) return false;
    for (const auto& e : s->entries)
        if (!e.isComment && SameName(e.key, key)) return true;
    return false;
}

// The first matching key counts. A key that is present but empty gives an empty string, not def.
std::string CIniFile::Get(const std::string& section, const std::string& key, const std::string& def) const
{
    const Section* s = Find(section);
    if (!s) return def;
    for (const auto& e : s->entries) {
        if (e.isComment || !SameName(e.key, key)) continue;
        std::string v = Trim(e.value);
        // Both ends must carry the same quote and the length must be at least 2, so a lone quote
        // stays as it is.
        if (v.size() >= 2 && ((v.front() == '"' && v.back() == '"') || (v.front() == '\'' && v.back() == '\'')))
            v = v.substr(1, v.size() - 2);
        return v;
    }
    return def;
}

void CIniFile::Set(const std::string& section, const std::string& key, const std::string& value)
{
    // After a failed load there is no section at all. Without the unnamed one in front, a new
    // section would take the place that RemoveSection spares.
    if (m_sections.empty()) m_sections.push_back(Section{});
    Section* s = Find(section);
    if (!s) {
        m_sections.push_back(Section{section, {}});
        s = &m_sections.back();
    }
    // An existing key keeps its stored spelling and position; only its value changes.
    for (auto& e : s->entries)
        if (!e.isComment && SameName(e.key, key)) { e.value = value; return; }
    s->entries.push_back(Entry{key, value, false});
}

void CIniFile::RemoveKey(const std::string& section, const std::string& key)
{
    Section* s = Find(section);
    if (!s) return;
    // All duplicates go, since removing just the first would let Get find the next one.
    std::erase_if(s->entries, [&](const Entry& e) { return !e.isComment && SameName(e.key, key); });
}

void CIniFile::RemoveSection(const std::string& section)
{
    if (m_sections.empty()) return;
    std::erase_if(m_sections, [&](const Section& s) {
        return &s != &m_sections.front() && SameName(s.name, section);
    });
}

std::vector<std::string> CIniFile::Sections() const
{
    std::vector<std::string> out;
    for (size_t i = 0; i < m_sections.size(); ++i)
        if (i > 0 || !m_sections[i].name.empty()) out.push_back(m_sections[i].name);
    return out;
}

std::vector<std::string> CIniFile::Keys(const std::string& section) const
{
    std::vector<std::string> out;
    if (const Section* s = Find(section))
        for (const auto& e : s->entries)
            if (!e.isComment) out.push_back(Trim(e.key));
    return out;
}

// Values are trimmed but keep their quotes, unlike those from Get, and repeated keys are all
// listed in file order.
std::vector<std::pair<std::string, std::string>> CIniFile::SectionEntries(const std::string& section) const
{
    std::vector<std::pair<std::string, std::string>> out;
    if (const Section* s = Find(section))
        for (const auto& e : s->entries)
            if (!e.isComment) out.emplace_back(Trim(e.key), Trim(e.value));
    return out;
}

static unsigned CopyOut(const std::string& v, char* out, unsigned size)
{
    if (!out || size == 0) return 0;
    // One byte is reserved for the terminator: "abcdef" into size 4 copies 3 characters and
    // returns 3.
    unsigned n = unsigned(std::min<size_t>(v.size(), size - 1));
    std::memcpy(out, v.data(), n);
    out[n] = '\0';
    return n;
}

static unsigned CopyList(const std::vector<std::string>& items, char* out, unsigned size)
{
    // Double-zero-terminated list, as the Windows call returns with a null key.
    if (!out || size < 2) return 0;
    unsigned pos = 0;
    for (const auto& it : items) {
        // The 2 stands for the item's own zero and the one that ends the list. "A" and "BC" need 6
        // bytes and return 5; with size 5 only "A" is stored and 2 returned. Items are never cut.
        if (pos + it.size() + 2 > size) break;
        std::memcpy(out + pos, it.data(), it.size());
        pos += unsigned(it.size());
        out[pos++] = '\0';
    }
    out[pos] = '\0';
    return pos;
}

unsigned GetPrivateProfileString(const char* section, const char* key, const char* def,
                                 char* out, unsigned size, const char* file)
{
    CIniFile ini;
    {
        std::lock_guard<std::mutex> l(FileLock());
        // The result is not checked: an unreadable file leaves the content empty, so the look-up
        // gives the default.
        ini.Load(file ? file : "");
    }
    if (!section) return CopyList(ini.Sections(), out, size);
    if (!key) return CopyList(ini.Keys(section), out, size);
    return CopyOut(ini.Get(section, key, def ? def : ""), out, size);
}

static long ParseIniInt(const std::string& v)
{
    std::string t = Trim(v);
    if (t.empty()) return 0;
    errno = 0;
    char* end = nullptr;
    // "0x1F" gives 31 and "12abc" gives 12. Base 10 is fixed for the rest, so "010" is 10 and not
    // octal.
    long r = (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) ? std::strtol(t.c_str() + 2, &end, 16)
                                                                              : std::strtol(t.c_str(), &end, 10);
    if (end == t.c_str()) return 0;   // present but not a number reads as 0
    return r;
}

unsigned GetPrivateProfileInt(const char* section, const char* key, int def, const char* file)
{
    CIniFile ini;
    {
        std::lock_guard<std::mutex> l(FileLock());
        ini.Load(file ? file : "");
    }
    // Has tells a missing key, which gives def, from an empty one, which reads as 0.
    if (!section || !key || !ini.Has(section, key)) return unsigned(def);
    return unsigned(ParseIniInt(ini.Get(section, key, "")));
}

int WritePrivateProfileString(const char* section, const char* key, const char* value, const char* file)
{
    if (!section || !file) return 0;
    // Held until the save is done; otherwise two threads could load the same text and the later
    // save would drop the other's key.
    std::lock_guard<std::mutex> l(FileLock());
    CIniFile ini;
    if (!ini.LoadForRewrite(file)) return 0;
    if (!key) ini.RemoveSection(section);
    else if (!value) ini.RemoveKey(section, key);
    else ini.Set(section, key, value);
    return ini.Save(file) ? 1 : 0;
}

CString IniGetString(const CString& file, const char* section, const char* key, const char* def)
{
    CIniFile ini;
    {
        std::lock_guard<std::mutex> l(FileLock());
        ini.Load(file.str());
    }
    return CString(ini.Get(section, key, def ? def : ""));
}

int IniGetInt(const CString& file, const char* section, const char* key, int def)
{
    // A negative number passes through unsigned and comes back unchanged, so -1 stays -1.
    return int(GetPrivateProfileInt(section, key, def, file));
}

bool IniWriteString(const CString& file, const char* section, const char* key, const char* value)
{
    return WritePrivateProfileString(section, key, value, file) == 1;
}

bool IniWriteInt(const CString& file, const char* section, const char* key, int value)
{
    CString v;
    v.Format("%d", value);
    return IniWriteString(file, section, key, v);
}
