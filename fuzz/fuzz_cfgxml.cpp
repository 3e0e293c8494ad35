// The XML description reader of configuration pages on arbitrary text: it
// must read or refuse, and a page it reads must make its controls and run
// defaults, store and dump without touching memory outside the record.
#include "DrvShared/CXMLCtrlContainer.h"
#include "DrvShared/DataPaneInfoList.h"

#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    DrvPara para;
    std::memset(&para, 0, sizeof para);
    DataPaneInfoList list;
    para.dataPaneInfo = &list;
    para.algorithm = data[0];
    para.userBufferSizeLo = 0x1000;
    CXMLCtrlContainer controls(&para);
    if (controls.LoadDescriptionText(text.c_str()) == 0 && controls.CreatePage() == 1) {
        controls.LoadDefaults(true);
        controls.SelectOpposite();
        controls.StoreAll();
        controls.DumpAll();
    }
    FreeDataPaneList(list);
    return 0;
}
