// The ledger of what the PLC still owes, on its own: in every small world of
// requests, answers (or none), damaged answers, copies and silences the PLC
// may give, in every order they may come in, what the ledger claims to know
// holds in that world; and what is owed stays within bounds.
#include "automation/PlcFrame.h"
#include "automation/PlcOwedAnswers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Owes = PlcOwedAnswers::Owes;
using Reply = PlcOwedAnswers::Reply;

Reply Control(Reply::Kind kind, uint8_t byte)
{
    Reply r;
    r.kind = kind;
    r.bytes.assign(1, byte);
    return r;
}

// A data frame of `bytes` zero bytes, as a read of that many is answered;
// `cut` leaves the last byte out (its checksum still right), as a PLC that
// cuts its answer short sends it.
Reply DataFrame(uint32_t bytes, bool cut = false)
{
    Reply r;
    r.kind = Reply::Frame;
    r.bytes.push_back(PlcFrame::kSTX);
    for (uint32_t i = 0; i < bytes - (cut ? 1 : 0); ++i) PlcFrame::PutHex(r.bytes, 0);
    r.bytes.push_back(PlcFrame::kETX);
    PlcFrame::PutHex(r.bytes, PlcFrame::Checksum(r.bytes.data() + 1, r.bytes.size() - 1));
    return r;
}

// One thing the host sends.
struct Sent {
    Owes what;
    uint32_t bytes;
};

// What comes on the line in one world, in order: each reply with the thing
// it answers (its index), and whether it is a copy of the answer before it.
struct Came {
    int owner;
    bool copy;
    Reply reply;
};

constexpr uint64_t kWindowMs = 10;

// Every order in which the host's sends, the world's replies, silences (a
// copy's window passing) and the host's closing of what is owed can come,
// for one world; each state's claims checked against the world.
class World {
public:
    World(std::vector<Sent> sent, std::vector<Came> came) : m_sent(std::move(sent)), m_came(std::move(came)) {}

    // What is wrong with the ledger's claims in some order; empty when
    // nothing is.
    std::string Explore()
    {
        PlcOwedAnswers owed(kWindowMs);
        Visit(owed, 0, 0, 0, 0, false);
        return m_wrong;
    }
    long Orders() const { return m_orders; }

private:
    // i things sent, j replies come, the clock at t, what was sent before
    // `open` closed; `quiet`: the last step was a silence.
    void Visit(const PlcOwedAnswers& owed, size_t i, size_t j, uint64_t t, size_t open, bool quiet)
    {
        if (!m_wrong.empty()) return;
        Check(owed, i, j);
        if (!m_wrong.empty()) return;
        if (i == m_sent.size() && j == m_came.size()) {
            ++m_orders;
            return;
        }
        if (i < m_sent.size()) {
            PlcOwedAnswers next = owed;
            next.Owe(m_sent[i].what, m_sent[i].bytes);
            Visit(next, i + 1, j, t, open, false);
        }
        if (j < m_came.size() && size_t(m_came[j].owner) < i) {
            PlcOwedAnswers next = owed;
            if (!next.Take(m_came[j].reply, t)) {
                Fail("reply " + std::to_string(j) + " is explained by no way");
                return;
            }
            Visit(next, i, j + 1, t, open, false);
        }
        // A copy comes within its window: no silence passes before it. A
        // silence ends copies' windows, and changes nothing else.
        if (!quiet && owed.NextCopyEnd() != 0 && (j == m_came.size() || !m_came[j].copy)) {
            PlcOwedAnswers next = owed;
            next.NothingBy(t + kWindowMs + 1);
            Visit(next, i, j, t + kWindowMs + 1, open, true);
        }
        if (owed.Owed() > 0 && owed.NewestAnswered()) {
            PlcOwedAnswers next = owed;
            const int lost = next.Close();
            int really = 0;
            for (size_t k = open; k < i; ++k) {
                bool answered = false;
                for (const Came& c : m_came) answered = answered || (size_t(c.owner) == k && !c.copy);
                really += answered ? 0 : 1;
            }
            if (lost > really)
                Fail("closed with " + std::to_string(lost) + " lost, " + std::to_string(really) + " were");
            else
                Visit(next, i, j, t, i, quiet);
        }
    }

