#include "ProcessReset.h"

#include "common/CLogMsg.h"
#include "common/RemoteOutput.h"
#include "common/platform/AppDir.h"
#include "common/platform/CodePage.h"
#include "common/platform/MsgBoxHook.h"

#include <map>
#include <mutex>
#include <vector>

namespace support {

namespace {
std::mutex& Lock()
{
    static std::mutex lock;
    return lock;
}

std::multimap<Layer, std::function<void()>>& Resets()
{
    static std::multimap<Layer, std::function<void()>> resets;
    return resets;
}

// What every test program has: logging, message boxes, the program folder
// and the code pages.
void ResetCommon()
{
    CLogMsg::CloseLog();
    CLogMsg::UnparkSink();
    CLogMsg::SetSink(nullptr);
    CLogMsg::SetClosing(0);
    CLogMsg::SetRollOverLimit(0);
    CLogMsg::SetLogClock(nullptr);
    CLogMsg().EnableTimeStamp(1);
    SetServerMode(0);
    SetRemoteOutput(nullptr);
    SetMsgBoxHook(nullptr);
    SetAppDir(std::string());
    cp::SetLocalCodePage("UTF-8");
    cp::SetOemCodePage(std::string());
}
} // namespace

bool AddReset(Layer layer, std::function<void()> reset)
{
    std::lock_guard<std::mutex> l(Lock());
    Resets().emplace(layer, std::move(reset));
    return true;
}

void ResetProcessState()
{
    std::vector<std::function<void()>> resets;
    {
        std::lock_guard<std::mutex> l(Lock());
        for (const auto& [layer, reset] : Resets()) resets.push_back(reset);
    }
    // The sinks and hooks go first: a sink a test left behind may be gone,
    // and the upper layers' objects log while they are released.
    ResetCommon();
    for (const auto& reset : resets) reset();
}

} // namespace support
