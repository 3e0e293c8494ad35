/*
 * Gathers independent helpers that share no changing state, so any of them can be called at any
 * time. The path functions cut texts by position and never look at the disk, while DeleteDirectory
 * walks the real tree through open folder descriptors. The hex functions share one digit parser
 * and one digit table and differ in byte order, leading zeros and who owns the result. The
 * code-page functions both go through ConvertInto, which builds the whole result before it touches
 * the caller's buffer.
 */
#include "PathText.h"
#include "common/platform/AppDir.h"
#include "CSerial.h"
#include "common/platform/CodePage.h"
#include "common/ReturnCodes.h"

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// The root folder stays "/", since the last remaining character is not stripped.
CString GetAppPath()
{
    std::string dir = ToNativePath(AppDir());
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return CString(dir);
}

namespace {
// The separator the path functions cut at: the last '\', or the last '/'
// when the path holds no '\'. Sets backslash when the former was found.
int LastSeparator(const CString& path, bool& backslash)
{
    // A single '\' anywhere decides the kind: "C:\a/b.bin" is cut after "C:", leaving "a/b.bin" as
    // the name.
    int pos = path.ReverseFind('\\');
    backslash = pos >= 0;
    return backslash ? pos : path.ReverseFind('/');
}
} // namespace

// Cuts between the last separator and the last dot: "D:\w\a.b.bin" has them at 4 and 8, so three
// characters from 5 give "a.b". Without a dot, a path with '\' comes back whole and any other path
// gives an empty text.
CString GetFileTitleFromPath(const CString& path)
{
    bool backslash = false;
    int sep = LastSeparator(path, backslash);
    int dot = path.ReverseFind('.');
    if (backslash) {
        if (dot < 0) return path;
    } else if (sep < 0 || dot < 0) {
        return CString();
    }
    // The last dot belongs to a folder name, as in "/w.d/a" with the dot at 2 and the separator at
    // 4; the length below would be negative.
    if (dot < sep) return CString();
    return path.Mid(sep + 1, dot - sep - 1);
}

CString GetFileNameFromPath(const CString& path)
{
    bool backslash = false;
    int sep = LastSeparator(path, backslash);
    // A path without any dot is not split but returned whole, so "/w/a" stays "/w/a";
    // GetFileDirFromPath answers the same path with an empty text.
    if (sep < 0 || path.Find('.') < 0) return path;
    return path.Mid(sep + 1).Left(256);
}

CString GetFileExtFromPath(const CString& path)
{
    int dot = path.ReverseFind('.');
    return dot < 0 ? CString() : path.Mid(dot + 1);
}

CString GetFileDirFromPath(const CString& path)
{
    bool backslash = false;
    int sep = LastSeparator(path, backslash);
    if (sep < 0 || path.Find('.') < 0) return CString();
    return path.Left(sep);
}

namespace {
// Empties the folder open at fd. Every step works relative to an open
// folder and never follows a link, so a link planted in the tree (even
// while the walk runs) cannot lead the deletion elsewhere.
void EmptyFolderAt(int fd)
{
    // A folder without write permission is the read-only case here: its
    // entries could not be removed, so the owner's rights are put back.
    struct stat self;
    if (::fstat(fd, &self) == 0 && (self.st_mode & S_IRWXU) != S_IRWXU) ::fchmod(fd, self.st_mode | S_IRWXU);
    // closedir closes the descriptor it was given, so the listing gets a duplicate and fd stays
    // open for the calls below; the caller closes fd.
    int listFd = ::dup(fd);
    if (listFd < 0) return;
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return;
    }
    // The names are collected before anything is removed, so the deletions cannot disturb a
    // listing in progress.
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    }
    ::closedir(dir);
    for (const auto& name : names) {
        struct stat st;
        // A link to a folder is reported as a link here and so takes the plain unlink branch.
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            // If the entry was swapped for a link after the check above, this open fails and the
            // link's target is not entered.
            int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) {
                // The listing is already closed, so the recursion keeps only one descriptor open
                // per level.
                EmptyFolderAt(sub);
                ::close(sub);
            }
            ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
        } else {
            // A file's own read-only mode does not stop its removal here.
            ::unlinkat(fd, name.c_str(), 0);
        }
    }
}
} // namespace