    void Check(const PlcOwedAnswers& owed, size_t i, size_t j)
    {
        if (owed.Owed() > 0 && owed.NewestAnswered()) {
            // Whatever was sent has answered or never will.
            for (size_t k = j; k < m_came.size(); ++k)
                if (!m_came[k].copy && size_t(m_came[k].owner) < i)
                    return Fail("the newest is taken as answered, but reply " + std::to_string(k) +
                                " is still to come");
            // The reply every way gives the newest is its own.
            const long its = owed.NewestReply();
            if (its >= 0 && (m_came[size_t(its)].copy || size_t(m_came[size_t(its)].owner) != i - 1))
                return Fail("reply " + std::to_string(its) + " is taken as the newest's answer, but is not");
        }
        // A check is taken as answered only once its own data frame has come.
        if (i > 0 && m_sent[i - 1].what == Owes::Check && owed.Owed() > 0 && owed.NewestAnswered()) {
            bool frame = false;
            for (size_t k = 0; k < j; ++k) {
                const std::vector<uint8_t>& b = m_came[k].reply.bytes;
                frame = frame || (size_t(m_came[k].owner) == i - 1 &&
                                  PlcFrame::WholeReadAnswerBytes(b.data(), b.size()) == int(m_sent[i - 1].bytes));
            }
            if (!frame) return Fail("the check is taken as answered, but its data frame has not come");
        }
        // A copy about to come is known to threaten what it can pass for.
        if (j < m_came.size() && m_came[j].copy) {
            const Reply& c = m_came[j].reply;
            const bool threat = c.kind == Reply::Ack
                                    ? owed.CopyThreat(Owes::Write) && owed.CopyThreat(Owes::Enquiry)
                                    : owed.CopyThreat(Owes::Read, uint32_t(PlcFrame::WholeReadAnswerBytes(
                                                                      c.bytes.data(), c.bytes.size())));
            if (!threat) return Fail("a copy may come, but the ledger does not know it");
        }
        // A read of the size taken as unmistakable: nothing owed answers so.
        const uint32_t bytes = owed.UnmistakableRead();
        if (bytes == 0) return Fail("no read size is left as unmistakable");
        for (size_t k = j; k < m_came.size(); ++k)
            if (!m_came[k].copy && size_t(m_came[k].owner) < i &&
                PlcFrame::WholeReadAnswerBytes(m_came[k].reply.bytes.data(), m_came[k].reply.bytes.size()) ==
                    int(bytes))
                return Fail("reply " + std::to_string(k) + " answers the size taken as unmistakable");
    }

    void Fail(const std::string& what)
    {
        if (m_wrong.empty()) m_wrong = what;
    }

    std::vector<Sent> m_sent;
    std::vector<Came> m_came;
    std::string m_wrong;
    long m_orders = 0;
};

// Reads and checks ask for a data frame.
bool AsksData(Owes what) { return what == Owes::Read || what == Owes::Check; }

// How one thing sent is answered.
enum class Fate { None, Asked, AskedTwice, Nak, Damaged };

// Every fate the thing may meet (an enquiry is never damaged).
std::vector<Fate> FatesOf(const Sent& s)
{
    if (s.what == Owes::Enquiry) return {Fate::None, Fate::Asked, Fate::AskedTwice, Fate::Nak};
    return {Fate::None, Fate::Asked, Fate::AskedTwice, Fate::Nak, Fate::Damaged};
}

void AddAnswer(std::vector<Came>& came, int owner, const Sent& s, Fate fate)
{
    const Reply ack = Control(Reply::Ack, PlcFrame::kACK);
    switch (fate) {
    case Fate::None:
        return;
    case Fate::Asked:
    case Fate::AskedTwice: {
        const Reply asked = AsksData(s.what) ? DataFrame(s.bytes) : ack;
        came.push_back({owner, false, asked});
        if (fate == Fate::AskedTwice) came.push_back({owner, true, asked});
        return;
    }
    case Fate::Nak:
        came.push_back({owner, false, Control(Reply::Nak, PlcFrame::kNAK)});
        return;
    case Fate::Damaged:
        came.push_back({owner, false, AsksData(s.what) ? DataFrame(s.bytes, true) : Control(Reply::Noise, '?')});
        return;
    }
}

} // namespace

