// What one thread hands to another through Qt's event queue. Qt is built
// without ThreadSanitizer, so the order its queue gives between the posting
// thread and the receiving one is invisible to the sanitizer, and every byte
// handed over would look unsynchronised. The posting thread hands the event
// over right before the post; the receiving thread takes it over before its
// first use (and before it is freed). Nothing in other builds.
#pragma once

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
inline void HandOver(const void* what) { __tsan_release(const_cast<void*>(what)); }
inline void TakeOver(const void* what) { __tsan_acquire(const_cast<void*>(what)); }
#else
inline void HandOver(const void*) {}
inline void TakeOver(const void*) {}
#endif
