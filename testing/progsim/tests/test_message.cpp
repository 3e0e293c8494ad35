#include "progsim/ProgSim.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

progsim::Message Make(uint32_t cmd, std::vector<uint8_t> param, bool hasReply, uint8_t status = 0,
                      std::vector<uint8_t> ret = {}, std::vector<uint8_t> data = {})
{
    progsim::Message m;
    m.cmd = cmd;
    m.param = std::move(param);
    m.hasReply = hasReply;
    m.status = status;
    m.ret = std::move(ret);
    m.data = std::move(data);
    return m;
}

} // namespace

TEST(SimMessage, EachDecodeIntoTheSameMessageGivesOnlyThatMessage)
{
    // One message is decoded into again and again, as a connection does with
    // its commands: nothing of a larger or fuller message before may show in
    // the next one.
    const std::vector<progsim::Message> sequence = {
        Make(163, std::vector<uint8_t>(70000, 0xA5), true, 3, {1, 2, 3}, std::vector<uint8_t>(5000, 0x5A)),
        Make(15, {}, false),
        Make(151, {9, 8, 7, 6, 5, 4, 3, 2}, true, 0, {}, {}),
        Make(66, {1}, true, 1, {7}, {}),
        Make(20, std::vector<uint8_t>(300, 0x11), false),
    };
    progsim::Message reused;
    for (size_t i = 0; i < sequence.size(); ++i) {
        const progsim::Message& want = sequence[i];
        const std::vector<uint8_t> bytes = progsim::EncodeMessage(want);
        ASSERT_TRUE(progsim::DecodeMessage(bytes.data(), bytes.size(), reused)) << i;
        EXPECT_EQ(reused.cmd, want.cmd) << i;
        EXPECT_EQ(reused.param, want.param) << i;
        EXPECT_EQ(reused.hasReply, want.hasReply) << i;
        EXPECT_EQ(reused.status, want.status) << i;
        EXPECT_EQ(reused.ret, want.ret) << i;
        EXPECT_EQ(reused.data, want.data) << i;
    }
    // A message cut short is refused, and the next whole one decodes into
    // the same message as if nothing had come before.
    const std::vector<uint8_t> full = progsim::EncodeMessage(sequence[0]);
    EXPECT_FALSE(progsim::DecodeMessage(full.data(), full.size() - 1, reused));
    const std::vector<uint8_t> plain = progsim::EncodeMessage(sequence[1]);
    ASSERT_TRUE(progsim::DecodeMessage(plain.data(), plain.size(), reused));
    EXPECT_EQ(reused.cmd, 15u);
    EXPECT_TRUE(reused.param.empty());
    EXPECT_FALSE(reused.hasReply);
    EXPECT_EQ(reused.status, 0);
    EXPECT_TRUE(reused.ret.empty());
    EXPECT_TRUE(reused.data.empty());
}