// Every world of up to three things sent (reads of one or two registers,
// writes, enquiries, checks), each answered as asked, twice, NAK, damaged or
// not at all, in every order the replies, the host's sends and silences can
// come: when the ledger takes the newest thing as answered, nothing sent is
// still to answer, and a check has had its own data frame; the reply it
// gives the newest is the newest's own; a copy that may still come is known;
// and a read of the size it gives as unmistakable is answered so by nothing
// owed.
TEST(PlcOwedAnswers, EveryClaimHoldsInEveryOrderOfEverySmallWorld)
{
    // The check asks for a size no read here asks for, as the line's does.
    const Sent kinds[] = {{Owes::Read, 2}, {Owes::Read, 4}, {Owes::Write, 0}, {Owes::Enquiry, 0}, {Owes::Check, 6}};
    long worlds = 0, orders = 0;
    std::vector<Sent> sent;
    std::vector<Fate> fates;
    // Every world of this many things sent; false once one fails.
    auto eachWorld = [&](auto& self, size_t things) -> bool {
        if (sent.size() == things) {
            if (fates.size() < things) {
                for (Fate f : FatesOf(sent[fates.size()])) {
                    fates.push_back(f);
                    const bool ok = self(self, things);
                    fates.pop_back();
                    if (!ok) return false;
                }
                return true;
            }
            std::vector<Came> came;
            for (size_t k = 0; k < things; ++k) AddAnswer(came, int(k), sent[k], fates[k]);
            World world(sent, came);
            const std::string wrong = world.Explore();
            ++worlds;
            orders += world.Orders();
            if (wrong.empty()) return true;
            std::string story;
            for (size_t k = 0; k < things; ++k)
                story += " " + std::string(sent[k].what == Owes::Read    ? "read x" + std::to_string(sent[k].bytes / 2)
                                           : sent[k].what == Owes::Check ? "check x" + std::to_string(sent[k].bytes / 2)
                                           : sent[k].what == Owes::Write ? "write"
                                                                         : "enquiry") +
                         " fate " + std::to_string(int(fates[k])) + ";";
            ADD_FAILURE() << "sent:" << story << " " << wrong;
            return false;
        }
        for (const Sent& k : kinds) {
            sent.push_back(k);
            const bool ok = self(self, things);
            sent.pop_back();
            if (!ok) return false;
        }
        return true;
    };
    for (size_t things = 1; things <= 3; ++things)
        if (!eachWorld(eachWorld, things)) break;
    std::printf("PLC ledger: %ld worlds, %ld orders\n", worlds, orders);
}

// A PLC silent through request after request leaves something owed for
// each: at most 16 are kept, the oldest counted as lost, and a read among
// them, given up while its answer may still come, keeps its size from being
// taken as unmistakable until the line is back in step.
TEST(PlcOwedAnswers, AtMostSixteenAreOwedAndTheOnesGivenUpCountAsLost)
{
    PlcOwedAnswers owed(kWindowMs);
    owed.Owe(Owes::Read, 2);
    for (int i = 0; i < 19; ++i) owed.Owe(Owes::Enquiry);
    EXPECT_EQ(owed.Owed(), 16u);
    EXPECT_EQ(owed.UnmistakableRead(), 4u);
    // An ACK: any enquiry's.
    ASSERT_TRUE(owed.Take(Control(Reply::Ack, PlcFrame::kACK), 0));
    EXPECT_FALSE(owed.NewestAnswered());
    owed.Owe(Owes::Read, 4);
    EXPECT_EQ(owed.Owed(), 16u);
    ASSERT_TRUE(owed.Take(DataFrame(4), 0));
    ASSERT_TRUE(owed.NewestAnswered());
    // 21 sent, 2 answered.
    EXPECT_EQ(owed.Close(), 19);
    EXPECT_EQ(owed.UnmistakableRead(), 2u);
}
