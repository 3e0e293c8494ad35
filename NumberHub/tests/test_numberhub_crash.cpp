// The headless NumberHub killed with SIGKILL while clients check numbers,
// then started again on the same database: every number it answered 1
// before the kill answers -2 afterwards (an answer is given only after its
// marks are committed).
#include "HubFixture.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Runs the server as a child process, because SIGKILL has to end it without any of its own
// cleanup; a hub inside the test process could not be killed that way.
struct HubProcess {
    pid_t pid = -1;
    int port = -1;
    // Starts the program from MP_BIN_DIR, or from the current folder when that is unset, with its
    // standard output on a pipe. If the pipe, the fork or the exec fails, port stays -1, which the
    // tests check before they connect.
    HubProcess(const hubtest::Batch& batch)
    {
        const char* bin = std::getenv("MP_BIN_DIR");
        std::string exe = std::string(bin ? bin : ".") + "/NumberHubHeadless";
        int out[2];
        if (::pipe(out) != 0) return;
        pid = ::fork();
        if (pid == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::execl(exe.c_str(), exe.c_str(), "--db", batch.db.c_str(), "--bin", batch.bin.c_str(), "--config",
                    batch.config.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        FILE* f = ::fdopen(out[0], "r");
        char line[64] = {};
        // Blocks until the child reports its port, so no client connects too early. The parent's
        // write end is already closed, so a child that exits without a line ends the read instead
        // of hanging it.
        if (f && std::fgets(line, sizeof line, f)) std::sscanf(line, "LISTENING %d", &port);
        if (f) std::fclose(f);
    }
    // Waits for the killed child, so it is gone before the database is used again. Setting pid to
    // -1 makes a second call, such as the destructor's, do nothing.
    void Kill()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }
    ~HubProcess() { Kill(); }
};

TEST(NumberHubCrash, AnswersGivenBeforeSigkillStand)
{
    // Four clients walk 1000 numbers each, which uses up the 4000 of the batch.
    hubtest::Batch batch(4000, 8);
    std::set<uint32_t> marked;
    {
        HubProcess hub(batch);
        ASSERT_GT(hub.port, 0);
        std::mutex lock;
        std::atomic<bool> stop{false};
        std::vector<std::thread> clients;
        for (int c = 0; c < 4; ++c)
            clients.emplace_back([&, c] {
                hubtest::RawClient client(hub.port, "127.0.5." + std::to_string(c + 1));
                // Each client walks its own quarter of the batch, 8 numbers a request.
                for (uint32_t n = 1000 + uint32_t(c) * 1000; !stop && n < 2000 + uint32_t(c) * 1000; n += 8) {
                    std::string list;
                    for (uint32_t k = 0; k < 8; ++k) list += std::to_string(n + k) + "|";
                    std::string reply = client.Check(list);
                    // No reply means the server is gone: whether that request was marked is
                    // unknown, so nothing of it is recorded.
                    if (reply == "<none>") return;
                    size_t at = 0;
                    for (uint32_t k = 0; k < 8 && at < reply.size(); ++k) {
                        size_t bar = reply.find('|', at);
                        if (reply.compare(at, bar - at, "1") == 0) {
                            std::lock_guard<std::mutex> l(lock);
                            // Replies keep the order of the request: with n = 1008, a "1" in third
                            // place (k = 2) stands for number 1010.
                            marked.insert(n + k);
                        }
                        at = bar + 1;
                    }
                }
            });
        // Killed in the middle of the traffic: once answers are coming.
        const auto until = std::chrono::steady_clock::now() + 10s;
        for (;;) {
            {
                std::lock_guard<std::mutex> l(lock);
                if (!marked.empty()) break;
            }
            if (std::chrono::steady_clock::now() > until) break;
            std::this_thread::sleep_for(10ms);
        }
        std::this_thread::sleep_for(150ms);
        hub.Kill();
        // Set only after the kill, so the clients are still sending when it strikes.
        stop = true;
        for (auto& t : clients) t.join();
    }
    // Without one recorded answer the check below would pass without testing anything.
    ASSERT_FALSE(marked.empty());
    HubProcess again(batch);
    ASSERT_GT(again.port, 0);
    hubtest::RawClient client(again.port);
    std::vector<uint32_t> numbers(marked.begin(), marked.end());
    // Asks in groups of 64: 150 recorded numbers make requests of 64, 64 and 22.
    for (size_t i = 0; i < numbers.size(); i += 64) {
        std::string list, expected;
        for (size_t k = i; k < numbers.size() && k < i + 64; ++k) {
            list += std::to_string(numbers[k]) + "|";
            expected += "-2|";
        }
        ASSERT_EQ(client.Check(list), expected);
    }
}

} // namespace
