/*
 * Keeps the process-wide remote sink in an atomic pointer; release store and acquire load let
 * other threads see a fully built sink.
 */
#include "IRemoteSink.h"
#include "common/RemoteOutput.h"

#include <atomic>

namespace {
std::atomic<IRemoteSink*> g_remoteSink{nullptr};
}

IRemoteSink* GetRemoteSink() { return g_remoteSink.load(std::memory_order_acquire); }
void SetRemoteSink(IRemoteSink* sink) { g_remoteSink.store(sink, std::memory_order_release); }

IRemoteSink* ServerModeSink() { return GetServerMode() != 0 ? GetRemoteSink() : nullptr; }
