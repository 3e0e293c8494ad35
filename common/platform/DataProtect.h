// Protection of secrets that a settings file holds (passwords, tokens).
//
// A protected text is "PROT1:" followed by the Base64 of a 12-byte nonce,
// the AES-256-GCM cipher text and its 16-byte tag. The key is 32 random
// bytes in a per-user key file (mode 0600 in a folder of mode 0700), made
// the first time a text is protected. A stored text without the marker is
// taken as plain, so settings written by hand keep working; the next save
// stores them protected.
#pragma once

#include <string>

class DataProtect {
public:
    // The key file of the user: $XDG_CONFIG_HOME/MultiPylon/protect.key,
    // or ~/.config/MultiPylon/protect.key.
    static std::string DefaultKeyFile();
    explicit DataProtect(std::string keyFile = DefaultKeyFile());

    static constexpr const char* kMarker = "PROT1:";
    static bool IsProtected(const std::string& stored);

    // The protected form of plain; false (out empty) when the key cannot be
    // read or made.
    bool Protect(const std::string& plain, std::string& out) const;
    // The plain text of a stored value: a marked value is opened, any other
    // is returned as it is. False (plain empty) when a marked value cannot be
    // opened (another user's key, damaged text).
    bool Unprotect(const std::string& stored, std::string& plain) const;

    // Base64 (standard alphabet, padded); Decode is false for anything else.
    static std::string Base64Encode(const std::string& bytes);
    static bool Base64Decode(const std::string& text, std::string& bytes);

private:
    bool LoadKey(bool create, std::string& key) const;
    std::string m_keyFile;
};
