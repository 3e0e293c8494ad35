// The programmer's buffer requests reach the loaded project's own data
// buffer (over the buffer library) once a build has given it a size.
#include "common/platform/AppDir.h"
#include "devlink/CmdExchange.h"
#include "support/BufTestUtil.h"
#include "support/DevTestUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {
constexpr uint32_t kScript = 0x7002;

class ProjectBufferTest : public SimSiteTest {
protected:
    void SetUp() override
    {
        SimSiteTest::SetUp();
        GProjInfo().SetDataBuffer(nullptr);
    }
    void TearDown() override
    {
        // The buffer's files go before their folder.
        GProjInfo().m_dataBuffer.Reset();
        SimSiteTest::TearDown();
    }
    // The buffer library (the real one when built), the buffer folder and
    // its setting in a program folder of the test's own.
    buftest::ProgramFolder folder;
};
} // namespace

TEST_F(ProjectBufferTest, ReadAndWriteRequestsUseTheProjectBuffer)
{
    // No build yet: there is nothing to read.
    Sim().InjectRequest(151, Words({0, 4}));
    ASSERT_EQ(DoCmd(kScript, &link, nullptr, 0, nullptr), 0);
    EXPECT_EQ(Sim().Replies().at(0).second.status, 13);

    CProjDataMultiBuffer& b = GProjInfo().m_dataBuffer;
    b.SetCreateDesc(0, "", "", 0xFF);
    ASSERT_EQ(b.InitBuffer(0x10000, 1), 0);
    ASSERT_EQ(GProjInfo().GetDataBuffer(), static_cast<IDataBuffer*>(&b));
    const uint8_t data[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    ASSERT_EQ(b.Write(0x1230, data, 4), 4u);

    Sim().ClearRecords();
    Sim().InjectRequest(151, Words({0x1230, 4}));
    Sim().InjectRequest(152, {0x00, 0x20, 0, 0, 2, 0, 0, 0, 0x55, 0x66});
    Sim().InjectRequest(151, Words({0xFFFE, 4}));   // runs past the buffer
    ASSERT_EQ(DoCmd(kScript, &link, nullptr, 0, nullptr), 0);
    auto replies = Sim().Replies();
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0].second.status, 0);
    EXPECT_EQ(replies[0].second.data, std::vector<uint8_t>(data, data + 4));
    EXPECT_EQ(replies[1].second.status, 0);
    EXPECT_EQ(replies[2].second.status, 13);
    uint8_t back[2] = {};
    b.Read(0x2000, back, 2);
    EXPECT_EQ(back[0], 0x55);
    EXPECT_EQ(back[1], 0x66);
}
