// Registration records, the library's entry points and the registration
// tool ConnectorReg.
#include "CtlTestUtil.h"

#include "ConnectorCtl/CCtlRegistry.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <functional>

using namespace ctltest;
namespace fs = std::filesystem;

namespace {

// Registers into four folders, three of them blocked in different places, and checks both the
// returned code and what was left on disk.
TEST(CtlRegistry, WritableAndUnwritableFolders)
{
    support::TempDir dir{"ctlreg"};
    // The two flags say whether the library's path is expected in the type library file and in the
    // class lookup after the attempt.
    struct Case {
        const char* what;
        std::function<void(const std::string&)> prepare;
        int32_t hr;
        bool typeLib, classes;
    } cases[] = {
        {"writable", [](const std::string&) {}, connector::S_OK_, true, true},
        {"folder is a file", [](const std::string& f) { std::ofstream(f) << "x"; }, connector::SELFREG_E_TYPELIB_,
         false, false},
        {"type library file cannot be replaced",
         [](const std::string& f) { fs::create_directories(f + "/TypeLib.ini"); }, connector::SELFREG_E_TYPELIB_,
         false, false},
        {"class file cannot be replaced", [](const std::string& f) { fs::create_directories(f + "/Classes.ini"); },
         connector::SELFREG_E_CLASS_, true, false},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One folder per case, r0 to r3; r0, the writable one, is used again after the loop.
        const std::string folder = dir.str() + "/r" + std::to_string(k++);
        c.prepare(folder);
        CCtlRegistry reg(folder);
        EXPECT_EQ(reg.Register("/opt/x/ConnectorCtl.so"), c.hr);
        // Empty when the file could not be written, so the search then gives false without a
        // special case.
        const std::string lib = ReadFile(reg.TypeLibFile());
        EXPECT_EQ(lib.find("/opt/x/ConnectorCtl.so") != std::string::npos, c.typeLib);
        EXPECT_EQ(reg.LookupClass(connector::kProgId) == "/opt/x/ConnectorCtl.so", c.classes);
    }
    // A new object over the same folder, so the lookup has to come from the files and not from the
    // memory of the one that registered.
    CCtlRegistry reg(dir.str() + "/r0");
    EXPECT_EQ(reg.LookupClass(connector::kClsid), "/opt/x/ConnectorCtl.so");
    EXPECT_EQ(reg.Unregister(), connector::S_OK_);
    EXPECT_EQ(reg.LookupClass(connector::kProgId), "");
}

// Without MP_BIN_DIR the path depends on the working directory.
std::string BinDir()
{
    const char* bin = std::getenv("MP_BIN_DIR");
    return bin ? bin : "../bin";
}

// Loads the library at run time and uses it through its C functions, with the registration records
// sent to a temporary folder.
TEST(CtlLibrary, EntryPointsOfTheSharedLibrary)
{
    support::TempDir dir{"ctllib"};
    ::setenv("MP_COM_REGISTRY", (dir.str() + "/reg").c_str(), 1);
    void* lib = ::dlopen((BinDir() + "/ConnectorCtl.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(lib) << ::dlerror();
    using Create = connector::IConnectorCtl* (*)();
    using Hr = connector::HRESULT (*)();
    using GetClass = connector::HRESULT (*)(const char*, void**);
    auto create = reinterpret_cast<Create>(::dlsym(lib, "ConnectorCtl_Create"));
    auto canUnload = reinterpret_cast<Hr>(::dlsym(lib, "DllCanUnloadNow"));
    auto reg = reinterpret_cast<Hr>(::dlsym(lib, "DllRegisterServer"));
    auto unreg = reinterpret_cast<Hr>(::dlsym(lib, "DllUnregisterServer"));
    auto getClass = reinterpret_cast<GetClass>(::dlsym(lib, "DllGetClassObject"));
    ASSERT_TRUE(create && canUnload && reg && unreg && getClass);
    // Only the C entry points are visible.
    EXPECT_EQ(::dlsym(lib, "_ZN17CConnectorCtlCtrl11StartServerEPKc"), nullptr);

    // Follows the count of live controls: none, so it may unload; one after create, so it may not;
    // none again once both controls are released. The factory is a static object and does not
    // count, although its pointer is still held at the last check.
    EXPECT_EQ(canUnload(), connector::S_OK_);
    connector::IConnectorCtl* ctl = create();
    ASSERT_TRUE(ctl);
    EXPECT_EQ(canUnload(), connector::S_FALSE_);
    void* factory = nullptr;
    // The property page's id is known but has no factory here, so asking for it has to fail.
    EXPECT_EQ(getClass(connector::kPropPageClsid, &factory), connector::CLASS_E_CLASSNOTAVAILABLE_);
    ASSERT_EQ(getClass(connector::kClsid, &factory), connector::S_OK_);
    // The pointer was stored as an IClassFactory, so it has to be cast back to exactly that type.
    connector::IConnectorCtl* second = static_cast<connector::IClassFactory*>(factory)->CreateInstance();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->GetServerPort(), 60000u);
    second->Release();
    ctl->Release();
    EXPECT_EQ(canUnload(), connector::S_OK_);

    EXPECT_EQ(reg(), connector::S_OK_);
    CCtlRegistry records(dir.str() + "/reg");
    // The library records its resolved path, while BinDir may be relative or lead through links,
    // so both sides are resolved before they are compared.
    EXPECT_EQ(fs::canonical(records.LookupClass(connector::kProgId)), fs::canonical(BinDir() + "/ConnectorCtl.so"));
    EXPECT_EQ(unreg(), connector::S_OK_);
    ::dlclose(lib);
    ::unsetenv("MP_COM_REGISTRY");
}

// Returns what the tool prints, errors included. Input comes from /dev/null, so its prompt for a
// key meets the end of input instead of waiting.
std::string RunTool(const std::string& tool)
{
    std::string out;
    FILE* p = ::popen((tool + " </dev/null 2>&1").c_str(), "r");
    if (!p) return out;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // The status has to be 0 in the failing runs too: the tool reports a failed registration in
    // its text, not in its exit code.
    EXPECT_EQ(::pclose(p), 0);
    return out;
}

// Three runs of one copied tool: with no library beside it, with the library, and with the class
// records blocked.
TEST(ConnectorReg, RegistersTheLibraryBesideIt)
{
    support::TempDir dir{"ctlregtool"};
    ::setenv("MP_COM_REGISTRY", (dir.str() + "/reg").c_str(), 1);
    // Alone in a folder: the path, the loader's failure and the prompt.
    fs::copy_file(BinDir() + "/ConnectorReg", dir.str() + "/ConnectorReg");
    std::string out = RunTool(dir.str() + "/ConnectorReg");
    EXPECT_NE(out.find("ConnectorCtl.ocx路径: " + dir.str() + "/ConnectorCtl.so\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("打开ConnectorCtl控件失败: FAILURE: (0x"), std::string::npos) << out;
    EXPECT_NE(out.find("No such file or directory"), std::string::npos) << out;
    EXPECT_NE(out.find("请按任意键结束\r\n"), std::string::npos);

    // The same tool now finds the library at the path it printed before.
    fs::copy_file(BinDir() + "/ConnectorCtl.so", dir.str() + "/ConnectorCtl.so");
    out = RunTool(dir.str() + "/ConnectorReg");
    EXPECT_NE(out.find("注册ConnectorCtl控件成功\r\n"), std::string::npos) << out;
    EXPECT_EQ(CCtlRegistry(dir.str() + "/reg").LookupClass(connector::kClsid), dir.str() + "/ConnectorCtl.so");

    // The class records cannot be written: the failure and its hint.
    fs::remove(dir.str() + "/reg/Classes.ini");
    // The file had to go first, since a folder cannot be made where a file stands. The folder then
    // keeps the records from being written.
    fs::create_directories(dir.str() + "/reg/Classes.ini");
    out = RunTool(dir.str() + "/ConnectorReg");
    // 0x80040201 is the code of SELFREG_E_CLASS_, the class step's failure, as in the last case of
    // the folder test.
    EXPECT_NE(out.find("注册ConnectorCtl控件失败,ErroNo=0x80040201\r\n"
                       "服务器不能完成对所有类型对象的注册，请以管理员权限运行,并确保用户具有写权限\r\n"),
              std::string::npos)
        << out;
    ::unsetenv("MP_COM_REGISTRY");
}

} // namespace