void DeleteDirectory(const CString& folder)
{
    std::string path = ToNativePath(folder.str());
    // A trailing separator would make the open below follow a link.
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path.empty()) return;
    struct stat st;
    // lstat describes a link itself, not its target, so a link given as the folder is removed and
    // what it points to stays.
    if (::lstat(path.c_str(), &st) != 0) return;
    if (S_ISLNK(st.st_mode)) {
        ::unlink(path.c_str());
        return;
    }
    // A path naming a plain file is left alone.
    if (!S_ISDIR(st.st_mode)) return;
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // When the open fails the rmdir below is still tried; it removes only an empty folder.
    if (fd >= 0) {
        EmptyFolderAt(fd);
        ::close(fd);
    }
    ::rmdir(path.c_str());
}

namespace {
// Callers must test for a negative result before shifting or joining nibbles.
int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

const char kHex[] = "0123456789ABCDEF";
} // namespace

int HexTextToBytes(const char* hex, uint32_t bufferSize, uint8_t* buffer)
{
    size_t len = hex ? std::strlen(hex) : 0;
    // Rounds up for an odd text: "ABC" needs (3 + 1) / 2 = 2 bytes and becomes 0A BC.
    size_t count = (len + 1) / 2;
    if (count > bufferSize || (count != 0 && !buffer)) return rcode::text::kBufferTooSmall;
    // The whole buffer is zeroed, not just the part filled, so the bytes after the count read as
    // 0. After a bad character the bytes converted before it remain.
    if (buffer && bufferSize) std::memset(buffer, 0, bufferSize);
    size_t pos = 0;
    size_t out = 0;
    // Taking the single digit first leaves an even rest, so the loop's hex[pos + 1] stays inside
    // the text.
    if (len % 2 == 1) {
        int lo = HexValue(hex[0]);
        if (lo < 0) return rcode::kFailed;
        buffer[out++] = uint8_t(lo);
        pos = 1;
    }
    for (; pos < len; pos += 2) {
        int hi = HexValue(hex[pos]);
        int lo = HexValue(hex[pos + 1]);
        if (hi < 0 || lo < 0) return rcode::kFailed;
        buffer[out++] = uint8_t(hi << 4 | lo);
    }
    return int(count);
}

char* BytesToHexText(const uint8_t* bytes, uint32_t length, uint32_t* outLength)
{
    if (!bytes || length == 0 || !outLength) return nullptr;
    // Computed in 64 bits because a length of 0x80000000 would wrap to a size of 1 in 32 bits; the
    // largest length accepted is 0x7FFFFFFF.
    uint64_t size = uint64_t(length) * 2 + 1;
    char* text = size > UINT32_MAX ? nullptr : new (std::nothrow) char[size_t(size)];
    if (!text) {
        *outLength = 0;
        return nullptr;
    }
    for (uint32_t i = 0; i < length; ++i) {
        text[2 * size_t(i)] = kHex[bytes[i] >> 4];
        text[2 * size_t(i) + 1] = kHex[bytes[i] & 15];
    }
    text[size - 1] = '\0';
    *outLength = uint32_t(size);
    return text;
}

int BytesToHexString(const uint8_t* bytes, uint32_t length, CString& out)
{
    std::string s;
    // Null bytes give an empty text and still count as success.
    if (bytes) {
        s.reserve(size_t(length) * 2);
        for (uint32_t i = 0; i < length; ++i) {
            s += kHex[bytes[i] >> 4];
            s += kHex[bytes[i] & 15];
        }
    }
    out = CString(std::move(s));
    return 1;
}

int BytesToHexNumberString(const uint8_t* bytes, int flag, uint32_t length, CString& out)
{
    if (length != 0 && !bytes) return 0;
    // The hex digits of a number are its nibbles, most significant first;
    // the number's value is all that the text shows.
    std::string s;
    try {
        s.reserve(size_t(length) * 2);
        for (uint32_t i = 0; i < length; ++i) {
            // Both orders emit the most significant byte first: bytes 10 02 give "1002" with flag
            // 1, otherwise "0210", which is trimmed to "210".
            uint8_t b = flag == HEXNUM_MSB_FIRST ? bytes[i] : bytes[length - 1 - i];
            s += kHex[b >> 4];
            s += kHex[b & 15];
        }
    } catch (const std::bad_alloc&) {
        return 0;
    }
    size_t first = s.find_first_not_of('0');
    // All digits were zero: one "0" is kept, while a length of 0 gives an empty text.
    if (first == std::string::npos) out = CString('0', length ? 1 : 0);
    else out = CString(s.substr(first));
    return 1;
}

