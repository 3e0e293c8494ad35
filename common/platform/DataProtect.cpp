/*
 * Turns texts into marked Base64 strings encrypted with AES-256-GCM, and back. The key lies in a
 * file that is read again on each call that needs it. Protect creates the key on first use;
 * Unprotect only reads it, so a stored text cannot be recovered once its key file is lost. Both
 * rely on one blob layout: nonce, then ciphertext, then tag. A text without the marker counts as
 * plain and is handed back unchanged.
 */
#include "DataProtect.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

namespace {

constexpr size_t kKeyBytes = 32;
constexpr size_t kNonceBytes = 12;
constexpr size_t kTagBytes = 16;

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

bool ReadKeyFile(const std::string& path, std::string& key)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // The spare byte exposes a file that is too long: it yields 33 bytes and fails the length
    // check, instead of passing as a 32-byte key.
    char buf[kKeyBytes + 1];
    ssize_t got = 0, n;
    while ((n = ::read(fd, buf + got, sizeof buf - size_t(got))) > 0) got += n;
    ::close(fd);
    if (got != ssize_t(kKeyBytes)) return false;
    key.assign(buf, kKeyBytes);
    return true;
}

} // namespace

std::string DataProtect::DefaultKeyFile()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    // An empty variable counts as unset.
    if (xdg && *xdg) {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home && *home ? home : "/tmp") + "/.config";
    }
    return base + "/MultiPylon/protect.key";
}

DataProtect::DataProtect(std::string keyFile) : m_keyFile(std::move(keyFile)) {}

bool DataProtect::IsProtected(const std::string& stored)
{
    // Starting rfind at 0 limits the match to the beginning of the text.
    return stored.rfind(kMarker, 0) == 0;
}

bool DataProtect::LoadKey(bool create, std::string& key) const
{
    // A key file of the wrong length also fails here. With create set, the link below then meets
    // the existing name and the final read fails again, so a damaged key file is reported and not
    // overwritten.
    if (ReadKeyFile(m_keyFile, key)) return true;
    if (!create) return false;
    const std::filesystem::path file(m_keyFile);
    std::error_code ec;
    // The mode is narrowed only on a folder made here; one that exists keeps its own.
    if (file.has_parent_path() && !std::filesystem::exists(file.parent_path(), ec)) {
        std::filesystem::create_directories(file.parent_path(), ec);
        if (ec) return false;
        ::chmod(file.parent_path().c_str(), 0700);
    }
    unsigned char fresh[kKeyBytes];
    if (RAND_bytes(fresh, int(kKeyBytes)) != 1) return false;
    // Written whole under a temporary name, then linked in place: a second
    // process making the key at the same time keeps the first one's.
    const std::string tmp = m_keyFile + ".tmp" + std::to_string(::getpid());
    // The linked key file is the same inode, so it keeps this owner-only mode.
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // The contents are flushed before the final name exists, so a reader does not find a
    // half-written key under it.
    const bool written = ::write(fd, fresh, kKeyBytes) == ssize_t(kKeyBytes) && ::fsync(fd) == 0;
    ::close(fd);
    // link runs only after a full write, so the errno tested here is the one link has set.
    const bool linked = written && (::link(tmp.c_str(), m_keyFile.c_str()) == 0 || errno == EEXIST);
    ::unlink(tmp.c_str());
    // Read back instead of using fresh, because the key in place may be the other process's.
    return linked && ReadKeyFile(m_keyFile, key);
}

bool DataProtect::Protect(const std::string& plain, std::string& out) const
{
    out.clear();
    std::string key;
    if (!LoadKey(true, key)) return false;
    // GCM ciphertext is as long as the plain text: 5 bytes make a blob of 12 + 5 + 16 = 33, which
    // is 44 characters in Base64.
    std::string blob(kNonceBytes + plain.size() + kTagBytes, '\0');
    auto* p = reinterpret_cast<unsigned char*>(blob.data());
    // A new nonce for each call is essential, as GCM loses its protection when one repeats under
    // the same key. It also makes equal texts come out different.
    if (RAND_bytes(p, int(kNonceBytes)) != 1) return false;
    CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int n = 0, fin = 0;
    // The order counts: the cipher is chosen first, then the nonce length, and only then are key
    // and nonce loaded.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(kNonceBytes), nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.data()), p) != 1 ||
        EVP_EncryptUpdate(ctx.get(), p + kNonceBytes, &n, reinterpret_cast<const unsigned char*>(plain.data()),
                          int(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), p + kNonceBytes + n, &fin) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, int(kTagBytes), p + kNonceBytes + plain.size()) != 1) {
        return false;
    }
    out = kMarker + Base64Encode(blob);
    return true;
}

bool DataProtect::Unprotect(const std::string& stored, std::string& plain) const
{
    plain.clear();
    if (!IsProtected(stored)) {
        plain = stored;
        return true;
    }
    std::string blob, key;
    // 28 bytes is the blob of an empty text; anything shorter would make the subtraction for len
    // wrap around.
    if (!Base64Decode(stored.substr(std::strlen(kMarker)), blob) || blob.size() < kNonceBytes + kTagBytes) return false;
    // No key is created here, since a new one could not open an existing blob.
    if (!LoadKey(false, key)) return false;
    const size_t len = blob.size() - kNonceBytes - kTagBytes;
    auto* p = reinterpret_cast<unsigned char*>(blob.data());
    std::string out(len, '\0');
    CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int n = 0, fin = 0;
    // The tag has to be set before the final step, which compares it. Until that succeeds the
    // decrypted bytes stay in out, so a changed blob or a wrong key leaves plain empty.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(kNonceBytes), nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.data()), p) != 1 ||
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n, p + kNonceBytes, int(len)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(kTagBytes), p + kNonceBytes + len) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + n, &fin) != 1) {
        return false;
    }
    plain = std::move(out);
    return true;
}

std::string DataProtect::Base64Encode(const std::string& bytes)
{
    // The extra byte takes the terminator EVP_EncodeBlock writes: 5 bytes need 8 characters plus
    // 1, and the resize drops it.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
    out.resize(size_t(n));
    return out;
}

bool DataProtect::Base64Decode(const std::string& text, std::string& bytes)
{
    bytes.clear();
    if (text.size() % 4) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // '=' may stand only in the last two places, with nothing but '=' after it: "QQ==" passes,
        // "QQ=Q" and "Q=Q=" do not.
        const bool pad = c == '=' && i + 2 >= text.size() && (i + 1 == text.size() || text[i + 1] == '=');
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || pad)) return false;
    }
    if (text.empty()) return true;
    std::string out(text.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
    if (n < 0) return false;
    size_t len = size_t(n);
    // EVP_DecodeBlock counts padding as decoded zero bytes: "QQ==" gives 3, and the two '=' bring
    // that down to the 1 real byte.
    if (text.back() == '=') --len;
    if (text.size() >= 2 && text[text.size() - 2] == '=') --len;
    out.resize(len);
    bytes = std::move(out);
    return true;
}
