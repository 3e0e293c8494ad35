// Automatic eMMC master-card making end to end: the MmcBuilder plug-in of
// the build drives the eMMC card of one simulated site, writes the image and
// the project is built from it.
#include "support/McardRig.h"
#include "support/LogCapture.h"

#include "project/CImgFile.h"
#include "project/CMCardMaker.h"
#include "project/CreateProjParam.h"
#include "site/CMCardSites.h"
#include "devlink/CDevNet.h"

#include "common/Checksum.h"
#include "common/platform/LeBytes.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

using support::LogCapture;

using namespace mmctag;

namespace {
// Where the run puts the card's image: the project object's own folder under
// the program folder's tmp, no other program's.
std::string OwnImage(CProjInfo& project, const McardRig& rig)
{
    project.m_chipFiles.SetTmpFolder(CString(rig.app.File("tmp")));
    const std::string own = project.m_chipFiles.OwnFolder().str();
    EXPECT_FALSE(own.empty());
    EXPECT_EQ(std::filesystem::path(own).parent_path(), std::filesystem::path(rig.app.File("tmp")));
    return own + "/MCardAuto.emimg";
}
} // namespace

TEST(MCardE2E, AMasterCardIsMadeAndTheProjectBuiltFromItsImage)
{
    McardRig rig;
    ASSERT_TRUE(rig.Start());
    const std::string image = OwnImage(GProjInfo(), rig);
    support::WriteFile(image, "an image of an earlier run");
    CMCardSites sites(GDevMng());
    CProjInfo& p = GProjInfo();
    LogCapture log;
    const CString projectPath(rig.app.File("card.pyj"));
    ASSERT_EQ(AutoCreateeMMCProject(p, sites, projectPath, rig.param), 0) << log.Text();

    // The card saw the commands in the order of a make.
    std::vector<uint32_t> tags;
    for (const auto& c : rig.Card().Record()) tags.push_back(c.tag);
    const std::vector<uint32_t> head{CARD_CONFIG, MAKE_CONFIG, DRIVER_PARAM, CARD_INIT, CARD_INFO,
                                     PART_ENTER,  WRITE_BLOCKS, PART_LEAVE,  CARD_ERASE};
    ASSERT_GT(tags.size(), head.size());
    EXPECT_EQ(std::vector<uint32_t>(tags.begin(), tags.begin() + long(head.size())), head);
    const std::vector<uint32_t> tail{VERIFY_BLOCKS, CARD_CLOSE, CARD_INIT, CARD_INFO, CARD_CLOSE, MAKE_RESULT};
    EXPECT_EQ(std::vector<uint32_t>(tags.end() - long(tail.size()), tags.end()), tail);
    size_t writes = 0;
    for (const auto& c : rig.Card().Record()) {
        if (c.tag == WRITE_BLOCKS) {
            EXPECT_LE(c.length, 8 + MAX_WRITE);
            ++writes;
        }
    }
    EXPECT_EQ(writes, 3u);   // ExtCSD, the first MiB, the third
    EXPECT_EQ(rig.Card().MakeResult(), 0);
    EXPECT_EQ(rig.Card().MakeConfig().size(), 8u + 211 + 512 + 32);
    EXPECT_EQ(Get32(rig.Card().MakeConfig().data()), 2u);
    const auto onCard = rig.Card().Read(0, 0, 4096);
    EXPECT_EQ(std::string(onCard.begin(), onCard.end()), rig.data.substr(0, 4096));

    // A fresh image, private, that the project's image reader takes.
    struct stat st{};
    ASSERT_EQ(stat(image.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    CImgFile img;
    ASSERT_TRUE(img.Open(CString(image)));
    eMMCBaseConfig base;
    eMMCMakeConfig make;
    eMMCImgPartitionList parts;
    CSerial verify;
    ASSERT_EQ(img.ReadImage(base, make, parts, verify), 0);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].files.size(), 2u);

    // The project loads with the verify sum and the image's blocks.
    uint32_t sum = 0;
    for (unsigned char b : rig.data) sum += b;
    CProjInfo loaded;
    ASSERT_EQ(loaded.LoadProjectFile(projectPath), 0);
    uint8_t word[4] = {};
    loaded.m_spcData.ReadAt(1000, word, 4);
    EXPECT_EQ(Get32(word), sum);
    ASSERT_EQ(loaded.m_emmcOption.m_files.size(), 2u);
    EXPECT_EQ(loaded.m_emmcOption.m_files[0].GetStartBlock(), 0u);
    EXPECT_EQ(loaded.m_emmcOption.m_files[1].GetStartBlock(), 4096u);
    EXPECT_EQ(loaded.m_emmcOption.m_imageText, CString(image));
}

TEST(MCardE2E, AFailedMakeLeavesNoImageAndNoProject)
{
    McardRig rig;
    ASSERT_TRUE(rig.Start());
    const std::string image = OwnImage(GProjInfo(), rig);
    support::WriteFile(image, "an image of an earlier run");
    rig.Card().FailTag(CARD_INIT, 0x33);
    CMCardSites sites(GDevMng());
    LogCapture log;
    const CString projectPath(rig.app.File("card.pyj"));
    EXPECT_NE(AutoCreateeMMCProject(GProjInfo(), sites, projectPath, rig.param), 0);
    EXPECT_TRUE(log.Has("Make Master Card Failed"));
    EXPECT_FALSE(std::filesystem::exists(image));
    EXPECT_FALSE(std::filesystem::exists(projectPath.GetString()));
}

TEST(MCardE2E, ACardThatCannotBeReadFailsTheRun)
{
    McardRig rig;
    ASSERT_TRUE(rig.Start());
    rig.Card().FailTag(CARD_CONFIG, 1);
    CMCardSites sites(GDevMng());
    LogCapture log;
    EXPECT_EQ(AutoCreateeMMCProject(GProjInfo(), sites, CString(rig.app.File("card.pyj")), rig.param), -1);
    EXPECT_TRUE(log.Has("Read MCard Information Failed"));
    EXPECT_TRUE(log.Has("Read Chip Information error.Please check that the programmer is connected"));
}

// A lost programmer found again by a scan gets a new link in its record;
// the builder keeps the link it was handed until it lists the sites again.
TEST(MCardE2E, AListedLinkOutlivesTheRecordsNewLink)
{
    auto site = std::make_shared<SITEINFO>();
    site->strAlias = "Site01";
    site->SetLink(std::make_shared<CDevNet>());
    GDevMng().AddSite(DEVLIST_CONNECTED, site);
    CMCardSites sites(GDevMng());
    const std::vector<IMCardSites::Site> listed = sites.ConnectedSites();
    ASSERT_EQ(listed.size(), 1u);
    std::weak_ptr<CPylonDev> handed = site->Link();
    site->SetLink(std::make_shared<CDevNet>());
    EXPECT_FALSE(handed.expired());
    EXPECT_EQ(listed[0].link, handed.lock().get());
    GDevMng().RemoveSite(site.get());
}
