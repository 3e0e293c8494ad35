// A connector control stand-in for HostLink's tests: each command answers
// with the code and reply bytes set for its name (0 and nothing otherwise),
// may fire callbacks into the host first, and is recorded with its payload.
#pragma once

#include "common/abi/IConnectorCtl.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace hltest {

// The text's bytes and one zero, so "S1" gives three bytes and an empty text gives one.
inline std::vector<uint8_t> S(const std::string& s)
{
    std::vector<uint8_t> v(s.begin(), s.end());
    v.push_back(0);
    return v;
}
// Low byte first whatever the machine's own order: 0x20000400 gives 00 04 00 20.
inline std::vector<uint8_t> U32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
inline std::vector<uint8_t> U16(uint16_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
inline std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
inline connector::QjVariant Arr(const std::vector<uint8_t>& b) { return connector::QjVariant::Bytes(b.data(), b.size()); }

// A DoCustom callback payload: DevSN, tag, length, data.
inline std::vector<uint8_t> Custom(const std::string& devSN, uint32_t tag, const std::vector<uint8_t>& data)
{
    return Cat({S(devSN), U32(tag), U32(uint32_t(data.size())), data});
}
// The 0x20000400 data: a count and one 64-byte field per text.
inline std::vector<uint8_t> StatusData(const std::vector<std::string>& texts)
{
    // The count is a single byte, so a list may hold at most 255 texts.
    std::vector<uint8_t> out{uint8_t(texts.size())};
    for (const std::string& t : texts) {
        // Zeros fill the rest of the field. A text must not be longer than 64 bytes, and one of
        // exactly 64 leaves no terminating zero.
        std::vector<uint8_t> field(64, 0);
        std::copy(t.begin(), t.end(), field.begin());
        out.insert(out.end(), field.begin(), field.end());
    }
    return out;
}

// The vt is kept beside the bytes because an empty byte array and a value of another type would
// both show an empty payload.
struct SentCommand {
    std::string name;
    std::vector<uint8_t> payload;
    uint16_t vt = 0;
};

// A test scripts the control with Reply and On, the host calls it through ServerDoCmd, and Fire or
// an action calls back into the host through events. The mutex guards replies, actions and sent,
// which the test and the host's threads may touch at once.
class FakeControl final : public connector::IConnectorCtl {
public:
    using Action = std::function<void(connector::IConnectorCtlEvents&)>;

    // The count is constant and Release deletes nothing: the test owns the object and must keep it
    // alive as long as the host uses it.
    unsigned long AddRef() override { return 1; }
    unsigned long Release() override { return 1; }
    uint32_t GetServerPort() const override { return port; }
    void SetServerPort(uint32_t p) override { port = p; }
    long GetDemo() const override { return demo; }
    void SetDemo(long d) override { demo = d; }
    long GetCharCode() const override { return 0; }
    void SetCharCode(long) override {}
    long StartServer(const char* path) override
    {
        started = path;
        // Only a start result of 0 marks the server as running, so a test sets startResult to
        // another value to play a failed start.
        running = startResult == 0;
        return startResult;
    }
    long CloseServer() override
    {
        ++closes;
        running = false;
        return 0;
    }
    // Works in three steps: record the command, run its action, then look up the reply. A command
    // therefore shows in Named even while its action is still running.
    long ServerDoCmd(const char* name, const connector::QjVariant& in, connector::QjVariant* out) override
    {
        Action before;
        {
            std::lock_guard<std::mutex> l(mx);
            sent.push_back({name, in.bytes, in.vt});
            auto a = actions.find(name);
            if (a != actions.end()) before = a->second;
        }
        // Runs on a copy and without the lock, because the action may call Reply or On, or make
        // the host send another command; each of these locks mx, which is not recursive.
        if (before && events) before(*events);
        std::lock_guard<std::mutex> l(mx);
        // Looked up after the action, so an action can still set the reply to the very command
        // that triggered it.
        auto it = replies.find(name);
        if (it == replies.end()) return 0;
        if (out) *out = Arr(it->second.second);
        return it->second.first;
    }
    void EnVerbose(long en) override { verbose = en; }
    void AboutBox() override {}
    connector::HRESULT Invoke(int, uint16_t, connector::QjVariant*, int, connector::QjVariant*) override
    {
        return connector::DISP_E_MEMBERNOTFOUND_;
    }
    void Advise(connector::IConnectorCtlEvents* e) override { events = e; }
    connector::HRESULT SaveProperties(uint8_t*, uint32_t*) const override { return connector::E_FAIL_; }
    connector::HRESULT LoadProperties(const uint8_t*, uint32_t) override { return connector::E_FAIL_; }
    void ResetProperties() override {}
    bool IsModified() const override { return false; }
    long ServerRunning() override { return running ? 1 : 0; }

    // The program's callback as the control delivers it; the response code.
    long Fire(const std::string& name, const std::vector<uint8_t>& data)
    {
        connector::QjVariant in = Arr(data), out;
        long code = 0;
        // The host must have called Advise before, as events is used unchecked here. The reply
        // value is dropped and only the code goes back to the test.
        events->ClientDoCmd(name.c_str(), &in, &code, &out);
        return code;
    }
    void Reply(const std::string& name, long code, std::vector<uint8_t> bytes = {})
    {
        std::lock_guard<std::mutex> l(mx);
        replies[name] = {code, std::move(bytes)};
    }
    void On(const std::string& name, Action a)
    {
        std::lock_guard<std::mutex> l(mx);
        actions[name] = std::move(a);
    }
    std::vector<SentCommand> Named(const std::string& name)
    {
        // Returns copies made under the lock, so the test can inspect them while other threads go
        // on sending commands.
        std::lock_guard<std::mutex> l(mx);
        std::vector<SentCommand> out;
        for (const auto& c : sent)
            if (c.name == name) out.push_back(c);
        return out;
    }

    std::mutex mx;
    std::map<std::string, std::pair<long, std::vector<uint8_t>>> replies;
    std::map<std::string, Action> actions;
    std::vector<SentCommand> sent;
    connector::IConnectorCtlEvents* events = nullptr;
    std::string started;
    long startResult = 0;
    // Atomic because StartServer, CloseServer and ServerRunning use it without taking mx.
    std::atomic<bool> running{false};
    uint32_t port = 60000;
    long demo = 0;
    long verbose = 0;
    int closes = 0;
};

} // namespace hltest
