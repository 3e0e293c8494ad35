// Stress probe of the chip-file folders of programs that share one tmp
// folder: several processes make, use and remove their own folders over and
// over, while some of their children are killed at random moments of making
// theirs (leftovers of every step). Every live program must find its folder
// and its lock file there as long as it runs, and once what is left has
// aged, the next program's sweep must leave nothing but its own folder.
//
//   chipfiles_probe <tmp folder> [processes=8] [rounds=1000]
//
// Exit 0 when no folder was lost and nothing was left, 1 otherwise.
#include "project/CChipCfgFiles.h"
#include "common/CSerial.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>

namespace fs = std::filesystem;

namespace {
// One program's rounds: 0 when its folder was there each time.
int Rounds(const std::string& tmp, unsigned seed, int rounds)
{
    std::mt19937 rng(seed);
    int lost = 0, failed = 0;
    for (int r = 0; r < rounds; ++r) {
        if (rng() % 20 == 0) {
            // A program that ends without removing its folder, killed at a
            // random moment of making it or just after.
            const pid_t child = ::fork();
            if (child == 0) {
                CChipCfgFiles files;
                files.SetTmpFolder(CString(tmp));
                files.OwnFolder();
                ::_exit(0);
            }
            if (child > 0) {
                if (rng() % 2) {
                    ::usleep(rng() % 300);
                    ::kill(child, SIGKILL);
                }
                ::waitpid(child, nullptr, 0);
            }
            continue;
        }
        CChipCfgFiles files;
        files.SetTmpFolder(CString(tmp));
        const std::string own = files.OwnFolder().str();
        if (own.empty()) {
            ++failed;
            continue;
        }
        ::usleep(rng() % 200);
        struct stat st{};
        if (::stat((own + "/" + CChipCfgFiles::kLockName).c_str(), &st) != 0) ++lost;
        if (files.SetOwnFile(CChipCfgFiles::APP, "burn.app") != 0 ||
            files.SaveTmpFile(CChipCfgFiles::APP, CSerial(reinterpret_cast<const uint8_t*>("app"), 3)) != 0)
            ++failed;
    }
    std::printf("process %u: %d rounds, %d folders lost, %d failed\n", seed, rounds, lost, failed);
    return lost + failed;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <tmp folder> [processes] [rounds]\n", argv[0]);
        return 2;
    }
    const std::string tmp = argv[1];
    const int processes = argc > 2 ? std::atoi(argv[2]) : 8;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 1000;
    std::error_code ec;
    fs::create_directories(tmp, ec);
    for (int p = 0; p < processes; ++p) {
        const pid_t pid = ::fork();
        if (pid == 0) ::_exit(Rounds(tmp, unsigned(p + 1), rounds) == 0 ? 0 : 1);
        if (pid < 0) return 1;
    }
    int bad = 0;
    for (int p = 0; p < processes; ++p) {
        int status = 0;
        if (::wait(&status) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) ++bad;
    }
    // What is left is aged past a leftover's age; the next program sweeps.
    int left = 0;
    for (const auto& e : fs::directory_iterator(tmp, ec)) {
        ++left;
        struct timespec times[2] = {};
        times[0].tv_sec = times[1].tv_sec = std::time(nullptr) - 2 * CChipCfgFiles::kLeftoverAgeSeconds;
        ::utimensat(AT_FDCWD, e.path().c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    CChipCfgFiles next;
    next.SetTmpFolder(CString(tmp));
    const std::string own = next.OwnFolder().str();
    int stays = 0;
    for (const auto& e : fs::directory_iterator(tmp, ec))
        if (e.path().string() != own) {
            ++stays;
            std::printf("left for good: %s\n", e.path().c_str());
        }
    std::printf("%d of %d processes lost or failed a folder; %d folders left before the sweep, %d after it\n", bad,
                processes, left, stays);
    return bad == 0 && stays == 0 && !own.empty() ? 0 : 1;
}
