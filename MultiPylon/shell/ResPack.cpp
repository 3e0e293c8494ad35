/*
 * Pictures and icon bytes come out of a ZIP pack here in two stages: an archive entry is read
 * whole into memory under a size limit, then a picture is decoded, has its background colour
 * replaced and is stretched to the wanted size. The read stage leaves its code in one process-wide
 * last-result word, which decoding does not touch. The button-face colour is shared too and is
 * read at each decode, so a change reaches only pictures made after it.
 */
#include "ResPack.h"

#include "common/platform/MsgBoxHook.h"

#include <stb_image.h>
#include <unzip.h>

#include <atomic>
#include <cstring>
#include <memory>

namespace {
// Overwritten by the next pack read on whichever thread, so the return value of ReadPackEntry is
// the surer answer for a caller's own read.
std::atomic<int> g_packLastResult{PACK_OK};
// COLOR_BTNFACE of the classic scheme until the window layer tells otherwise.
std::atomic<uint32_t> g_buttonFace{0xF0F0F0};

// Hands the code back unchanged, so that one return statement both records and reports it.
int Keep(int result)
{
    g_packLastResult = result;
    return result;
}

// Lets the early returns below close the archive without a call of their own.
struct UnzCloser {
    void operator()(void* zip) const
    {
        if (zip) unzClose(zip);
    }
};
using UnzPtr = std::unique_ptr<void, UnzCloser>;

void MissingPictureBox(const CString& entry)
{
    CString text;
    text.Format("找不到资源图片: %s", entry.GetString());
    ShowMessageBox(text.GetString(), "MultiPylon", MB_OK | MB_ICONWARNING);
}

// Needs the entry already located in the archive. An entry of zero bytes is a success with an
// empty buffer, which callers must tell apart themselves.
int ReadCurrentEntry(unzFile zip, std::vector<uint8_t>& out)
{
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return PACK_ERR_READ;
    // Checked before the buffer is sized, because the size comes from the archive and would
    // otherwise decide the allocation.
    if (info.uncompressed_size > kMaxPackEntryBytes) return PACK_ERR_TOO_LARGE;
    if (unzOpenCurrentFile(zip) != UNZ_OK) return PACK_ERR_READ;
    out.assign(size_t(info.uncompressed_size), 0);
    size_t got = 0;
    int result = PACK_OK;
    while (got < out.size()) {
        // At most 1 MiB per call: an entry of 2.5 MiB takes at least three rounds.
        unsigned chunk = unsigned(std::min<size_t>(out.size() - got, 1u << 20));
        int n = unzReadCurrentFile(zip, out.data() + got, chunk);
        // Zero means the data ended before the stated size, which counts as a failed read just as
        // a negative error code does.
        if (n <= 0) {
            result = PACK_ERR_READ;
            break;
        }
        got += size_t(n);
    }
    // A stored size smaller than the real data, or a bad CRC, shows here.
    if (unzCloseCurrentFile(zip) != UNZ_OK) result = PACK_ERR_READ;
    // Callers get the whole entry or nothing, not the part read before a failure.
    if (result != PACK_OK) out.clear();
    return result;
}
} // namespace

int GetPackLastResult() { return g_packLastResult.load(); }

void SetButtonFaceColor(uint32_t colorref) { g_buttonFace = colorref; }
uint32_t GetButtonFaceColor() { return g_buttonFace.load(); }

CString GetToolbarPictureName(uint32_t bitmapId)
{
    // The names are matched byte for byte against the archive, so this text's encoding matters.
    // Ids inside the range without a case, such as 143 and 145, also get the default picture.
    switch (bitmapId) {
    case 135: return "查空.bmp";
    case 136: return "擦掉.bmp";
    case 137: return "程序.bmp";
    case 138: return "读取.bmp";
    case 139: return "选择.bmp";
    case 140: return "选项.bmp";
    case 141: return "验证.bmp";
    case 142: return "编辑.bmp";
    case 144: return "非法的.bmp";
    case 146: return "安全.bmp";
    default: return "配置.bmp";
    }
}

int ReadPackEntry(const CString& packPath, const CString& entryName, std::vector<uint8_t>& out)
{
    out.clear();
    UnzPtr zip(unzOpen64(packPath.GetString()));
    if (!zip) return Keep(PACK_ERR_OPEN);
    // Case-sensitive lookup: the entry names are fixed bytes.
    if (unzLocateFile(zip.get(), entryName.GetString(), 1) != UNZ_OK) return Keep(PACK_ERR_NOT_FOUND);
    return Keep(ReadCurrentEntry(zip.get(), out));
}

