#include "PlcOwedAnswers.h"

#include "PlcFrame.h"

#include <algorithm>

namespace {

// Things owed at most: a PLC that stays silent through request after
// request leaves an enquiry owed for each; the oldest is taken as lost
// (counted so), and a read among them keeps its size from being taken as
// unmistakable until something after it has answered.
constexpr size_t kMostOwed = 16;

// Reads and checks are answered by a data frame of the size they ask for.
bool AsksData(PlcOwedAnswers::Owes what)
{
    return what == PlcOwedAnswers::Owes::Read || what == PlcOwedAnswers::Owes::Check;
}

} // namespace

bool PlcOwedAnswers::Way::operator==(const Way& o) const
{
    return last == o.last && lost == o.lost && newestTook == o.newestTook && copyMayCome == o.copyMayCome &&
           (!copyMayCome || (copyUntil == o.copyUntil && copy.bytes == o.copy.bytes));
}

void PlcOwedAnswers::Clear()
{
    m_owed.clear();
    m_ways.assign(1, Way());
    m_droppedReads = 0;
}

void PlcOwedAnswers::Owe(Owes what, uint32_t bytes)
{
    if (m_owed.size() >= kMostOwed) {
        if (AsksData(m_owed.front().what))
            m_droppedReads |= uint64_t(1) << (m_owed.front().bytes / PlcFrame::kRegisterBytes);
        m_owed.erase(m_owed.begin());
        std::vector<Way> ways;
        for (Way w : m_ways) {
            if (w.last >= 0)
                --w.last;
            else
                ++w.lost;
            Add(ways, w);
        }
        m_ways.swap(ways);
    }
    m_owed.push_back({what, bytes});
    std::vector<Way> ways;
    for (Way w : m_ways) {
        w.newestTook = -1;
        Add(ways, w);
    }
    m_ways.swap(ways);
}

PlcOwedAnswers::Fit PlcOwedAnswers::FitOf(const Item& item, const Reply& reply)
{
    switch (item.what) {
    case Owes::Read:
    case Owes::Check:
        if (reply.kind == Reply::Nak || reply.kind == Reply::Noise) return Fit::Other;
        if (reply.kind != Reply::Frame) return Fit::None;
        {
            const int whole = PlcFrame::WholeReadAnswerBytes(reply.bytes.data(), reply.bytes.size());
            if (whole == int(item.bytes)) return Fit::Asked;
            // Another read's answer, not a damaged one of this read.
            if (whole > 0 && whole % int(PlcFrame::kRegisterBytes) == 0) return Fit::None;
            return Fit::Other;
        }
    case Owes::Write:
        if (reply.kind == Reply::Ack) return Fit::Asked;
        return reply.kind == Reply::Frame ? Fit::None : Fit::Other;
    case Owes::Enquiry:
        if (reply.kind == Reply::Ack) return Fit::Asked;
        return reply.kind == Reply::Nak ? Fit::Other : Fit::None;
    }
    return Fit::None;
}

void PlcOwedAnswers::Add(std::vector<Way>& ways, const Way& way)
{
    if (std::find(ways.begin(), ways.end(), way) == ways.end()) ways.push_back(way);
}

bool PlcOwedAnswers::Take(const Reply& reply, uint64_t at)
{
    const long number = m_replies++;
    const int newest = int(m_owed.size()) - 1;
    std::vector<Way> ways;
    for (const Way& w : m_ways) {
        // A copy of the answer that came last.
        if (w.copyMayCome && reply.bytes == w.copy.bytes) {
            Way c = w;
            c.copyMayCome = false;
            Add(ways, c);
        }
        // The answer of anything owed after it, all between never answering.
        for (int j = w.last + 1; j <= newest; ++j) {
            const Fit fit = FitOf(m_owed[size_t(j)], reply);
            if (fit == Fit::None) continue;
            Way a = w;
            a.lost += j - (w.last + 1);
            a.last = j;
            if (j == newest) a.newestTook = number;
            a.copyMayCome = fit == Fit::Asked;
            a.copyUntil = at + m_copyWindowMs;
            a.copy = fit == Fit::Asked ? reply : Reply();
            Add(ways, a);
            // Only its own data frame answers a check for certain: anything
            // else may be an earlier answer damaged on the line, which
            // answers nothing the ledger knows.
            if (m_owed[size_t(j)].what == Owes::Check && fit != Fit::Asked) Add(ways, w);
        }
    }
    if (ways.empty()) return false;
    m_ways.swap(ways);
    Trim();
    return true;
}

void PlcOwedAnswers::NothingBy(uint64_t now)
{
    std::vector<Way> ways;
    for (Way w : m_ways) {
        if (w.copyMayCome && w.copyUntil <= now) {
            w.copyMayCome = false;
            w.copy = Reply();
        }
        Add(ways, w);
    }
    m_ways.swap(ways);
}

void PlcOwedAnswers::Trim()
{
    int passed = int(m_owed.size()) - 1;
    for (const Way& w : m_ways) passed = std::min(passed, w.last + 1);
    if (passed <= 0) return;
    // Something after every read given up has answered in every way.
    m_droppedReads = 0;
    m_owed.erase(m_owed.begin(), m_owed.begin() + passed);
    std::vector<Way> ways;
    for (Way w : m_ways) {
        w.last -= passed;
        Add(ways, w);
    }
    m_ways.swap(ways);
}

bool PlcOwedAnswers::NewestAnswered() const
{
    const int newest = int(m_owed.size()) - 1;
    for (const Way& w : m_ways)
        if (w.last != newest) return false;
    return true;
}

long PlcOwedAnswers::NewestReply() const
{
    if (m_owed.empty()) return -1;
    const long took = m_ways.front().newestTook;
    for (const Way& w : m_ways)
        if (w.newestTook != took) return -1;
    return took;
}

long PlcOwedAnswers::NewestReplyLatest() const
{
    long took = -1;
    for (const Way& w : m_ways) took = std::max(took, w.newestTook);
    return took;
}

int PlcOwedAnswers::Close()
{
    int lost = -1;
    std::vector<Way> ways;
    for (Way w : m_ways) {
        lost = lost < 0 ? w.lost : std::min(lost, w.lost);
        w.last = -1;
        w.lost = 0;
        w.newestTook = -1;
        Add(ways, w);
    }
    m_ways.swap(ways);
    m_owed.clear();
    m_droppedReads = 0;
    return std::max(lost, 0);
}

uint64_t PlcOwedAnswers::CopyThreat(Owes what, uint32_t bytes) const
{
    uint64_t until = 0;
    for (const Way& w : m_ways)
        if (w.copyMayCome && FitOf({what, bytes}, w.copy) != Fit::None) until = std::max(until, w.copyUntil);
    return until;
}

uint64_t PlcOwedAnswers::NextCopyEnd() const
{
    uint64_t until = 0;
    for (const Way& w : m_ways)
        if (w.copyMayCome && (!until || w.copyUntil < until)) until = w.copyUntil;
    return until;
}

uint32_t PlcOwedAnswers::UnmistakableRead() const
{
    for (uint32_t bytes = PlcFrame::kRegisterBytes; bytes <= PlcFrame::kMaxFrameBytes;
         bytes += PlcFrame::kRegisterBytes) {
        bool asked = m_droppedReads & uint64_t(1) << (bytes / PlcFrame::kRegisterBytes);
        for (const Item& item : m_owed) asked = asked || (AsksData(item.what) && item.bytes == bytes);
        if (!asked) return bytes;
    }
    return 0;
}
