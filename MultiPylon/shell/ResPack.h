// Brand resource packs: ZIP archives in the program's data folder holding the
// tool-bar pictures and the icon. Entries are read with minizip into memory
// and pictures decoded with stb_image; nothing is written to disk.
#pragma once

#include "common/platform/CString.h"
#include "common/ReturnCodes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// 32-bit top-down pixels, bytes blue, green, red, alpha, with the colours
// premultiplied by alpha (the layout of a 32-bit DIB section).
struct PackBitmap {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bgra;
    bool IsNull() const { return width <= 0 || height <= 0 || bgra.empty(); }
};

// Result codes the pack reader leaves in its last-result word.
constexpr int PACK_OK = rcode::kOk;
constexpr int PACK_ERR_OPEN = rcode::respack::kOpenFailed;
constexpr int PACK_ERR_NOT_FOUND = rcode::respack::kNotFound;
constexpr int PACK_ERR_READ = rcode::respack::kReadFailed;
constexpr int PACK_ERR_TOO_LARGE = rcode::respack::kTooLarge;

// Largest entry inflated into memory and largest picture side accepted: the
// packs hold small pictures, a damaged or hostile one must not exhaust memory.
constexpr uint64_t kMaxPackEntryBytes = 16u << 20;
constexpr int kMaxPictureSide = 4096;

// The reader's result of its last step, as the pack code keeps it.
int GetPackLastResult();

// Entry name of the picture of a tool-bar bitmap id ("配置.bmp" for any id
// without a picture of its own).
CString GetToolbarPictureName(uint32_t bitmapId);

// Reads one entry of a pack into memory; PACK_OK or a PACK_ERR code.
int ReadPackEntry(const CString& packPath, const CString& entryName, std::vector<uint8_t>& out);

// The tool-bar picture of the id scaled to width x height; a message box and a
// null bitmap when the pack or the entry cannot be read or decoded.
PackBitmap LoadPackPicture(const CString& packPath, uint32_t bitmapId, int width, int height);
// The icon file bytes of a pack ("Icon.ico"); a message box and empty bytes
// when it cannot be read.
std::vector<uint8_t> LoadPackIcon(const CString& packPath);
// Decodes a picture and scales it to width x height. Pixels of the same
// colour as the top-left pixel become the button-face grey, so that a
// picture's background blends into the tool bar.
PackBitmap CreateScaledBitmap(const uint8_t* bytes, size_t count, int width, int height);

// The button-face colour (COLORREF: red in the low byte) that picture
// backgrounds are turned into; the window layer sets it from its palette.
void SetButtonFaceColor(uint32_t colorref);
uint32_t GetButtonFaceColor();