PackBitmap LoadPackPicture(const CString& packPath, uint32_t bitmapId, int width, int height)
{
    UnzPtr zip(unzOpen64(packPath.GetString()));
    if (!zip) {
        Keep(PACK_ERR_OPEN);
        // The entry name is not known yet at this step; the box shows it empty.
        MissingPictureBox("");
        return {};
    }
    CString entry = GetToolbarPictureName(bitmapId);
    std::vector<uint8_t> bytes;
    int result = unzLocateFile(zip.get(), entry.GetString(), 1) == UNZ_OK ? ReadCurrentEntry(zip.get(), bytes)
                                                                          : PACK_ERR_NOT_FOUND;
    Keep(result);
    // The archive is closed before the message box waits for the operator and before decoding,
    // which needs only the bytes in memory.
    zip.reset();
    if (result != PACK_OK) {
        MissingPictureBox(entry);
        return {};
    }
    return CreateScaledBitmap(bytes.data(), bytes.size(), width, height);
}

std::vector<uint8_t> LoadPackIcon(const CString& packPath)
{
    std::vector<uint8_t> bytes;
    // An empty entry reads as PACK_OK, hence the second test.
    if (ReadPackEntry(packPath, "Icon.ico", bytes) != PACK_OK || bytes.empty()) {
        ShowMessageBox("找不到图标文件", "MultiPylon", MB_OK | MB_ICONWARNING);
        return {};
    }
    return bytes;
}

PackBitmap CreateScaledBitmap(const uint8_t* bytes, size_t count, int width, int height)
{
    // The upper limit also keeps the casts of count to int below within range.
    if (!bytes || count == 0 || count > kMaxPackEntryBytes) return {};
    if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide) return {};
    int w = 0, h = 0, comp = 0;
    // Refuse absurd sizes before stb allocates for them.
    if (!stbi_info_from_memory(bytes, int(count), &w, &h, &comp)) return {};
    if (w <= 0 || h <= 0 || w > kMaxPictureSide || h > kMaxPictureSide) return {};
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(stbi_load_from_memory(bytes, int(count), &w, &h, &comp, 4),
                                                      stbi_image_free);
    if (!pixels) return {};

    // Source as a premultiplied BGRA block with the background replaced.
    std::vector<uint8_t> src(size_t(w) * size_t(h) * 4);
    const stbi_uc* p = pixels.get();
    // The key is taken from the decoded pixels before alpha is applied, and the comparison below
    // ignores alpha.
    const uint8_t keyR = p[0], keyG = p[1], keyB = p[2];
    // Only the red byte is used, for all three channels, so the background is a grey: 0xF0F0F0
    // gives 240 for each.
    const uint8_t face = uint8_t(GetButtonFaceColor() & 0xFF);
    for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
        uint8_t r = p[i * 4], g = p[i * 4 + 1], b = p[i * 4 + 2], a = p[i * 4 + 3];
        if (r == keyR && g == keyG && b == keyB) r = g = b = face;
        // Premultiplying comes after the key replacement, so a replaced pixel keeps its own alpha
        // and the face colour is scaled by it. For example, 200 at alpha 128 becomes 100.
        if (a < 255) {
            r = uint8_t(r * a / 255);
            g = uint8_t(g * a / 255);
            b = uint8_t(b * a / 255);
        }
        src[i * 4] = b;
        src[i * 4 + 1] = g;
        src[i * 4 + 2] = r;
        src[i * 4 + 3] = a;
    }

    // Nearest-pixel stretch, as a plain StretchBlt copy does.
    PackBitmap out;
    out.width = width;
    out.height = height;
    out.bgra.resize(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y) {
        int sy = int(int64_t(y) * h / height);
        for (int x = 0; x < width; ++x) {
            // Rounds down, so the index stays below w: from 16 to 24 pixels, x = 2 reads column 1
            // and x = 23 reads column 15.
            int sx = int(int64_t(x) * w / width);
            std::memcpy(&out.bgra[(size_t(y) * size_t(width) + size_t(x)) * 4], &src[(size_t(sy) * size_t(w) + size_t(sx)) * 4], 4);
        }
    }
    return out;
}
