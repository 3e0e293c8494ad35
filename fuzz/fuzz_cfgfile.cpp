// The .cfg/.opt container reader on arbitrary files, with the record parsers
// of the ChipInfo, Buffer and Option blocks over whatever blocks it yields.
#include "DrvShared/CfgBlocks.h"
#include "DrvShared/DataPaneInfoList.h"
#include "OptionPane/COptFileBlocks.h"
#include "common/CByteBuffer.h"
#include "common/CCfgFile.h"
#include "support/TempDir.h"

#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One folder serves all inputs; in.cfg is overwritten each time.
    static support::TempDir dir("fuzzcfg");
    const std::string path = dir / "in.cfg";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    // The same bytes are read under both formats, and the entries are examined whatever Load
    // returns.
    for (const CfgFormat* format : {&kCfgFormatConfig, &kCfgFormatOption}) {
        CCfgFile file(*format);
        file.Load(path.c_str());
        for (const CfgEntry& e : file.Entries()) {
            // The sum is taken in 64 bits: 0xFFFFFFF0 + 0x20 would wrap to 0x10 in 32 bits and
            // seem to lie inside the file.
            if (uint64_t(e.offset) + e.length > size && e.length) {
                CByteBuffer b;
                if (file.ReadBlock(&e, b) == 0) abort();   // a block past the end never reads
                continue;
            }
            CByteBuffer b;
            file.ReadBlock(&e, b);
            // Copied before any parser touches b, so the Buffer and ChipInfo parsers start from
            // the same bytes.
            CByteBuffer b2(b.Data(), b.Unread()), b3(b.Data(), b.Unread());
            CfgChipInfo info;
            ParseChipInfoBlock(b, info);
            DataPaneInfoList list;
            // After a successful parse, a pane longer than 64 bytes must carry extData.
            if (ParseBufferBlock(b2, list))
                for (const DataPaneInfo& d : list)
                    if (d.length > 64 && !d.extData) abort();
            // Also runs after a failed parse, which may leave entries behind.
            FreeDataPaneList(list);
            OptChipInfoBlock oinfo;
            ParseOptChipInfo(b3, oinfo);
            CByteBuffer b4(b.Data(), b.Unread());
            OptOptionBlock opt;
            ParseOptOption(b4, opt);
        }
        // The check keeps index 0 valid.
        if (!file.Entries().empty()) file.ExtractBlock(&file.Entries()[0], (dir / "x.bin").c_str());
    }
    return 0;
}
