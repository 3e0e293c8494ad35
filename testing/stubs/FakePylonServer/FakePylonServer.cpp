// A stand-in for MultiPylon in server mode, for the connector's error
// paths: started with the program's start line, it serves RemotePylon on
// the port and releases the ready semaphore, then answers each command
// from a script. FAKE_PYLON_SCRIPT names the script, one rule a line:
//   nolisten                      never listen, never release the semaphore
//   reply <cmd> <ret> [hex]       answer <cmd> with ret and the bytes
//   callback <cmd> <name> [hex]   call the client's <name> with the bytes
//                                 first; answer with what the client returned
//   silence <cmd>                 never answer <cmd>
//   exit <cmd>                    end the process when <cmd> arrives
//   exitafter <cmd> <ms>          answer <cmd>, then end the process <ms> later
// The rules of a command run in script order, so that several callbacks
// may precede its answer; the last callback's answer is the command's
// unless a reply rule follows. A command without a rule is answered with 0
// and no data. FAKE_PYLON_LOG
// names a file that gets "<cmd> <payload size> <payload hex>" per command.
// Like the program, it removes the ready semaphore when it ends if it made
// it (the client had not), and leaves one the client made to the client.
#include "RemotePylon/RemotePylon.h"

#include <Ice/Ice.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <mutex>
#include <semaphore.h>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The ready semaphore's name when this process made it, else empty.
char g_ownSem[64];

[[noreturn]] void EndProcess()
{
    if (g_ownSem[0]) ::sem_unlink(g_ownSem);
    _exit(0);
}

struct Rule {
    std::string kind;
    std::string name;
    std::string callback;
    int ret = 0;
    std::vector<uint8_t> data;
};

std::vector<uint8_t> FromHex(const std::string& hex)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string ToHex(const std::vector<uint8_t>& bytes)
{
    std::string out;
    char b[3];
    for (uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02X", v);
        out += b;
    }
    return out;
}

class FakeServer : public RemotePylon::Server {
public:
    std::map<std::string, std::vector<Rule>> rules;
    std::string logPath;
    std::mutex mx;
    std::shared_ptr<RemotePylon::ClientPrx> client;

    RemotePylon::CmdResult ServerDoCmd(std::string name, RemotePylon::CmdResult data, const Ice::Current&) override
    {
        if (!logPath.empty()) {
            std::lock_guard<std::mutex> l(mx);
            std::ofstream(logPath, std::ios::app) << name << ' ' << data.dataSize << ' ' << ToHex(data.data) << '\n';
        }
        auto it = rules.find(name);
        if (it == rules.end()) return {0, 0, {}};
        RemotePylon::CmdResult answer{0, 0, {}};
        for (const Rule& r : it->second) {
            if (r.kind == "exit") EndProcess();
            if (r.kind == "exitafter") {
                const int ms = r.ret;
                std::thread([ms] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                    EndProcess();
                }).detach();
            } else if (r.kind == "silence") {
                while (true) std::this_thread::sleep_for(std::chrono::seconds(60));
            } else if (r.kind == "callback") {
                std::shared_ptr<RemotePylon::ClientPrx> c;
                {
                    std::lock_guard<std::mutex> l(mx);
                    c = client;
                }
                if (!c) return {-1, 0, {}};
                try {
                    answer = c->ClientDoCmd(r.callback, {0, int(r.data.size()), r.data});
                } catch (...) {
                    return {-1, 0, {}};
                }
            } else if (r.kind == "reply") {
                return {r.ret, int(r.data.size()), r.data};
            }
        }
        return answer;
    }
    int SetupCallback(std::shared_ptr<RemotePylon::ClientPrx> c, const Ice::Current&) override
    {
        std::lock_guard<std::mutex> l(mx);
        client = c;
        return 0;
    }
};

void OnTerm(int) { EndProcess(); }

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGTERM, OnTerm);
    int port = 0;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "Port=", 5) == 0) port = std::atoi(argv[i] + 5);
    if (port <= 0) return 1;

    auto server = std::make_shared<FakeServer>();
    bool listen = true;
    if (const char* script = std::getenv("FAKE_PYLON_SCRIPT")) {
        std::ifstream in(script);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            Rule r;
            words >> r.kind;
            if (r.kind == "nolisten") {
                listen = false;
                continue;
            }
            words >> r.name;
            std::string a, b;
            words >> a >> b;
            if (r.kind == "reply" || r.kind == "exitafter") {
                r.ret = a.empty() ? 0 : std::stoi(a);
                r.data = FromHex(b);
            } else if (r.kind == "callback") {
                r.callback = a;
                r.data = FromHex(b);
            }
            server->rules[r.name].push_back(r);
        }
    }
    if (const char* log = std::getenv("FAKE_PYLON_LOG")) server->logPath = log;
    if (!listen) {
        while (true) std::this_thread::sleep_for(std::chrono::seconds(60));
    }

    Ice::InitializationData init;
    init.properties = Ice::createProperties();
    init.properties->setProperty("Ice.MessageSizeMax", "65536");
    auto communicator = Ice::initialize(init);
    auto adapter = communicator->createObjectAdapterWithEndpoints("MultiPylonServerAdapter",
                                                                  "tcp -h 127.0.0.1 -p " + std::to_string(port));
    adapter->add(server, Ice::stringToIdentity("MultiPylonServer"));
    adapter->activate();
    const std::string semName = "/ConnectorCtl" + std::to_string(port);
    sem_t* sem = ::sem_open(semName.c_str(), O_CREAT | O_EXCL, 0644, 0);
    if (sem != SEM_FAILED) std::snprintf(g_ownSem, sizeof g_ownSem, "%s", semName.c_str());
    else sem = ::sem_open(semName.c_str(), 0);
    if (sem != SEM_FAILED) ::sem_post(sem);
    communicator->waitForShutdown();
    EndProcess();
}
