// A program that writes a sanitizer report on purpose, as a program a test
// starts might: "race" (thread build), "leak" or "ub" (address build),
// "none" for a clean run. It exists for the tests of the check that fails
// such a test, and is built in sanitizer builds only.
#include <climits>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

int shared;   // written by two threads without a lock in "race"
void* volatile kept;

void Add()
{
    for (int i = 0; i < 1000; ++i) shared = shared + 1;
}

// Out of main, so that no copy of the pointer stays on main's stack.
__attribute__((noinline)) void Leak()
{
    kept = new char[64];
    kept = nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    const char* mode = argc > 1 ? argv[1] : "none";
    if (std::strcmp(mode, "race") == 0) {
        std::thread a(Add), b(Add);
        a.join();
        b.join();
        std::printf("%d\n", shared);
    } else if (std::strcmp(mode, "leak") == 0) {
        Leak();
    } else if (std::strcmp(mode, "ub") == 0) {
        volatile int largest = INT_MAX;
        std::printf("%d\n", largest + argc);
    } else if (std::strcmp(mode, "none") != 0) {
        std::fprintf(stderr, "usage: %s race|leak|ub|none\n", argv[0]);
        return 2;
    }
    return 0;
}
