// A deliberate data race in the control's completion of an Ice call, built
// in the thread-sanitizer build only. check_completion_race.sh runs it with
// the test runs' suppression file and expects the sanitizer to report the
// race: no entry of that file may hide a race of ours whose stack passes
// through Ice's handler of a call.
//
// The call is a real one over loopback TCP, between two communicators, made
// as the control makes its calls (CServerLink): ice_isAAsync<CCallPromise>.
// Its reply ends on Ice's client thread, in the reply handler of Ice's
// promise (IceInternal::PromiseOutgoing), through CCallPromise<bool>::
// set_value and Call::End, which write the call's outcome under the call's
// lock. The fault: this thread copies the call's state without that lock
// while the reply comes in.
#include "ConnectorCtl/CCallPromise.h"

#include <Ice/Ice.h>

#include <chrono>
#include <cstdio>
#include <cstddef>
#include <cstring>
#include <thread>

namespace {

// Answers ice_isA late, so the reply (and the call's end) comes while the
// caller copies the call's state.
class SlowObject : public Ice::Object {
public:
    bool ice_isA(std::string id, const Ice::Current& current) const override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return Ice::Object::ice_isA(std::move(id), current);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    Ice::CommunicatorHolder server(argc, argv);
    Ice::CommunicatorHolder client(argc, argv);
    auto adapter = server->createObjectAdapterWithEndpoints("RaceServer", "tcp -h 127.0.0.1 -p 0");
    auto object = adapter->add(std::make_shared<SlowObject>(), Ice::stringToIdentity("race"));
    adapter->activate();
    auto proxy = client->stringToProxy(object->ice_toString());

    using Call = CCallPromise<bool>::Call;
    auto call = proxy->ice_isAAsync<CCallPromise>(Ice::Object::ice_staticId());

    // Copies of the call's bytes, unlocked, until they change (Call::End has
    // written): the caller takes no lock that Ice's thread takes, so nothing
    // orders the copies with that write.
    // Through a pointer: an inlined copy would be out of the sanitizer's sight.
    void* (*const volatile copy)(void*, const void*, std::size_t) = std::memcpy;
    unsigned char first[sizeof(Call)];
    unsigned char now[sizeof(Call)];
    copy(first, call.get(), sizeof(Call));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        copy(now, call.get(), sizeof(Call));
    } while (std::memcmp(first, now, sizeof(Call)) == 0 && std::chrono::steady_clock::now() < until);

    const auto outcome = call->Wait();
    std::printf("%s\n", outcome.replied && outcome.value ? "replied" : "failed");
    return 0;
}
