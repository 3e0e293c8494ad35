// What the PLC still owes on its programming port, and every way in which
// what has come so far can have answered it.
//
// The PLC answers strictly in order. Every frame or enquiry sent owes one
// answer: the answer asked for (a read's data frame, a write's or an
// enquiry's ACK), a NAK, a damaged answer, or nothing at all. Any answer may
// come late, but never after the answer to something sent after it. The
// answer asked for may come twice: the copy follows within the copy window
// (given by the owner), before the answer to anything sent after it.
// Nothing else comes.
//
// Answers carry no mark of what they answer: an ACK may be a write's, an
// enquiry's or a copy of either, and two reads of one size answer alike. So
// every reply that comes is matched, in order, to the oldest thing owed in
// every way that fits, and every way is kept: what is owed is known once
// every way agrees. A reply no way explains changes nothing. Nothing is
// taken as lost for being late: only an answer that comes after it in every
// way shows that something owed will never answer (and being the oldest of
// more than are kept owed; see Owe).
//
// A read asks for whole registers. A data frame that passes its checks and
// carries whole registers answers a read of its own size and nothing else
// (damage leaves a frame that fails its checks or ends within a register),
// so a read of a size nothing owed asks for is answered unmistakably: once
// its frame has come, the line is back in step. Such a read is owed as a
// check, and nothing else that comes in its place is taken for certain to
// be its answer: a NAK or a damaged frame may be an earlier answer damaged
// on the line (one way takes it for none), so it never brings the line back
// in step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class PlcOwedAnswers {
public:
    // What was sent: a read (of a number of data bytes), a write, an
    // enquiry, or a check: a read of a size nothing owed asks for, sent to
    // bring the line back in step.
    enum class Owes { Read, Write, Enquiry, Check };
    // One reply as it came: ACK, NAK, a frame (STX and what followed it, up
    // to its checksum or the next reply), or bytes that are none of these.
    struct Reply {
        enum Kind { Ack, Nak, Frame, Noise } kind = Noise;
        std::vector<uint8_t> bytes;
    };

    explicit PlcOwedAnswers(uint64_t copyWindowMs) : m_copyWindowMs(copyWindowMs) {}

    // Nothing owed and no copy to come.
    void Clear();
    // One more thing sent: it owes an answer. A read names the data bytes
    // it asks for. Beyond 16 owed, the oldest is given up as lost.
    void Owe(Owes what, uint32_t bytes = 0);
    // A reply, read at `at` (ms); false when no way explains it, and then
    // nothing changes. Replies are numbered in the order given, from 0.
    bool Take(const Reply& reply, uint64_t at);
    // The number the next reply takes.
    long Replies() const { return m_replies; }
    // Nothing had come by `now`: a copy due by then never comes.
    void NothingBy(uint64_t now);

    // Things sent that some way still counts as owed (the newest is counted
    // until it has answered in every way).
    size_t Owed() const { return m_owed.size(); }
    // The newest thing sent has answered in every way: what was sent before
    // it has answered too, or never will. True when nothing is owed.
    bool NewestAnswered() const;
    // The number of the reply the newest thing took, when every way agrees;
    // -1 otherwise.
    long NewestReply() const;
    // The latest reply the newest thing took in any way; -1 when none.
    long NewestReplyLatest() const;
    // Once the newest thing has answered in every way: nothing is owed any
    // more (only a copy may still come). Returns how many things, at the
    // fewest, never answered.
    int Close();

    // Up to when a copy may still come that the answer to `what` (a read of
    // `bytes`) could be taken for; 0 when none may.
    uint64_t CopyThreat(Owes what, uint32_t bytes = 0) const;
    // The nearest end of a copy's window; 0 when no copy may come.
    uint64_t NextCopyEnd() const;
    // The fewest bytes (whole registers) a read may ask for whose answer
    // nothing else owed can give: no read or check owed, nor one given up as
    // lost while it may still answer, asks for as many. 0 when every size is.
    uint32_t UnmistakableRead() const;

private:
    struct Item {
        Owes what;
        uint32_t bytes;
    };
    enum class Fit { None, Asked, Other };
    // One way the PLC may have answered so far.
    struct Way {
        int last = -1;          // the newest thing owed that has answered (-1: none)
        int lost = 0;           // things passed over: they never answered
        long newestTook = -1;   // the reply the newest thing owed took
        bool copyMayCome = false;
        uint64_t copyUntil = 0;
        Reply copy;             // the answer asked for that came last
        bool operator==(const Way& o) const;
    };

    static Fit FitOf(const Item& item, const Reply& reply);
    static void Add(std::vector<Way>& ways, const Way& way);
    // Things every way has passed forget what they owed (the newest stays).
    void Trim();

    const uint64_t m_copyWindowMs;
    std::vector<Item> m_owed;
    // Reads given up as lost to keep what is owed within bounds, while
    // their answers may still come: bit n for a read of n registers.
    uint64_t m_droppedReads = 0;
    std::vector<Way> m_ways{Way()};
    long m_replies = 0;
};
