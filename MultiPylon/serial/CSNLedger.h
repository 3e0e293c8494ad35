// The serial numbers that the programs of one program folder have given to
// chips: "tmp/SNLedger.bin" in the program folder, shared by every program
// that runs from it and kept for good. A number counts by its bytes (the
// digest of its record's data, CSNRecord::Digest), whatever generator,
// settings, index, SNC file or address gave it, so that no way of
// configuring the numbers gives one of them to a second chip. A number of a
// chip that failed is given back and may go to another chip.
//
// File: a 16-byte head ("MPSNLDG" and a zero, u32 version 1, u32 record
// size 16), then records of 16 bytes, little-endian: u64 digest, u8 kind
// (1 given, 2 given back), three zero bytes, u32 CRC-32 of the 12 bytes
// before it. Records are only ever appended, each program under an
// exclusive flock of the file; a reader takes a shared one. The history
// read in order says which numbers are on chips now.
//
// What a host notes (NoteGiven, NoteBack) stays in memory until Commit
// writes it: the host commits before the numbers go to a programmer (with
// its break point), and the records of numbers given are on the disk
// (fdatasync) before Commit returns, so neither kill -9 nor a power cut
// lets a number on a chip out of the ledger. A note never committed was
// never on a chip. A record cut short at the end of the file is what a
// writer that failed left: its numbers never went out, and the next writer
// cuts it off. A ledger removed, or replaced by another file, is what every
// program of the folder goes by from its next look on.
//
// Not thread-safe: the generator host calls it under its own lock.
#pragma once

#include "CSNDigestSet.h"

#include <cstdint>
#include <string>
#include <vector>

class CSNLedger {
public:
    static constexpr const char* kFileName = "SNLedger.bin";

    explicit CSNLedger(std::string path) : m_path(std::move(path)) {}
    ~CSNLedger();
    CSNLedger(const CSNLedger&) = delete;
    CSNLedger& operator=(const CSNLedger&) = delete;

    // The digest a number counts by: the data of its record's groups, each
    // with its size, in order, the target addresses left out (a number
    // written elsewhere is the same number). A record that cannot be
    // walked counts by all its bytes. 0 for a record without data: it puts
    // no number on a chip.
    static uint64_t NumberDigest(const uint8_t* record, uint32_t length);

    const std::string& Path() const { return m_path; }
    // Read whole at the first look; a ledger not there yet is empty (the
    // first commit makes it, with its folder). 0, or the errno of the
    // failing step; EILSEQ: the file is not a ledger.
    int Open();
    // Takes in what other programs wrote since the last look. 0 or errno.
    int CatchUp();

    // Whether the number of that digest is on a chip, as the host knows it
    // now: the ledger as last read, with the host's own notes since.
    bool IsGiven(uint64_t digest) const;
    void NoteGiven(uint64_t digest);
    // A number this host gave, whose chip failed.
    void NoteBack(uint64_t digest);
    bool HasNotes() const { return !m_notes.empty(); }
    // Writes the notes after taking in what other programs wrote; a number
    // noted as given that another program gave since is not written but
    // listed in taken (its index must not reach a chip). 0, or the errno of
    // the failing step, with nothing written and the notes kept.
    int Commit(std::vector<uint64_t>& taken);

    // Records whose check sum failed (skipped when read).
    uint64_t DamagedRecords() const { return m_damaged; }
    // Numbers on chips, as last read and committed.
    size_t GivenCount() const { return m_given.Size(); }

private:
    enum Kind : uint8_t { kGiven = 1, kBack = 2 };
    struct Note {
        uint64_t digest;
        Kind kind;
    };
    static constexpr uint32_t kHead = 16;
    static constexpr uint32_t kRecord = 16;

    // Opens the file (made when create is set): 0, ENOENT when it is not
    // there, or errno.
    int OpenFile(bool create);
    // Reads the records from the last look to the end; with exclusive set
    // (the caller holds the exclusive lock) a cut record at the end is
    // removed.
    int ReadNew(bool exclusive);
    void Apply(uint64_t digest, Kind kind);
    // Whether the path no longer names the open file (removed, or another
    // file put there).
    bool Replaced() const;
    void Close();

    std::string m_path;
    int m_fd = -1;
    bool m_looked = false;   // opened, or found not there yet
    uint64_t m_offset = 0;   // bytes of the file taken in
    uint64_t m_damaged = 0;
    CSNDigestSet m_given;    // the file's history as read
    // The notes in order, and what they change of the file's state: the
    // numbers noted given that it does not hold, and those it holds that
    // were noted given back.
    std::vector<Note> m_notes;
    CSNDigestSet m_noteGiven;
    CSNDigestSet m_noteBack;
};
