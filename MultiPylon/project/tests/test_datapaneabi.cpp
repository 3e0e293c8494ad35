// The binding's calling forms and records against the buffer library's own
// header: the library reads the records by their leading fields and the
// binding calls by these types.
#include "project/CDataPaneLib.h"
#include "common/abi/DataPaneApi.h"

#include <gtest/gtest.h>

#include <type_traits>

static_assert(std::is_same_v<CDataPaneLib::PFN_ReadBuffer, PFN_ReadBuffer>);
static_assert(std::is_same_v<CDataPaneLib::PFN_WriteBuffer, PFN_WriteBuffer>);
static_assert(std::is_same_v<CDataPaneLib::PFN_GetBufferCnt, PFN_GetBufferCnt>);
static_assert(std::is_same_v<CDataPaneLib::PFN_DeleteBuffer, PFN_DeleteBuffer>);
static_assert(std::is_same_v<CDataPaneLib::PFN_CreateBufferAlone, PFN_CreateBufferAlone>);
static_assert(std::is_same_v<CDataPaneLib::PFN_CreateBufferWithXML, PFN_CreateBufferWithXML>);
static_assert(std::is_same_v<CDataPaneLib::PFN_SerialBufferInfo, PFN_SerialBufferInfo>);
static_assert(std::is_same_v<CDataPaneLib::PFN_SaveDataToFIZone, PFN_SaveDataToFIZone>);

namespace {
template <class R, class M> size_t Offset(R& r, M& m)
{
    return size_t(reinterpret_cast<const char*>(&m) - reinterpret_cast<const char*>(&r));
}
} // namespace

TEST(DataPaneAbi, RecordsSharePrefixes)
{
    BufferDesc d;
    tBufCreateInfo c;
    EXPECT_EQ(Offset(d, d.algoId), Offset(c, c.algo));
    EXPECT_EQ(Offset(d, d.eraseValue), Offset(c, c.fillValue));
    BufferInfo i;
    tBufRange r;
    EXPECT_EQ(sizeof i, sizeof r);
    EXPECT_EQ(Offset(i, i.end), Offset(r, r.end));
    BufferInfoExt e;
    tBufRangeExt x;
    EXPECT_EQ(Offset(e, e.end), Offset(x, x.end));
    EXPECT_EQ(Offset(e, e.initValue), Offset(x, x.OrgValue));
    EXPECT_GE(sizeof e, sizeof x);
}
