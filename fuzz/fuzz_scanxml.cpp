// Scanner-service XML: the scanner list and hex labels from any bytes; the
// reader must stay inside the text it is given (the copy has no terminator
// after it, so a read past its end is caught by the sanitizers).
#include "automation/CScannerApp.h"
#include "automation/ScanXmlReader.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<char> text(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size);
    ScanXmlElement table[3];
    table[0].name = "scanner";
    table[0].attributes[0] = "type";
    table[0].attributes[1] = "id";
    table[1].name = "scannerID";
    table[2].name = "datalabel";
    ScanXmlReader reader(text.data(), text.size());
    reader.Prepare(table, 3);
    const char* pos = nullptr;
    for (int guard = 0; guard < 100000; ++guard) {
        const char* next = reader.NextRecord(pos);
        if (table[2].content.pos) (void)reader.HexListToText(table[2].content.pos, table[2].content.len);
        if (!next) break;
        reader.ResetValues();
        pos = next;
    }
    (void)reader.HexListToText(text.data(), text.size());
    CScannerApp app([] { return std::unique_ptr<IScannerService>(); });
    app.ParseScannerList(CString(std::string(text.begin(), text.end())));
    return 0;
}
