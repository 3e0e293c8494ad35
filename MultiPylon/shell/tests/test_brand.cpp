// Brand objects and resource packs.
#include "shell/COEMBase.h"
#include "shell/ResPack.h"
#include "common/platform/AppDir.h"
#include "project/HostLinkSetting.h"
#include "support/ShellTestSupport.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstring>
#include <memory>

using namespace shelltest;

namespace {
// A 24-bit bottom-up BMP of w x h pixels from RGB rows given top row first.
std::string MakeBmp(int w, int h, const std::vector<uint32_t>& rgbTopDown)
{
    // BMP rows are padded to a multiple of four bytes: a width of 1 gives 4 bytes, 2 gives 8 and 4
    // gives 12.
    int rowBytes = (w * 3 + 3) & ~3;
    // The pixels start at 54, after a 14-byte file header and a 40-byte info header. A 2 x 2
    // picture takes 54 + 8 * 2 = 70 bytes.
    uint32_t size = uint32_t(54 + rowBytes * h);
    std::string b(size, '\0');
    // Copied bytewise because offsets such as 2 and 10 are not aligned for 32-bit values. The
    // host's byte order is written as it is, and BMP needs little-endian.
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
    auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(w));
    put32(22, uint32_t(h));
    put16(26, 1);
    put16(28, 24);
    for (int y = 0; y < h; ++y) {
        // The file stores the bottom row first, so the rows are turned over: in a 2 x 2 picture, y
        // = 0 lands at 62 and y = 1 at 54.
        size_t row = 54 + size_t(rowBytes) * size_t(h - 1 - y);
        for (int x = 0; x < w; ++x) {
            uint32_t c = rgbTopDown[size_t(y * w + x)];
            b[row + size_t(x) * 3] = char(c & 0xFF);            // blue
            b[row + size_t(x) * 3 + 1] = char((c >> 8) & 0xFF);  // green
            b[row + size_t(x) * 3 + 2] = char((c >> 16) & 0xFF); // red
        }
    }
    return b;
}

void MakeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries)
{
    // Creates the archive anew. A failed assertion leaves this helper but not the calling test,
    // which goes on with whatever was written.
    zipFile zf = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zf, nullptr);
    for (const auto& [name, data] : entries) {
        zip_fileinfo info;
        std::memset(&info, 0, sizeof info);
        ASSERT_EQ(zipOpenNewFileInZip(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6), ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(zf, data.data(), unsigned(data.size())), ZIP_OK);
        // Each entry has to be closed before the next one is opened, and the archive's directory
        // is written by the final zipClose.
        ASSERT_EQ(zipCloseFileInZip(zf), ZIP_OK);
    }
    ASSERT_EQ(zipClose(zf, nullptr), ZIP_OK);
}

uint32_t PixelBGRA(const PackBitmap& b, int x, int y)
{
    // Reads four bytes in the order B, G, R, A as one little-endian number. Rows are taken as
    // width * 4 bytes without padding, and x and y are not checked against the size.
    uint32_t v;
    std::memcpy(&v, &b.bgra[size_t((y * b.width + x) * 4)], 4);
    return v;   // 0xAARRGGBB
}
} // namespace

TEST(Brand, FactoryPicksBrandByExactName)
{
    // Names are compared with case, and whatever is not exactly "Tamsword", the empty name
    // included, gives the Belmoric brand instead of a null object.
    struct Case { const char* name; const char* brand; } cases[] = {
        {"Belmoric", "Belmoric"}, {"Tamsword", "Tamsword"}, {"tamsword", "Belmoric"},
        {"TAMSWORD", "Belmoric"}, {"", "Belmoric"},        {"Acme", "Belmoric"},
    };
    for (const auto& c : cases) {
        std::unique_ptr<COEMBase> oem(CreateOEMObject(c.name));
        ASSERT_TRUE(oem) << c.name;
        EXPECT_STREQ(oem->GetBrandName().GetString(), c.brand) << c.name;
    }
}

