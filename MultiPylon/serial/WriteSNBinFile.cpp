/*
 * Assembles header, info and data in one memory buffer and hands it to WriteFileDurable in a
 * single call.
 */
#include "WriteSNBinFile.h"

#include "DurableFile.h"

#include <cstring>
#include <vector>

bool WriteSNBinFile(SNBinHeader header, const CString& path, const CString& info, const uint8_t* data,
                    uint64_t length, uint64_t& position, CString& error)
{
    // Has to be set before Write makes the image; the caller's header is untouched, being passed
    // by value.
    header.infoLength = info.GetLength();
    uint8_t image[SNBinHeader::kSize];
    header.Write(image);
    // The info "{}" puts the data at 256 + 2 = 258.
    const uint64_t at = SNBinHeader::kSize + uint64_t(info.GetLength());
    std::vector<uint8_t> bytes(size_t(at + length));
    std::memcpy(bytes.data(), image, SNBinHeader::kSize);
    if (info.GetLength()) std::memcpy(bytes.data() + SNBinHeader::kSize, info.GetString(), info.GetLength());
    if (length) std::memcpy(bytes.data() + at, data, size_t(length));
    if (WriteFileDurable(path.str(), bytes) != 0) {
        error.Format("打开文件失败，请确认路径合法:%s", path.GetString());
        return false;
    }
    position = at;
    return true;
}
