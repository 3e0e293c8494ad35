// Byte string in the local code page, with the operations the program's
// code expects of a Windows-era string class. Bytes are kept as given; no
// conversion happens here (see CodePage.h for that).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>

class CString {
public:
    CString() = default;
    CString(const char* s) : m_s(s ? s : "") {}
    CString(const char* s, int len) : m_s(s ? std::string(s, len > 0 ? size_t(len) : 0) : std::string()) {}
    CString(const std::string& s) : m_s(s) {}
    CString(std::string&& s) : m_s(std::move(s)) {}
    CString(std::string_view s) : m_s(s) {}
    CString(char ch, int repeat = 1) : m_s(repeat > 0 ? size_t(repeat) : 0, ch) {}

    int GetLength() const { return int(m_s.size()); }
    bool IsEmpty() const { return m_s.empty(); }
    void Empty() { m_s.clear(); }

    operator const char*() const { return m_s.c_str(); }
    const char* GetString() const { return m_s.c_str(); }
    const std::string& str() const { return m_s; }
    std::string& str() { return m_s; }

    char GetAt(int i) const { return m_s.at(size_t(i)); }
    void SetAt(int i, char c) { m_s.at(size_t(i)) = c; }
    char operator[](int i) const { return m_s.at(size_t(i)); }

    CString& operator=(const char* s) { m_s = s ? s : ""; return *this; }
    CString& operator=(const std::string& s) { m_s = s; return *this; }
    CString& operator+=(const CString& s) { m_s += s.m_s; return *this; }
    CString& operator+=(const char* s) { if (s) m_s += s; return *this; }
    CString& operator+=(char c) { m_s += c; return *this; }

    friend CString operator+(const CString& a, const CString& b) { return CString(a.m_s + b.m_s); }
    friend CString operator+(const CString& a, const char* b) { return CString(a.m_s + (b ? b : "")); }
    friend CString operator+(const char* a, const CString& b) { return CString((a ? a : "") + b.m_s); }
    friend CString operator+(const CString& a, char b) { return CString(a.m_s + b); }

    friend bool operator==(const CString& a, const CString& b) { return a.m_s == b.m_s; }
    friend bool operator==(const CString& a, const char* b) { return a.m_s == (b ? b : ""); }
    friend bool operator<(const CString& a, const CString& b) { return a.m_s < b.m_s; }

    int Compare(const char* s) const;
    int CompareNoCase(const char* s) const;

    // printf-style; never writes past its own buffer whatever the length.
    void Format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void FormatV(const char* fmt, va_list ap);
    void AppendFormat(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    int Find(char c, int start = 0) const;
    int Find(const char* s, int start = 0) const;
    int ReverseFind(char c) const;
    int FindOneOf(const char* set) const;

    CString Left(int n) const;
    CString Right(int n) const;
    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    CString SpanExcluding(const char* set) const;

    CString& MakeUpper();
    CString& MakeLower();
    CString& MakeReverse();
    CString& Trim();
    CString& Trim(const char* set);
    CString& TrimLeft(const char* set = " \t\r\n");
    CString& TrimRight(const char* set = " \t\r\n");
    int Replace(const char* from, const char* to);
    int Replace(char from, char to);
    int Remove(char c);
    int Insert(int index, const char* s);
    int Delete(int index, int count = 1);
    // Walks tokens separated by any character of set, advancing pos; pos is
    // -1 after the last token.
    CString Tokenize(const char* set, int& pos) const;

    // Direct access to a buffer of at least minLen bytes; ReleaseBuffer cuts
    // the text at its first zero byte (or at newLen when not -1).
    char* GetBuffer(int minLen = 0);
    char* GetBufferSetLength(int len);
    void ReleaseBuffer(int newLen = -1);

private:
    std::string m_s;
};

namespace std {
template <> struct hash<CString> {
    size_t operator()(const CString& s) const noexcept { return hash<string>()(s.str()); }
};
}
