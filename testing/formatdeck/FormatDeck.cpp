// FormatDeck stand-in: the file-parser library the program binds by name.
// It knows three formats and identifies a file by its first bytes.
#include "FdParsers.h"
#include "FdTarget.h"

#include "common/CLogMsg.h"
#include "common/ReturnCodes.h"
#include "common/abi/FormatDeckApi.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

// C linkage keeps the exported names unmangled for lookup by name, and default visibility exports
// them even in a build that hides symbols.
#define FD_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The valid-range table of the import under way (one import at a time).
std::atomic<IFileALVInfo*> g_table{nullptr};

// unique_ptr skips its deleter for a null pointer, so a failed fopen needs no test here.
struct FileCloser {
    void operator()(std::FILE* fp) const { std::fclose(fp); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Clears the whole struct first, so fields not set here read as zero. snprintf cuts a long string
// and still terminates it.
void Fill(ParserInfo& info, const char* name, const char* text)
{
    std::memset(&info, 0, sizeof info);
    std::snprintf(info.name, sizeof info.name, "%s", name);
    std::snprintf(info.text, sizeof info.text, "%s", text);
}

// Rewinds after reading the head, because the parser that follows uses the same stream and must
// start at byte 0.
const char* Identify(std::FILE* fp)
{
    uint8_t head[4096];
    const size_t n = std::fread(head, 1, sizeof head, fp);
    std::rewind(fp);
    return fd::IdentifyFormat(head, n);
}

// A text file whole, up to the library's limit.
int ReadText(std::FILE* fp, std::vector<uint8_t>& out)
{
    if (fseeko(fp, 0, SEEK_END) != 0) return rcode::formatdeck::kOpenFailed;
    const off_t size = ftello(fp);
    if (size < 0) return rcode::formatdeck::kOpenFailed;
    // Checked before the resize, so an oversized file costs no memory.
    if (uint64_t(size) > fd::kMaxTextFile) return rcode::formatdeck::kTooLarge;
    std::rewind(fp);
    out.resize(size_t(size));
    if (size && std::fread(out.data(), 1, out.size(), fp) != out.size()) return rcode::formatdeck::kOpenFailed;
    return rcode::kOk;
}

} // namespace

// Returns how many entries were filled, at most `capacity`; a capacity of 0 gives 0, not an error.
FD_EXPORT int QJ_GetParserList(ParserInfo* list, int capacity)
{
    if (!list || capacity < 0) return rcode::formatdeck::kBadRequest;
    static const char* const kNames[][2] = {{fd::kBinary, "*.bin;*.img"},
                                            {fd::kIntelHex, "*.hex;*.ihx"},
                                            {fd::kSRecord, "*.s19;*.s28;*.s37;*.srec;*.mot"}};
    int n = 0;
    for (const auto& p : kNames) {
        if (n >= capacity) break;
        Fill(list[n++], p[0], p[1]);
    }
    return n;
}

#ifndef FD_WITHOUT_FILE_PARSER_INFO
// Returns 1 with the format's name, or 0 when the file can't be opened. Any file that opens gets a
// name, as Binary is the fallback.
FD_EXPORT int QJ_GetFileParserInfo(const char* path, uint32_t, ParserInfo* out)
{
    if (!path || !out) return rcode::formatdeck::kBadRequest;
    FilePtr fp(std::fopen(path, "rb"));
    if (!fp) return 0;
    Fill(*out, Identify(fp.get()), "");
    return 1;
}
#endif

// Keeps the bare pointer, so the table must outlive the parses that use it. Null detaches it, and
// FdTarget then records no ranges.
FD_EXPORT void QJ_AttachIFileALVInfo(IFileALVInfo* table) { g_table = table; }

FD_EXPORT int QJ_ParserFile(ParseRequest* req, const char* path)
{
    if (!req || !path || !req->target) return rcode::formatdeck::kBadRequest;
    FilePtr fp(std::fopen(path, "rb"));
    if (!fp) {
        if (req->log) req->log->PrintLog(2, "FormatDeck: cannot open %s", path);
        return rcode::formatdeck::kOpenFailed;
    }
    char name[kParserNameLen];
    std::memcpy(name, req->parserName, sizeof name);
    // The request's name may fill its field without a terminator, and strcmp below needs one.
    name[sizeof name - 1] = '\0';
    const char* parser = name;
    // Outside PARSE_MODE_NAMED the name in the request is ignored and the content decides.
    if (req->parseMode != PARSE_MODE_NAMED) parser = Identify(fp.get());

    // The target refers to *req and takes the table pointer once; a table attached during this
    // parse first counts for the next one.
    FdTarget target(*req, g_table.load());
    // Stays in place when none of the names below matches.
    int rc = rcode::formatdeck::kUnknownParser;
    int line = 0;
    if (std::strcmp(parser, fd::kBinary) == 0) {
        rc = fd::ParseBinaryFile(fp.get(), req->fileAddress, target);
    } else if (std::strcmp(parser, fd::kIntelHex) == 0 || std::strcmp(parser, fd::kSRecord) == 0) {
        std::vector<uint8_t> text;
        rc = ReadText(fp.get(), text);
        if (rc == 0)
            rc = std::strcmp(parser, fd::kIntelHex) == 0 ? fd::ParseIntelHex(text.data(), text.size(), target, &line)
                                                         : fd::ParseSRecord(text.data(), text.size(), target, &line);
    }
    // kWriteShort has no branch here because FdTarget::Store has already logged it with the
    // address.
    if (req->log) {
        if (rc == rcode::formatdeck::kUnknownParser)
            req->log->PrintLog(2, "FormatDeck: no parser named \"%s\"", parser);
        else if (rc == rcode::formatdeck::kSyntax || rc == rcode::formatdeck::kChecksum)
            req->log->PrintLog(2, "FormatDeck: %s, line %d: %s", parser, line,
                               rc == rcode::formatdeck::kSyntax ? "malformed record" : "checksum error");
        else if (rc == rcode::formatdeck::kTooLarge)
            req->log->PrintLog(2, "FormatDeck: %s is larger than %llu bytes", path,
                               (unsigned long long)fd::kMaxTextFile);
        else if (rc == 0)
            req->log->PrintLog(0, "FormatDeck: %s, 0x%llX bytes loaded", parser,
                               (unsigned long long)target.BytesWritten());
    }
    return rc;
}
