// The binding calls the buffer library by the library's own calling forms
// (the records it hands over are converted from the data buffer's records;
// the data-buffer tests show the regions arriving through them).
#include "project/CDataPaneLib.h"
#include "common/abi/DataPaneApi.h"

#include <type_traits>

static_assert(std::is_same_v<decltype(CDataPaneLib::pCreateBuffer), PFN_CreateBuffer>);
static_assert(std::is_same_v<decltype(CDataPaneLib::pCreateBufferAlone), PFN_CreateBufferAlone>);
static_assert(std::is_same_v<decltype(CDataPaneLib::pCreateBufferWithXML), PFN_CreateBufferWithXML>);
static_assert(std::is_same_v<decltype(CDataPaneLib::pDeleteBuffer), PFN_DeleteBuffer>);
static_assert(std::is_same_v<decltype(CDataPaneLib::pReadBuffer), PFN_ReadBuffer>);
static_assert(std::is_same_v<decltype(CDataPaneLib::pWriteBuffer), PFN_WriteBuffer>);
static_assert(std::is_same_v<decltype(CDataPaneLib::pGetBufferCnt), PFN_GetBufferCnt>);
static_assert(std::is_same_v<decltype(CDataPaneLib::pGetBufferInfo), PFN_GetBufferInfo>);
static_assert(std::is_same_v<decltype(CDataPaneLib::pGetBufferInfoExt), PFN_GetBufferInfoExt>);
static_assert(std::is_same_v<decltype(CDataPaneLib::pShowBufferEditor), PFN_ShowBufferEditor>);
static_assert(std::is_same_v<decltype(CDataPaneLib::pCheckXMLInvalid), PFN_CheckXMLInvalid>);
static_assert(std::is_same_v<decltype(CDataPaneLib::pSerialBufferInfo), PFN_SerialBufferInfo>);
static_assert(std::is_same_v<decltype(CDataPaneLib::pSaveDataToFIZone), PFN_SaveDataToFIZone>);
static_assert(std::is_same_v<CDataPaneLib::Handle, HMULTIBUF>);
