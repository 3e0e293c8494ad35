// Private-profile INI files with the semantics the program relies on:
// sections and keys are matched without regard to case and to blanks around
// them; a missing key gives the default; a write creates the file and the
// section and keeps the key as spelled (a trailing blank included); every
// write replaces the file atomically (temporary file in the same folder,
// flushed, renamed over the old one), so a crash leaves the old file.
#pragma once

#include "CString.h"

#include <string>
#include <utility>
#include <vector>

class CIniFile {
public:
    struct Entry { std::string key, value; bool isComment = false; };
    struct Section { std::string name; std::vector<Entry> entries; };

    bool Load(const std::string& path);          // false when the file cannot be read (content stays empty)
    // Load before the file is rewritten: true when it was read or does not
    // exist (then empty); false when it exists but cannot be read, so that a
    // rewrite never replaces keys it could not see.
    bool LoadForRewrite(const std::string& path);
    bool Save(const std::string& path) const;    // atomic replace
    bool Parse(const std::string& text);
    std::string Text() const;

    bool Has(const std::string& section, const std::string& key) const;
    // Value with surrounding blanks and one pair of enclosing quotes removed.
    std::string Get(const std::string& section, const std::string& key, const std::string& def) const;
    void Set(const std::string& section, const std::string& key, const std::string& value);
    void RemoveKey(const std::string& section, const std::string& key);
    void RemoveSection(const std::string& section);
    std::vector<std::string> Sections() const;
    std::vector<std::string> Keys(const std::string& section) const;
    std::vector<std::pair<std::string, std::string>> SectionEntries(const std::string& section) const;

private:
    // 0 read, ENOENT missing, another errno when it cannot be read.
    int ReadFile(const std::string& path);
    const Section* Find(const std::string& name) const;
    Section* Find(const std::string& name);
    std::vector<Section> m_sections;   // the first may have an empty name: lines before any section
};

// Writes bytes to a file atomically; false (and the old file untouched) on failure.
bool WriteFileAtomic(const std::string& path, const std::string& bytes);

// The Windows-style calls, each reading (and for writes rewriting) the file.
unsigned GetPrivateProfileString(const char* section, const char* key, const char* def,
                                 char* out, unsigned size, const char* file);
unsigned GetPrivateProfileInt(const char* section, const char* key, int def, const char* file);
// key null deletes the section, value null deletes the key; 1 on success, 0
// (the file untouched) when it cannot be written or exists but cannot be read.
int WritePrivateProfileString(const char* section, const char* key, const char* value, const char* file);

CString IniGetString(const CString& file, const char* section, const char* key, const char* def = "");
int IniGetInt(const CString& file, const char* section, const char* key, int def);
bool IniWriteString(const CString& file, const char* section, const char* key, const char* value);
bool IniWriteInt(const CString& file, const char* section, const char* key, int value);
