// A program that writes a sanitizer report on purpose, as a program a test
// starts might: "race" (thread build), "leak" or "ub" (address build),
// "suppressed-leak" (a leak that the suppressions of the test that runs it
// name: a table of them, no report), "none" for a clean run. With a second
// argument "wait-for-input" it acts only once its standard input has closed.
// It exists for the tests of the check that fails such a test, and is built
// in sanitizer builds only.
#include <climits>
#include <cstdio>
#include <cstring>
#include <thread>

#include <unistd.h>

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

// The function the suppressions of "suppressed-leak" name.
__attribute__((noinline)) void SuppressedLeakOfTheReportingChild()
{
    kept = new char[48];
    kept = nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    const char* mode = argc > 1 ? argv[1] : "none";
    if (argc > 2 && std::strcmp(argv[2], "wait-for-input") == 0) {
        char c;
        while (::read(0, &c, 1) > 0) {
        }
    }
    if (std::strcmp(mode, "race") == 0) {
        std::thread a(Add), b(Add);
        a.join();
        b.join();
        std::printf("%d\n", shared);
    } else if (std::strcmp(mode, "leak") == 0) {
        Leak();
    } else if (std::strcmp(mode, "suppressed-leak") == 0) {
        SuppressedLeakOfTheReportingChild();
    } else if (std::strcmp(mode, "ub") == 0) {
        volatile int largest = INT_MAX;
        std::printf("%d\n", largest + argc);
    } else if (std::strcmp(mode, "none") != 0) {
        std::fprintf(stderr, "usage: %s race|leak|suppressed-leak|ub|none [wait-for-input]\n", argv[0]);
        return 2;
    }
    return 0;
}
