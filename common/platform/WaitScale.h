// How many times longer a wait for another program or thread may last in a
// sanitizer build, where everything runs several times slower (the thread
// sanitizer about 5 to 15 times, the address sanitizer 2 to 3 times). Plain
// builds wait exactly as long as they say.
#pragma once

#if defined(__SANITIZE_THREAD__)
constexpr int kWaitScale = 10;
#elif defined(__SANITIZE_ADDRESS__)
constexpr int kWaitScale = 3;
#else
constexpr int kWaitScale = 1;
#endif
