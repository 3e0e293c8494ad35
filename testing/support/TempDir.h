// A folder of a test's own under the system's temporary folder (TMPDIR when
// it is set), removed with everything in it when the object goes, even
// files a test made read-only.
#pragma once

#include <filesystem>
#include <string>

namespace support {

class TempDir {
public:
    // The folder is named "<tag>-XXXXXX"; an empty path when it could not be made.
    explicit TempDir(const std::string& tag = "mp");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& str() const { return m_text; }
    // Path of an entry of the folder.
    std::string operator/(const std::string& name) const { return m_text + "/" + name; }
    // Writes the entry (its folders made as needed) and returns its path.
    std::string File(const std::string& name, const std::string& content) const;

    const std::filesystem::path path;

private:
    static std::filesystem::path Make(const std::string& tag);
    const std::string m_text;
};

// Whole content of a file; empty when it cannot be read.
std::string ReadFile(const std::string& path);
// Writes the file whole (truncating), its folders made as needed; false
// when it cannot be written.
bool WriteFile(const std::string& path, const std::string& content);

} // namespace support
