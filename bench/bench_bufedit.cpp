// The buffer editor against its bounds, measured in the same run: an
// offscreen paint of the hex view at the top, middle and end of a sparse
// 8 GiB buffer against the same paint over a 64 KiB buffer (bound 1.2 at
// every position, and for a page-down scroll); a Find of a 16-byte pattern
// over 1 GiB in the buffer's own pages against memmem over the same bytes in
// memory (bound 2). The backing files go to a folder of the run's own under $TMPDIR.
#include "BenchRatio.h"
#include "DataPane/CBufOps.h"
#include "DataPane/ui/CHexEditBase.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QPixmap>
#include <QKeyEvent>

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr uint64_t kBig = 8ull << 30, kSmall = 64 << 10, kFind = 1ull << 30;
const uint8_t kPattern[16] = {0x4D, 0x50, 0x79, 0x6C, 0x6F, 0x6E, 0x21, 0x9A,
                              0x33, 0xC1, 0x07, 0xEE, 0x52, 0x18, 0xB4, 0x6F};

struct Set {
    support::TempDir dir;
    CMultiBuf set;
    explicit Set(uint64_t size)
    {
        set.CreateAlone(nullptr, CString(dir.str()), size, 0xFF);
        std::vector<uint8_t> row(4096);
        for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(i * 31);
        // Some data at each end and in the middle, so every paint draws real bytes.
        for (uint64_t at : {uint64_t(0), size / 2, size - row.size()}) set.WriteBuf(at, row.data(), row.size());
    }
    tBufInfo& buf() { return *set.m_buffers[0]; }
};

Set& BigSet() { static Set s(kBig); return s; }
Set& SmallSet() { static Set s(kSmall); return s; }

struct View {
    CHexEditBase view;
    QPixmap target{900, 700};
    explicit View(Set& s)
    {
        view.resize(900, 700);
        view.Attach(&s.set, &s.buf());
        view.show();
    }
    void Paint() { view.render(&target); }
};

void Paint(benchmark::State& state, Set& s, int where)
{
    View v(s);
    const uint64_t size = s.buf().size;
    const uint64_t at = where == 0 ? 0 : where == 1 ? size / 2 : size - 1;
    v.view.GotoAddress(at);
    v.Paint(); // glyph caches warm before timing
    for (auto _ : state) v.Paint();
}

void PageDown(benchmark::State& state, Set& s)
{
    View v(s);
    v.view.setFocus();
    v.view.GotoAddress(s.buf().size / 2);
    // Down then up again, so both buffers scroll on every press over the same
    // written rows (the small one would otherwise stop at its end and only repaint).
    for (auto _ : state) {
        for (Qt::Key k : {Qt::Key_PageDown, Qt::Key_PageUp}) {
            QKeyEvent key(QEvent::KeyPress, k, Qt::NoModifier);
            QApplication::sendEvent(&v.view, &key);
            v.Paint();
        }
    }
}

void BM_PaintBigTop(benchmark::State& st) { Paint(st, BigSet(), 0); }
void BM_PaintBigMiddle(benchmark::State& st) { Paint(st, BigSet(), 1); }
void BM_PaintBigEnd(benchmark::State& st) { Paint(st, BigSet(), 2); }
void BM_PaintSmallTop(benchmark::State& st) { Paint(st, SmallSet(), 0); }
void BM_PaintSmallMiddle(benchmark::State& st) { Paint(st, SmallSet(), 1); }
void BM_PaintSmallEnd(benchmark::State& st) { Paint(st, SmallSet(), 2); }
void BM_PageDownBig(benchmark::State& st) { PageDown(st, BigSet()); }
void BM_PageDownSmall(benchmark::State& st) { PageDown(st, SmallSet()); }
BENCHMARK(BM_PaintBigTop)->Repetitions(10);
BENCHMARK(BM_PaintBigMiddle)->Repetitions(10);
BENCHMARK(BM_PaintBigEnd)->Repetitions(10);
BENCHMARK(BM_PaintSmallTop)->Repetitions(10);
BENCHMARK(BM_PaintSmallMiddle)->Repetitions(10);
BENCHMARK(BM_PaintSmallEnd)->Repetitions(10);
BENCHMARK(BM_PageDownBig)->Repetitions(10);
BENCHMARK(BM_PageDownSmall)->Repetitions(10);

// 1 GiB of written bytes (no unwritten part a search could pass over) with
// the pattern only at the end; both sides search the same bytes.
Set& FindSet()
{
    static Set s(kFind);
    static const bool written = [] {
        std::vector<uint8_t> chunk(1 << 20);
        for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = uint8_t((i * 2654435761u) >> 7);
        for (uint64_t at = 0; at < kFind; at += chunk.size()) s.set.WriteBuf(at, chunk.data(), chunk.size());
        s.set.WriteBuf(kFind - sizeof kPattern, kPattern, sizeof kPattern);
        return true;
    }();
    (void)written;
    return s;
}

const std::vector<uint8_t>& FindBytes()
{
    static const std::vector<uint8_t> mem = [] {
        std::vector<uint8_t> m(kFind);
        FindSet().set.ReadBuf(0, m.data(), kFind);
        return m;
    }();
    return mem;
}

void BM_FindInPlace(benchmark::State& state)
{
    Set& s = FindSet();
    CBufOps ops(s.set, s.buf());
    s.buf().findPattern.assign(kPattern, kPattern + sizeof kPattern);
    for (auto _ : state) {
        uint64_t at = 0;
        if (!ops.Search(0, kFind - 1, at) || at != kFind - sizeof kPattern) state.SkipWithError("not found");
        benchmark::DoNotOptimize(at);
    }
}
BENCHMARK(BM_FindInPlace)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(7);

void BM_FindMemmem(benchmark::State& state)
{
    const std::vector<uint8_t>& mem = FindBytes();
    for (auto _ : state) {
        const void* hit = memmem(mem.data(), mem.size(), kPattern, sizeof kPattern);
        if (hit != mem.data() + kFind - sizeof kPattern) state.SkipWithError("not found");
        benchmark::DoNotOptimize(hit);
    }
}
BENCHMARK(BM_FindMemmem)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(7);

} // namespace

int main(int argc, char** argv)
{
    bench::Watchdog watchdog("bench_bufedit", 900);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    RatioReporter reporter;
    bench::RunBenchmarks(argc, argv, &reporter);
    reporter.PrintRatio("paint at the top, 8 GiB vs 64 KiB", "BM_PaintBigTop", "BM_PaintSmallTop", 1.2);
    reporter.PrintRatio("paint in the middle, 8 GiB vs 64 KiB", "BM_PaintBigMiddle", "BM_PaintSmallMiddle", 1.2);
    reporter.PrintRatio("paint at the end, 8 GiB vs 64 KiB", "BM_PaintBigEnd", "BM_PaintSmallEnd", 1.2);
    reporter.PrintRatio("page down, 8 GiB vs 64 KiB", "BM_PageDownBig", "BM_PageDownSmall", 1.2);
    reporter.PrintRatio("find 16 bytes in 1 GiB in place vs memmem", "BM_FindInPlace", "BM_FindMemmem", 2.0);
    return bench::ExitCode();
}
