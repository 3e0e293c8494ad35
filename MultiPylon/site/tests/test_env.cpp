// The site tests run with the site operations plugged in, as the program
// runs them.
#include "devlink/CDevMng.h"
#include "project/CProjInfo.h"
#include "site/SitePorts.h"

#include <gtest/gtest.h>

namespace {
struct SitePortsEnvironment : ::testing::Environment {
    void SetUp() override { InstallSitePorts(GDevMng(), GProjInfo()); }
};
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new SitePortsEnvironment);
} // namespace
