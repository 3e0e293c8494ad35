// A remote client for the server's tests: a recording Client servant on a
// loopback adapter of its own communicator, reached from a second
// communicator (the server's side), so every callback really crosses Ice.
#pragma once

#include "RemotePylon/RemotePylon.h"
#include "common/platform/CodePage.h"

#include <Ice/Ice.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace rmttest {

struct Call {
    std::string name;
    std::vector<uint8_t> data;
    int dataSize = 0;
};

class RecordingClient : public RemotePylon::Client {
public:
    RemotePylon::CmdResult ClientDoCmd(std::string name, RemotePylon::CmdResult data, const Ice::Current&) override
    {
        std::function<void(const std::string&)> hook;
        RemotePylon::CmdResult reply;
        {
            std::lock_guard<std::mutex> l(m_mx);
            m_calls.push_back({name, data.data, data.dataSize});
            m_cv.notify_all();
            hook = m_onCall;
            reply = m_reply;
        }
        // Runs before the server gets its answer, as a client that acts
        // from inside its callback does.
        if (hook) hook(name);
        return reply;
    }
    void SetOnCall(std::function<void(const std::string&)> hook)
    {
        std::lock_guard<std::mutex> l(m_mx);
        m_onCall = std::move(hook);
    }
    std::vector<Call> Calls()
    {
        std::lock_guard<std::mutex> l(m_mx);
        return m_calls;
    }
    std::vector<Call> Named(const std::string& name)
    {
        std::vector<Call> out;
        for (const Call& c : Calls())
            if (c.name == name) out.push_back(c);
        return out;
    }
    // The texts of the Output calls (level, site, text), ASCII texts in
    // character set cs.
    std::vector<std::string> OutputTexts(int cs = 0)
    {
        const size_t unit = cs == 2 ? 2 : 1;
        auto end = [&](const std::vector<uint8_t>& d, size_t at) {
            while (at + unit <= d.size() && !(d[at] == 0 && (unit == 1 || d[at + 1] == 0))) at += unit;
            return at;
        };
        std::vector<std::string> out;
        for (const Call& c : Named("Output")) {
            size_t at = end(c.data, 1) + unit;
            size_t stop = end(c.data, at);
            std::string text;
            for (; at < stop; at += unit) text += char(c.data[at]);
            out.push_back(text);
        }
        return out;
    }
    bool WaitFor(const std::string& name, int ms = 20000)
    {
        std::unique_lock<std::mutex> l(m_mx);
        return m_cv.wait_for(l, std::chrono::milliseconds(ms), [&] {
            for (const Call& c : m_calls)
                if (c.name == name) return true;
            return false;
        });
    }
    void Clear()
    {
        std::lock_guard<std::mutex> l(m_mx);
        m_calls.clear();
    }
    void SetReply(int retCode, std::vector<uint8_t> data)
    {
        std::lock_guard<std::mutex> l(m_mx);
        m_reply = RemotePylon::CmdResult{retCode, int(data.size()), std::move(data)};
    }

private:
    std::mutex m_mx;
    std::condition_variable m_cv;
    std::vector<Call> m_calls;
    RemotePylon::CmdResult m_reply{0, 0, {}};
    std::function<void(const std::string&)> m_onCall;
};

inline Ice::CommunicatorPtr MakeCommunicator()
{
    Ice::InitializationData init;
    init.properties = Ice::createProperties();
    init.properties->setProperty("Ice.MessageSizeMax", "65536");
    return Ice::initialize(init);
}

// The client's end, and its proxy as the server's communicator sees it.
class ClientRig {
public:
    ClientRig()
    {
        client = MakeCommunicator();
        server = MakeCommunicator();
        auto adapter = client->createObjectAdapterWithEndpoints("MultiPylonClientAdapter", "tcp -h 127.0.0.1 -p 0");
        servant = std::make_shared<RecordingClient>();
        auto prx = adapter->add(servant, Ice::stringToIdentity("MultiPylonClient"));
        adapter->activate();
        proxy = Ice::uncheckedCast<RemotePylon::ClientPrx>(server->stringToProxy(prx->ice_toString()));
    }
    ~ClientRig()
    {
        server->destroy();
        if (client) client->destroy();
    }
    // The client goes away: its port no longer answers.
    void Kill()
    {
        client->destroy();
        client = nullptr;
    }

    Ice::CommunicatorPtr client;
    Ice::CommunicatorPtr server;
    std::shared_ptr<RecordingClient> servant;
    std::shared_ptr<RemotePylon::ClientPrx> proxy;
};

// A text (given in UTF-8) as a payload string of character set cs, with its
// terminator: 0 the local code page, 1 UTF-8, 2 UTF-16LE.
inline std::vector<uint8_t> Str(int cs, const std::string& utf8)
{
    std::string out;
    if (cs == 1) {
        out = utf8 + '\0';
    } else if (cs == 2) {
        std::string local;
        EXPECT_TRUE(cp::Utf8ToLocal(utf8, local));
        EXPECT_TRUE(cp::LocalToUtf16LE(local, out));
        out += std::string(2, '\0');
    } else {
        EXPECT_TRUE(cp::Utf8ToLocal(utf8, out));
        out += '\0';
    }
    return std::vector<uint8_t>(out.begin(), out.end());
}

inline std::vector<uint8_t> U32(uint32_t v)
{
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

inline std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline RemotePylon::CmdResult Request(const std::vector<uint8_t>& bytes)
{
    return RemotePylon::CmdResult{0, int(bytes.size()), bytes};
}

} // namespace rmttest