TEST(Brand, VersionTitles)
{
    // "2." goes in after the third character, wherever the dots are: "V1.5" becomes "V1." + "2." +
    // "5", and "V10.7.1" becomes "V10" + "2." + ".7.1". A shorter text gets it at its end.
    struct Case { const char* build; const char* zv; } cases[] = {
        {"V1.5", "V1.2.5"}, {"V10.7.1", "V102..7.1"}, {"V1.", "V1.2."}, {"V1", "V12."}, {"", "2."},
    };
    for (const auto& c : cases) EXPECT_STREQ(MakeZvVersion(c.build).GetString(), c.zv) << c.build;

    COEMZV zv;
    zv.SetBuildVersion("V1.5");
    EXPECT_STREQ(zv.GetVersionTitle().GetString(), "PylonGang-Tamsword Build Version V1.2.5");
    // The insertion shows in the title alone; the build version comes back as it was set.
    EXPECT_STREQ(zv.GetBuildVersion().GetString(), "V1.5");

    // The first brand reads its build number beside the program folder.
    TempDir tmp("brand");
    const std::string root = tmp.str();
    // The application folder is the bin folder, while the version file lies in Pylon next to it.
    // As long as that file is missing, the title simply ends after its fixed text.
    SetAppDir(root + "/bin");
    COEMQj qj;
    EXPECT_STREQ(qj.GetVersionTitle().GetString(), "MultiPylon-Belmoric Build Version ");
    WriteFile(root + "/Pylon/packetcfg.ini", "[Version]\r\nBuildVer=2024.11.3\r\n");
    // The same object shows the new number, so the file is read when the title is asked for and
    // not once at construction.
    EXPECT_STREQ(qj.GetVersionTitle().GetString(), "MultiPylon-Belmoric Build Version 2024.11.3");
    AboutInfo about;
    EXPECT_EQ(qj.GetAboutInfo(&about), 1);
    EXPECT_EQ(about.versionTitle, qj.GetVersionTitle());
    EXPECT_FALSE(about.webSite.IsEmpty());
}

TEST(Brand, ToolbarPictureNames)
{
    // Ids without a picture of their own, 0 included, fall back to 配置.bmp, so a name comes back
    // for them as well.
    struct Case { uint32_t id; const char* name; } cases[] = {
        {135, "查空.bmp"}, {136, "擦掉.bmp"}, {137, "程序.bmp"}, {138, "读取.bmp"}, {139, "选择.bmp"},
        {140, "选项.bmp"}, {141, "验证.bmp"}, {142, "编辑.bmp"}, {144, "非法的.bmp"}, {146, "安全.bmp"},
        {143, "配置.bmp"}, {145, "配置.bmp"}, {149, "配置.bmp"}, {0, "配置.bmp"},
    };
    for (const auto& c : cases) EXPECT_STREQ(GetToolbarPictureName(c.id).GetString(), c.name) << c.id;
}

TEST(Brand, BackgroundBecomesButtonFaceAndAlphaIsPremultiplied)
{
    // The button face colour is state shared beyond this test, which is why the last line sets it
    // to 0xF0F0F0 again. It must be set before the bitmap is created, since the replacement
    // happens there.
    SetButtonFaceColor(0xC0C0C0);
    const uint32_t W = 0xFFFFFF, R = 0xFF0000;
    std::string bmp = MakeBmp(2, 2, {W, R, R, W});
    PackBitmap b = CreateScaledBitmap(reinterpret_cast<const uint8_t*>(bmp.data()), bmp.size(), 2, 2);
    ASSERT_FALSE(b.IsNull());
    EXPECT_EQ(PixelBGRA(b, 0, 0), 0xFFC0C0C0u);   // white -> button face
    EXPECT_EQ(PixelBGRA(b, 1, 1), 0xFFC0C0C0u);
    EXPECT_EQ(PixelBGRA(b, 1, 0), 0xFFFF0000u);   // red kept

    // Scaled up 2x by whole pixels: each source pixel covers a 2x2 block.
    PackBitmap big = CreateScaledBitmap(reinterpret_cast<const uint8_t*>(bmp.data()), bmp.size(), 4, 4);
    ASSERT_EQ(big.width, 4);
    // Pixel (3, 0) of the enlarged picture comes from source pixel (1, 0), which is red, and (3,
    // 3) from (1, 1), which was white. Blending between neighbours would give other values here.
    EXPECT_EQ(PixelBGRA(big, 3, 0), 0xFFFF0000u);
    EXPECT_EQ(PixelBGRA(big, 3, 3), 0xFFC0C0C0u);
    SetButtonFaceColor(0xF0F0F0);
}

TEST(Brand, BadPicturesGiveNoBitmap)
{
    std::string bmp = MakeBmp(2, 2, {0, 0, 0, 0});
    auto* p = reinterpret_cast<const uint8_t*>(bmp.data());
    // The picture itself is good in these two calls; the requested size is what gets refused,
    // first a width of zero and then a height of 100000.
    EXPECT_TRUE(CreateScaledBitmap(p, bmp.size(), 0, 32).IsNull());
    EXPECT_TRUE(CreateScaledBitmap(p, bmp.size(), 54, 100000).IsNull());
    // Ten bytes end inside the 14-byte file header, so the size fields cannot be read at all.
    EXPECT_TRUE(CreateScaledBitmap(p, 10, 54, 32).IsNull());          // cut short
    EXPECT_TRUE(CreateScaledBitmap(nullptr, 0, 54, 32).IsNull());
    std::string garbage(200, 'x');
    EXPECT_TRUE(CreateScaledBitmap(reinterpret_cast<const uint8_t*>(garbage.data()), garbage.size(), 54, 32).IsNull());
    // A header claiming a picture far larger than allowed is refused before decoding.
    std::string huge = MakeBmp(1, 1, {0});
    // Offsets 18 and 22 hold the width and height. At 24 bits this claims about 30 billion bytes
    // of pixels, while the data is 58 bytes long.
    int32_t side = 100000;
    std::memcpy(&huge[18], &side, 4);
    std::memcpy(&huge[22], &side, 4);
    EXPECT_TRUE(CreateScaledBitmap(reinterpret_cast<const uint8_t*>(huge.data()), huge.size(), 54, 32).IsNull());
}

