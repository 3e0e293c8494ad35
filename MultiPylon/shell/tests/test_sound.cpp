// The sound player: device ids, a missing file, and a silent player that
// still reports the end of each play.
#include "common/CMultiCfg.h"
#include "common/platform/WaitScale.h"
#include "common/platform/AppDir.h"
#include "shell/CMciPlayMusic.h"
#include "support/ProgramFolderCopy.h"
#include "support/ShellTestSupport.h"

#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

using namespace shelltest;

// Checks the player by its return codes, by the device id it keeps in the caller's variable and by
// the end notices it sends. Play fills in an id of 0, a further Play reuses the id it is given,
// and a successful Close sets it back to 0. The last test turns to the shipped sound files and
// reads their headers byte by byte before playing them.
TEST(SoundPlayer, AMissingFileIsAnErrorAndLeavesTheIdClosed)
{
    App();
    CMciPlayMusic player(true);
    uint32_t id = 0;
    EXPECT_EQ(player.Play(id, "/nonexistent/error.wav", nullptr), CMciPlayMusic::kFileNotFound);
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(player.Close(id), 0);   // nothing open
    uint32_t stale = 99;
    EXPECT_EQ(player.Close(stale), CMciPlayMusic::kInvalidDeviceId);
    // A refused Close leaves the caller's id alone, unlike a successful one.
    EXPECT_EQ(stale, 99u);
    EXPECT_EQ(player.Seek(99), CMciPlayMusic::kInvalidDeviceId);
}

TEST(SoundPlayer, ASilentPlayerStillCompletesEachPlayFromAnyThread)
{
    App();
    TempDir dir;
    const std::string file = dir.path.string() + "/pass.wav";
    // Twelve bytes that hold no sound are enough here, as the silent player still accepts the
    // file.
    WriteFile(file, "RIFF....WAVE");
    CMciPlayMusic player(true);
    EXPECT_TRUE(player.IsSilent());
    std::mutex mx;
    std::vector<std::pair<uint32_t, uint32_t>> ends;
    auto notify = [&](uint32_t code, uint32_t id) {
        // The notice may come on another thread than the one that reads the list, so both sides
        // take the mutex.
        std::lock_guard<std::mutex> l(mx);
        ends.emplace_back(code, id);
    };
    auto count = [&] {
        std::lock_guard<std::mutex> l(mx);
        return ends.size();
    };
    // A sound worker plays; the GUI thread keeps running meanwhile.
    uint32_t id = 0;
    std::atomic<int> rc{-1};
    std::thread worker([&] { rc = player.Play(id, CString(file), notify); });
    // The join makes it safe to read id, a plain variable that the worker wrote.
    worker.join();
    EXPECT_EQ(rc.load(), 0);
    EXPECT_NE(id, 0u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return count() == 1; }, 5000 * kWaitScale));
    EXPECT_EQ(ends[0], std::make_pair(ISoundPlayer::kNotifySuccessful, id));
    // Played again on the same device after a seek.
    const uint32_t first = id;
    EXPECT_EQ(player.Seek(id), 0);
    EXPECT_EQ(player.Play(id, CString(file), notify), 0);
    EXPECT_EQ(id, first);
    ASSERT_TRUE(QTest::qWaitFor([&] { return count() == 2; }, 5000 * kWaitScale));
    // Closed before its end: nothing more is told.
    EXPECT_EQ(player.Play(id, CString(file), notify), 0);
    EXPECT_EQ(player.Close(id), 0);
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(player.OpenCount(), 0u);
    // Waits 300 ms past the length of a silent play, so a notice that Close failed to stop would
    // be counted and make the total 3.
    QTest::qWait(CMciPlayMusic::kSilentPlayMs + 300);
    EXPECT_EQ(count(), 2u);
}

TEST(SoundPlayer, TheDefaultSoundsAreShippedAsShortPcmTones)
{
    App();
    ASSERT_FALSE(BinDir().empty());
    // A program folder without settings, with the build's sounds.
    TempDir dir;
    ASSERT_TRUE(support::CopyProgramEntry(BinDir(), dir.path.string(), "sound"));
    // Set before Load, which finds no settings in this folder and therefore keeps the defaults.
    SetAppDir(dir.path.string());
    CMultiCfg cfg;
    cfg.Load();   // the defaults: ./sound/pass.wav and ./sound/error.wav
    for (const CString& path : {cfg.GetSoundPassPath(), cfg.GetSoundErrPath()}) {
        SCOPED_TRACE(path.str());
        std::ifstream in(path.str(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The fixed offsets below need the 44-byte header: 12 bytes of RIFF, 24 of format and 8 of
        // data header.
        ASSERT_GE(bytes.size(), 44u);
        // Little-endian. The cast to uint8_t keeps bytes from 0x80 up from turning negative; 0x10
        // 0x00 gives 16.
        auto u16 = [&](size_t at) { return unsigned(uint8_t(bytes[at])) | unsigned(uint8_t(bytes[at + 1])) << 8; };
        auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
        EXPECT_EQ(bytes.substr(0, 4), "RIFF");
        EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
        // The RIFF size leaves out its own first 8 bytes.
        EXPECT_EQ(u32(4), bytes.size() - 8);
        EXPECT_EQ(u16(20), 1u);    // PCM
        EXPECT_EQ(u16(34), 16u);   // bits
        EXPECT_EQ(bytes.substr(36, 4), "data");
        EXPECT_EQ(u32(40), bytes.size() - 44);
        // A short tone that is not silence.
        const double seconds = double(u32(40)) / u32(28);
        EXPECT_GT(seconds, 0.1);
        EXPECT_LT(seconds, 1.5);
        EXPECT_NE(bytes.find_first_not_of('\0', 44), std::string::npos);
        CMciPlayMusic player(true);
        uint32_t id = 0;
        EXPECT_EQ(player.Play(id, path, nullptr), 0);
        EXPECT_EQ(player.Close(id), 0);
    }
    // The program folder setting outlives this test and must not go on pointing at its temporary
    // folder.
    SetAppDir(std::string());
}
