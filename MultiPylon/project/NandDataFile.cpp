/*
 * Copies a data file into the data buffer piece by piece and records its length and the mode in
 * the special buffer. LoadNandDataFile picks one of two loaders: a plain forward copy, or a
 * backward pass that also measures the trailing 0xFF bytes. Both check the file size first and
 * stop at the first short read or write, leaving the pieces already written in the buffer. The
 * special-buffer words are written only after the whole file has been copied.
 */
#include "NandDataFile.h"

#include "common/ReturnCodes.h"
#include "common/platform/IniFile.h"
#include "common/platform/LeBytes.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// unique_ptr calls this only for a non-null pointer, so a failed open closes nothing, and every
// early return closes an open file.
struct FileCloser {
    void operator()(std::FILE* fp) const { std::fclose(fp); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

void Log(NandLoadContext& ctx, int level, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void Log(NandLoadContext& ctx, int level, const char* fmt, ...)
{
    if (!ctx.log) return;
    va_list ap;
    va_start(ap, fmt);
    ctx.log->PrintLogV(level, fmt, ap);
    va_end(ap);
}

// The file's length, refused (logged) when it needs more than 32 bits.
bool FileLength(NandLoadContext& ctx, std::FILE* fp, const CString& path, uint32_t& length)
{
    // The size is found by seeking to the end, so the position must go back to the start before
    // the forward copy reads.
    if (fseeko(fp, 0, SEEK_END) != 0) return false;
    const off_t size = ftello(fp);
    if (size < 0) return false;
    if (uint64_t(size) > 0xFFFFFFFFull) {
        Log(ctx, LOG_ERROR, "File Too Large: %s is 0x%" PRIX64 " Bytes, Data Files Must Be Under 4GB", path.GetString(),
            uint64_t(size));
        return false;
    }
    length = uint32_t(size);
    return fseeko(fp, 0, SEEK_SET) == 0;
}

bool ReadPiece(NandLoadContext& ctx, std::FILE* fp, uint8_t* data, uint32_t n)
{
    const size_t got = std::fread(data, 1, n, fp);
    if (got != n) {
        Log(ctx, LOG_ERROR, "Read Partition File Failed, BytesToRead=%d, BytesRead=%d", int(n), int(got));
        return false;
    }
    return true;
}

bool WritePiece(NandLoadContext& ctx, uint64_t address, const uint8_t* data, uint32_t n)
{
    // A missing data buffer counts as 0 bytes written and so fails like a short write.
    const uint64_t put = ctx.buffer ? ctx.buffer->Write(address, data, n) : 0;
    if (put != n) {
        Log(ctx, LOG_ERROR, "Save Partition Data To Buffer Failed,Offset=0x%" PRIX64 ",BytesToWrite=%d, BytesWrite=%d",
            address, int(n), int(put));
        return false;
    }
    return true;
}

} // namespace

int GetNandDataFileOnlyOption(bool& recordValidLength, const CString& folder)
{
    const CString ini = folder + "/sysconfig.ini";
    recordValidLength = GetPrivateProfileInt("Option", "NandDataFileOnlyRecordValidLength", 0, ini) != 0;
    return rcode::kOk;
}

int LoadPartitionFile(NandLoadContext& ctx, const CString& path, uint64_t bufferAddress, uint32_t& length)
{
    FilePtr fp(std::fopen(path.GetString(), "rb"));
    if (!fp) {
        Log(ctx, LOG_ERROR, "File Open Failed: %s", path.GetString());
        Log(ctx, LOG_ERROR, "Open File Failed, Please Check Whether The Path Is Valid");
        return 0;
    }
    uint32_t total = 0;
    if (!FileLength(ctx, fp.get(), path, total)) return 0;
    // Set before the copy, so the caller sees the full length even when a later piece fails; only
    // a return of 1 makes it meaningful.
    length = total;
    // An empty file gives an empty piece, skips the loop and succeeds with length 0. A file of
    // 0x280000 bytes is copied as two pieces of 0x100000 and one of 0x80000.
    std::vector<uint8_t> piece(std::min(total, nandfile::kCopyPiece));
    for (uint32_t done = 0; done < total;) {
        const uint32_t n = std::min(total - done, nandfile::kCopyPiece);
        if (!ReadPiece(ctx, fp.get(), piece.data(), n)) return 0;
        if (!WritePiece(ctx, bufferAddress + done, piece.data(), n)) return 0;
        done += n;
    }
    return 1;
}

int LoadPartitionFileValidLength(NandLoadContext& ctx, const CString& path, uint64_t bufferAddress,
                                 uint32_t& validLength)
{
    FilePtr fp(std::fopen(path.GetString(), "rb"));
    if (!fp) {
        Log(ctx, LOG_ERROR, "Open Partition File Failed, Please Check Whether The Path Is Valid");
        return 0;
    }
    uint32_t total = 0;
    if (!FileLength(ctx, fp.get(), path, total)) return 0;
    validLength = total;
    uint32_t trailing = 0;
    bool counting = true;
    std::vector<uint8_t> piece(std::min(total, nandfile::kScanPiece));
    // From the end backwards: the trailing 0xFF bytes are counted while the
    // pieces are written.
    for (uint32_t rest = total; rest > 0;) {
        // A file of 0x35010 bytes is handled as 0x35000 bytes from offset 0x10, then 0x10 bytes
        // from offset 0. The short piece thus comes last, at the start of the file.
        const uint32_t n = std::min(rest, nandfile::kScanPiece);
        rest -= n;
        if (fseeko(fp.get(), off_t(rest), SEEK_SET) != 0 || !ReadPiece(ctx, fp.get(), piece.data(), n)) return 0;
        // The first byte other than 0xFF ends the count for good, so 0xFF bytes further forward
        // stay part of the valid length. Later pieces are still copied.
        for (uint32_t i = n; counting && i > 0; --i) {
            if (piece[i - 1] == 0xFF) ++trailing;
            else counting = false;
        }
        if (!WritePiece(ctx, bufferAddress + rest, piece.data(), n)) return 0;
    }
    // The trailing 0xFF bytes are in the buffer as well; only the reported length leaves them out.
    // A file holding nothing but 0xFF gives 0.
    validLength = total - trailing;
    Log(ctx, LOG_NORMAL, "File Valid Length:0x%X, Real Length:0x%X", validLength, total);
    return 1;
}

int LoadNandDataFile(NandLoadContext& ctx, const CString& path, bool recordValidLength)
{
    uint32_t length = 0;
    const int ok = recordValidLength ? LoadPartitionFileValidLength(ctx, path, 0, length)
                                     : LoadPartitionFile(ctx, path, 0, length);
    // Returning here leaves the previous mode and length words untouched.
    if (ok != 1) return rcode::projcreate::kNandFileFailed;
    // Without a special buffer the load still succeeds and nothing is recorded.
    if (ctx.spcBuff) {
        uint8_t word[4];
        Put32(word, length);
        ctx.spcBuff->WriteAt(nandfile::kLengthWordOffset, word, 4);
        Put32(word, nandfile::kModeDataFile);
        ctx.spcBuff->WriteAt(nandfile::kModeWordOffset, word, 4);
    }
    return rcode::kOk;
}