TEST(Brand, PackPicturesAndTheirFailures)
{
    MsgBoxRecorder boxes{IDOK};
    TempDir tmp("pack");
    const std::string dir = tmp.str();
    std::string pack = dir + "/Test.ares";
    // The pack holds just the picture for id 137. The icon is plain text on purpose, because
    // LoadPackIcon hands back the bytes without decoding them.
    MakeZip(pack, {{"程序.bmp", MakeBmp(4, 2, std::vector<uint32_t>(8, 0x00FF00))}, {"Icon.ico", "not really an icon"}});

    PackBitmap b = LoadPackPicture(pack.c_str(), 137, 54, 32);
    ASSERT_FALSE(b.IsNull());
    // The 4 x 2 source comes back in the requested size, not in its own.
    EXPECT_EQ(b.width, 54);
    EXPECT_EQ(b.height, 32);
    EXPECT_EQ(GetPackLastResult(), PACK_OK);
    EXPECT_EQ(boxes.Count(), 0u);

    // Missing entry: one box naming it.
    EXPECT_TRUE(LoadPackPicture(pack.c_str(), 141, 54, 32).IsNull());
    EXPECT_EQ(GetPackLastResult(), PACK_ERR_NOT_FOUND);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.texts[0], "找不到资源图片: 验证.bmp");

    // Missing pack: one box per request, the name not known yet.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(LoadPackPicture((dir + "/none.ares").c_str(), 137, 54, 32).IsNull());
    EXPECT_EQ(GetPackLastResult(), PACK_ERR_OPEN);
    // One box from the missing entry plus three from the loop: repeated requests for the same
    // missing pack are told each time.
    ASSERT_EQ(boxes.Count(), 4u);
    EXPECT_EQ(boxes.texts[3], "找不到资源图片: ");

    // A file that is not a ZIP archive is a missing pack, not a crash.
    WriteFile(dir + "/bad.ares", std::string(300, 'Z'));
    EXPECT_TRUE(LoadPackPicture((dir + "/bad.ares").c_str(), 137, 54, 32).IsNull());
    EXPECT_EQ(boxes.Count(), 5u);

    // The icon comes back as the entry's bytes; without one, a box.
    EXPECT_EQ(LoadPackIcon(pack.c_str()).size(), std::string("not really an icon").size());
    EXPECT_TRUE(LoadPackIcon((dir + "/none.ares").c_str()).empty());
    ASSERT_EQ(boxes.Count(), 6u);
    EXPECT_EQ(boxes.texts[5], "找不到图标文件");
}

TEST(Brand, ShippedPacksHoldEveryPicture)
{
    // Counts the boxes over both brands, so a picture that is missing from a shipped pack shows up
    // here as well as in the null check.
    MsgBoxRecorder boxes{IDOK};
    ASSERT_FALSE(BinDir().empty());
    SetAppDir(BinDir());
    for (const char* name : {"Belmoric", "Tamsword"}) {
        std::unique_ptr<COEMBase> oem(CreateOEMObject(name));
        for (uint32_t id : {135u, 136u, 137u, 138u, 139u, 140u, 141u, 142u, 144u, 145u, 146u, 149u}) {
            PackBitmap b = oem->LoadToolbarBitmap(id, 54, 32);
            EXPECT_FALSE(b.IsNull()) << name << " " << id;
        }
    }
    COEMZV zv;
    EXPECT_FALSE(zv.GetIcon().empty());
    COEMQj qj;
    // An empty icon is a regular answer for this brand and brings no box, unlike the empty result
    // LoadPackIcon gives for a missing pack.
    EXPECT_TRUE(qj.GetIcon().empty());   // the program's own icon
    EXPECT_EQ(boxes.Count(), 0u);
}

// The build writes the file the version is read from, from the project's
// version: the title and the package version show it.
TEST(Brand, ShippedProgramShowsTheBuildsVersion)
{
    ASSERT_FALSE(BinDir().empty());
    // This call takes the bin folder, while GetPackageVersion below takes the Pylon folder itself.
    // Both must lead to the version the build passes in as MP_PROJECT_VERSION.
    EXPECT_EQ(ReadPacketBuildVersion(CString(BinDir())), MP_PROJECT_VERSION);
    SetAppDir(BinDir());
    COEMQj qj;
    EXPECT_EQ(qj.GetVersionTitle(), CString("MultiPylon-Belmoric Build Version ") + MP_PROJECT_VERSION);
    CString package;
    GetPackageVersion(CString(BinDir() + "/../Pylon"), package);
    EXPECT_EQ(package, MP_PROJECT_VERSION);
}
