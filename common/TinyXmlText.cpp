#include "TinyXmlText.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {
// A UTF-8 lead byte claims at most 4 bytes; a step from the last byte of
// the text then ends at most 3 bytes past its zero, where TinyXML reads
// once more.
constexpr size_t kZeroPadding = 8;

// TinyXML's own line-end rule for files: CR LF and a lone CR become LF.
void NormaliseLineEnds(std::string& text)
{
    if (text.find('\r') == std::string::npos) return;
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out += text[i];
            continue;
        }
        out += '\n';
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
    text.swap(out);
}
} // namespace

bool ParseXmlText(TiXmlDocument& doc, const char* text, size_t length, TiXmlEncoding encoding)
{
    doc.Clear();
    doc.ClearError();
    std::string padded;
    if (text && length != 0) {
        const void* zero = std::memchr(text, 0, length);
        const size_t used = zero ? size_t(static_cast<const char*>(zero) - text) : length;
        padded.reserve(used + kZeroPadding);
        padded.assign(text, used);
    }
    padded.append(kZeroPadding, '\0');
    doc.Parse(padded.c_str(), nullptr, encoding);
    return !doc.Error();
}

bool LoadXmlFile(TiXmlDocument& doc, const char* path, TiXmlEncoding encoding)
{
    doc.Clear();
    doc.ClearError();
    doc.SetValue(path ? path : "");
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(path ? std::fopen(path, "rbe") : nullptr, &std::fclose);
    if (!file) {
        doc.SetError(TiXmlBase::TIXML_ERROR_OPENING_FILE, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
        return false;
    }
    std::string text;
    char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) != 0) text.append(chunk, got);
    if (std::ferror(file.get())) {
        doc.SetError(TiXmlBase::TIXML_ERROR_OPENING_FILE, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
        return false;
    }
    if (text.empty()) {
        doc.SetError(TiXmlBase::TIXML_ERROR_DOCUMENT_EMPTY, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
        return false;
    }
    NormaliseLineEnds(text);
    const std::string name = doc.ValueStr();
    const bool ok = ParseXmlText(doc, text, encoding);
    doc.SetValue(name);
    return ok;
}
