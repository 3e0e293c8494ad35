#include "support/BufTestUtil.h"
#include "project/CDataPaneLib.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

using namespace buftest;

TEST(DataPaneLib, MissingRequiredExportFailsWithBox)
{
    ProgramFolder pf(PlugDir() + "/FakeDataPaneNoAlone.so");
    TestBuffer b;
    b.SetCreateDesc(0, "", "", 0xFF);
    EXPECT_EQ(b.InitBuffer(0x100, 1), -1);
    ASSERT_EQ(pf.boxes.Count(), 1u);
    EXPECT_EQ(pf.boxes.texts[0], "初始化DataPane Dll失败");
    EXPECT_FALSE(b.GetDataPaneLib().IsLoaded());
    EXPECT_EQ(b.GetSize(), 0u);
    // Queries answer as if there were no regions; every use tries again.
    std::list<BufferInfo> regions;
    EXPECT_EQ(b.GetRegionList(&regions), 0);
    EXPECT_TRUE(regions.empty());
    // One box came from InitBuffer and the second from the load that GetRegionList tried again.
    EXPECT_EQ(pf.boxes.Count(), 2u);
}

TEST(DataPaneLib, MissingLibraryFailsWithBox)
{
    ProgramFolder pf(PlugDir() + "/NoSuchLibrary.so");
    CDataPaneLib lib;
    EXPECT_EQ(lib.Load((pf.root + "/DataPane.dll").c_str()), -1);
    EXPECT_EQ(pf.boxes.Count(), 1u);
    // With no file to open there is no handle to keep, unlike a library that opens but lacks an
    // export, whose handle stays in m_hModule.
    EXPECT_EQ(lib.m_hModule, nullptr);
}

TEST(DataPaneLib, OptionalExportsMayBeMissing)
{
    ProgramFolder pf(PlugDir() + "/FakeDataPaneLean.so");
    TestBuffer b;
    // Without the description check the build goes straight to the description.
    b.SetCreateDesc(0x15,
                    pf.WriteFile("bin/chip.xml", "<DataPane Algo=\"15\" BufNum=\"1\"><Buffer Name=\"A\" "
                                                 "AddrRange=\"0,FFF\" OrgValue=\"FF\"/></DataPane>")
                        .c_str(),
                    "", 0xFF);
    // The size argument is 0, so the size comes from the description: the range 0,FFF is
    // hexadecimal and includes its end, which gives 0x1000 bytes.
    ASSERT_EQ(b.InitBuffer(0, 1), 0);
    EXPECT_TRUE(pf.boxes.texts.empty());
    EXPECT_EQ(b.GetDataPaneLib().pSaveDataToFIZone, nullptr);
    EXPECT_EQ(b.GetDataPaneLib().pShowBufferEditor, nullptr);
    EXPECT_EQ(b.GetSize(), 0x1000u);
    uint8_t d[4] = {1, 2, 3, 4}, out[4] = {};
    EXPECT_EQ(b.Write(0x10, d, 4), 4u);
    EXPECT_EQ(b.Read(0x10, out, 4), 4u);
    EXPECT_EQ(out[3], 4);
    CSerial s;
    // The lean plug-in loads and works as a buffer, yet this call must fail and leave the serial
    // empty, not half written.
    EXPECT_EQ(b.GetDataPaneLib().SerialBufferInfo(s), -1);
    EXPECT_EQ(s.GetLength(), 0u);
}

TEST(DataPaneLib, SerialBufferInfoGrowsTheAreaUntilTheTextFits)
{
    ProgramFolder pf(PlugDir() + "/FakeDataPane.so");
    TestBuffer b;
    // The two names alone bring 801 characters into the text, so the first area of 512 bytes
    // cannot hold it.
    std::string longName(400, 'N');
    b.SetBufferMap(("<DataPane BufNum=\"2\"><Buffer Name=\"" + longName + "\" AddrRange=\"0,FF\" OrgValue=\"FF\"/>" +
                    "<Buffer Name=\"" + longName + "B\" AddrRange=\"100,1FF\" OrgValue=\"0\"/></DataPane>")
                       .c_str());
    ASSERT_EQ(b.InitBuffer(0, 1), 0);
    CDataPaneLib& lib = b.GetDataPaneLib();
    CSerial s;
    ASSERT_EQ(lib.SerialBufferInfo(s), 0);
    auto calls = GetProc<int (*)()>(lib.m_hModule, "FakeSerialCalls");
    ASSERT_NE(calls, nullptr);
    EXPECT_EQ(calls(), 3);   // 512, 1024 and 1536 bytes
    CString text;
    s >> text;
    EXPECT_GT(text.GetLength(), 1024);
    // Taking out the one string empties the serial, so nothing follows the text, such as unused
    // bytes of the last area.
    EXPECT_EQ(s.GetLength(), 0u);
    EXPECT_NE(text.Find(longName.c_str()), -1);
    // The closing tag has 11 characters and the line end 2, so these 13 show that the text was not
    // cut at the end of an area.
    EXPECT_EQ(text.Right(13), "</DataPane>\r\n");
}

TEST(DataPaneLib, SerialBufferInfoNeedsABuild)
{
    ProgramFolder pf(PlugDir() + "/FakeDataPane.so");
    CDataPaneLib lib;
    ASSERT_EQ(lib.Load((pf.root + "/DataPane.dll").c_str()), 0);
    CSerial s;
    // Load alone is not enough: without InitBuffer there is no description to write out.
    EXPECT_EQ(lib.SerialBufferInfo(s), -1);
    EXPECT_EQ(s.GetLength(), 0u);
}

TEST(DataPaneLib, LoadAfterFailureUnloadsTheModuleLeftBehind)
{
    ProgramFolder pf;
    std::string broken = PlugDir() + "/FakeDataPaneNoAlone.so";
    CDataPaneLib lib;
    EXPECT_EQ(lib.Load(broken.c_str()), -1);
    EXPECT_NE(lib.m_hModule, nullptr);
    // RTLD_NOLOAD returns a handle only if the library is already in the process, but that handle
    // counts as a reference. It must be closed again, or the module would stay resident and the
    // check after the second Load would fail.
    void* probe = ::dlopen(broken.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(probe, nullptr) << "kept loaded after the failure";
    if (probe) ::dlclose(probe);

    EXPECT_EQ(lib.Load((PlugDir() + "/FakeDataPane.so").c_str()), 0);
    EXPECT_TRUE(lib.IsLoaded());
    // Null means the last reference is gone, so the second Load closed the handle left by the
    // first before it took the new library.
    EXPECT_EQ(::dlopen(broken.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
    lib.Free();
    EXPECT_EQ(lib.m_hModule, nullptr);
    EXPECT_FALSE(lib.IsLoaded());
}