// Either reading collects bytes from the right end, least significant first, and the list is
// reversed at the end if asked. "0010" gives 10 00 as pairs but only 10 as a number. An empty text
// gives an empty list as pairs and one zero byte as a number.
int StrToBytes(const CString& text, int flags, std::vector<uint8_t>& out)
{
    out.clear();
    const std::string& s = text.str();
    // Checking every character first means HexValue cannot return -1 in the conversions below.
    for (char c : s)
        if (HexValue(c) < 0) return 0;
    std::vector<uint8_t> lsbFirst;
    if (flags & STRTOBYTES_PAIRS) {
        if (s.size() % 2 != 0) return 0;
        for (size_t i = s.size(); i >= 2; i -= 2) lsbFirst.push_back(uint8_t(HexValue(s[i - 2]) << 4 | HexValue(s[i - 1])));
    } else {
        // One number: its digits without leading zeros, two to a byte from
        // the right; zero is one zero byte.
        size_t first = s.find_first_not_of('0');
        std::string digits = first == std::string::npos ? std::string() : s.substr(first);
        for (size_t i = digits.size(); i > 0;) {
            int lo = HexValue(digits[--i]);
            int hi = i > 0 ? HexValue(digits[--i]) : 0;
            lsbFirst.push_back(uint8_t(hi << 4 | lo));
        }
        if (lsbFirst.empty()) lsbFirst.push_back(0);
    }
    if (flags & STRTOBYTES_MSB_FIRST) out.assign(lsbFirst.rbegin(), lsbFirst.rend());
    else out = std::move(lsbFirst);
    return 1;
}

CString GetChecksumTypeName(int type)
{
    switch (type) {
    case 0: return "No Selected";
    case 1: return "Byte";
    case 2: return "Word";
    case 3: return "CRC16";
    case 4: return "CRC32";
    case 5: return "CRC64";
    default: return "Unknown";
    }
}

int ExtractBracedText(const CString& text, CSerial& stream)
{
    std::string work;
    try {
        // Each input character adds at most one to work, so this reservation covers the loop and
        // no later append has to allocate.
        work.reserve(size_t(text.GetLength()) + 1);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    int depth = 0;
    for (char c : text.str()) {
        if (c == '{') {
            // Only braces at depth 2 or more are copied; a closing brace that returns to depth 0
            // becomes the terminating zero. "{A{1}}{B}" gives "A{1}", zero, "B", zero: 7 bytes.
            if (++depth >= 2) work += c;
        } else if (c == '}') {
            work += --depth == 0 ? '\0' : c;
        } else {
            work += c;
        }
    }
    if (depth != 0) return 0;
    // Cleared only after the balance test, so a refused text leaves the stream's contents in
    // place.
    stream.Clear();
    stream.SerialInBuff(uint32_t(work.size()), work.data());
    return 1;
}

namespace {
// Shared body of the two conversions below; a null text converts like an empty one and yields just
// the terminating zero.
int ConvertInto(const std::string& from, const std::string& to, const char* text, char* buffer, uint32_t size,
                uint32_t* outLength)
{
    std::string out;
    try {
        if (!cp::ConvertReplacing(from, to, text ? text : "", out)) return 0;
        out.push_back('\0');
    } catch (const std::bad_alloc&) {
        return 0;
    }
    // The terminator counts, so "ab" needs a size of 3. On -1 *outLength is not set, so it does
    // not tell the caller the size needed.
    if (!buffer || out.size() > size) return -1;
    std::memcpy(buffer, out.data(), out.size());
    if (outLength) *outLength = uint32_t(out.size());
    return 1;
}
} // namespace

int AnsiToUtf8(const char* text, char* buffer, uint32_t size, uint32_t* outLength)
{
    return ConvertInto(cp::LocalCodePage(), "UTF-8", text, buffer, size, outLength);
}

int Utf8ToMbcs(const char* text, char* buffer, uint32_t size, uint32_t* outLength)
{
    return ConvertInto("UTF-8", cp::OemCodePage(), text, buffer, size, outLength);
}
