/*
 * Loads the built plug-in as a host would and checks its exported names and first calls.
 */
#include "common/abi/MmcBuilderApi.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <string>

TEST(MmcPlugin, ExportsTheFiveEntryPointsAndNothingOfTheEngine)
{
    const char* bin = std::getenv("MP_BIN_DIR");
    // Must stop the test here, since building a string from a null pointer is undefined.
    ASSERT_NE(bin, nullptr);
    void* lib = dlopen((std::string(bin) + "/MmcBuilder.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const char* name : {"QJ_SeteMMCLog", "QJ_SeteMMCProgress", "QJ_SetIProg", "QJ_SetChipInfo", "QJ_MMake"})
        EXPECT_NE(dlsym(lib, name), nullptr) << name;
    // The mangled name of CMakeDetail::MakeMcard, which must stay hidden.
    EXPECT_EQ(dlsym(lib, "_ZN11CMakeDetail9MakeMcardEPKcS1_"), nullptr);
    auto setChip = reinterpret_cast<QJ_SetChipInfo_t>(dlsym(lib, "QJ_SetChipInfo"));
    auto make = reinterpret_cast<QJ_MMake_t>(dlsym(lib, "QJ_MMake"));
    ASSERT_TRUE(setChip && make);
    EXPECT_EQ(setChip("{\"Name\":"), -1);
    EXPECT_EQ(setChip("{}"), 0);
    // No programmer record yet: the card cannot be initialised.
    EXPECT_NE(make("{\"Platform\":\"SeperatedBin\",\"Files\":[]}", ""), 0);
    // An unknown platform is refused during parsing, before the absent programmer matters.
    EXPECT_EQ(make("{\"Platform\":\"x\"}", ""), -2);
    dlclose(lib);
}
