// A tiny run-time-loaded library for the loader tests.
extern "C" int TestPlugAnswer(int x) { return x * 2 + 1; }
