// The host of one serial-number generator plug-in (common/abi/SNPlugApi.h):
// binds the plug-in from the sngen folder by name, keeps its context with the
// settings blob, the configured start and total, the program index (next new
// index), the end index (start + total) and the reuse queue of indexes whose
// chips failed. Each socket of a job takes one serial-number record: from
// the reuse queue first, else the next program index. The progress lives in
// an SNC file (break point) from which a later run resumes.
//
// Every index handed out is tracked until it comes back (passed, failed or
// given back unused), so that no index is handed out twice and none is lost
// while the program runs; an index still out when the program dies is never
// handed out again, because the break point is saved with the index already
// taken (SaveBreakPoint before the numbers go to the programmer).
//
// Every number the per-socket road gives passes the program folder's ledger
// of the numbers on chips (CSNLedger): one that a program of the folder put
// on a chip is never given again, whatever file, settings, index or
// generator led to it, and the numbers taken are in the ledger, with the
// break point, before they go to a programmer. The steps that set where
// numbering goes on ask it too (GoOnBeyondNumbersOnChips), so that they say
// from where.
//
// One SNC file has one issuer: the host holds the file it issues from
// (CSNCFileLock) from before it reads or writes it until it lets it go
// (another file, a cleared configuration, the host's end, the program's
// end however it comes), and, while it issues from another file than a
// project's legacy record's file, the record's file beside it; a reload of
// the project hands its holds over (KeepHolds). A file another
// program holds is refused, named, in the log and, outside server mode, in
// a message box. Only a file that is there, or that the host is about to
// write, gets a hold: a name the host would only read and that has no file
// gets none (a load says so as its read error), so it leaves no companion
// behind, which would stay for good (a companion is never removed once
// made).
//
// Threads: site workers and the GUI thread call the per-socket road, the
// scan fetch, the queue, the result reports and the SNC file operations
// under one recursive lock. Binding, window calls and the settings run
// between jobs; the remote strategy takes the lock and is refused while
// indexes are out.
#pragma once

#include "CSNCFileLock.h"
#include "CSNLedger.h"

#include "common/CLogMsg.h"
#include "common/abi/SNPlugApi.h"
#include "common/platform/CString.h"
#include "common/platform/DynLib.h"
#include "project/ISNHost.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class CChipSN;
class CDevMng;
class CSerial;

class CMultiChipSN : public CLogMsg {
public:
    // First query buffer, and the largest record a plug-in may ask for.
    static constexpr uint32_t kFirstQuerySize = 61440;
    static constexpr uint32_t kMaxRecordSize = 16u << 20;
    static constexpr int kMaxChipName = 95;
    static constexpr int kMaxText = 63;
    static constexpr uint32_t kMaxStartPlusTotal = 100000000;

    // The device manager finds the site whose chip UID a scan generator
    // needs; none: the UID hand-over fails.
    explicit CMultiChipSN(CDevMng* manager = nullptr);
    ~CMultiChipSN() override;
    CMultiChipSN(const CMultiChipSN&) = delete;
    CMultiChipSN& operator=(const CMultiChipSN&) = delete;

    // ---- State
    CString GetGeneratorName() const;
    void SetChipName(const CString& name);
    CString GetChipName() const;
    // Context back to its start (start 1, total 1, no blob, indexes from
    // start, empty queue, no SNC file); the blob must be freed already.
    void ResetSNConfig();
    // SNC mode off, generator unbound, blob freed, reset.
    void ClearSNConfig();
    int IsSNCFileMode() const { return m_sncMode; }
    uint32_t GetStart() const { return m_ctx.Start; }
    uint32_t GetTotal() const { return m_ctx.Total; }
    uint32_t GetProgramIndex() const;
    uint32_t GetEndIndex() const;
    CString GetSNCPath() const;
    std::vector<uint32_t> ReuseQueue() const;
    // Indexes handed out and not yet reported back.
    std::vector<uint32_t> Outstanding() const;
    // Whether the index is out. A job asks after its break point: an index
    // whose number another program of the folder gave out meanwhile is no
    // longer out, and its number must not reach a chip.
    bool IsOut(uint32_t index) const;
    // Start, total and program index as the configuration dialog sets them:
    // refused (false) while indexes are out, for start 0, total 0, a
    // program index below start, or start + total above 100,000,000. A
    // program index at or beyond the end is kept (jobs stop there).
    bool SetRange(uint32_t start, uint32_t total, uint32_t programIndex);
    SNPlugCtx& Context() { return m_ctx; }
    // What the configuration dialog's values set: kept before a change that
    // may be refused, and put back when it is, so that a refused step
    // changes nothing.
    struct Numbering {
        uint32_t start = 1, total = 1, programIndex = 1, endIndex = 2;
        CString chipName;
        std::deque<uint32_t> reuse;
    };
    Numbering GetNumbering() const;
    void SetNumbering(const Numbering& numbering);
    // The lock of the per-socket road (recursive); the job flow holds it
    // around its own calls into the plug-in.
    std::recursive_mutex& Lock() { return m_lock; }

    // ---- Binding
    // 1 bound, 0 refused (logged). The name must be a bare file name.
    int LoadSNGenerator(const CString& name);
    // Always 1; the name becomes "Disable".
    int UnloadSNGenerator();
    bool IsBound() const { return m_module != nullptr; }
    // Whether the bound generator was created and took its settings since
    // it was bound (windowless or in a window): before that it has nothing
    // to give numbers from.
    bool IsPrepared() const { return m_prepared.load(); }

    // ---- Settings and window
    int GrowSettingsBlob(uint32_t capacity);
    // The blob replaced by a copy of these bytes; 1, or 0 without memory.
    int SetSettingsBlob(const uint8_t* data, uint32_t length);
    int SaveSNGerCtrlsValue();
    int PreLoad();
    // Window-less preparation: create (Parent null), init, store settings.
    // 0, or -1 with the failing step logged ("Create SN generator window
    // failed", ...) behind the prefix.
    int PrepareWindowless(const char* prefix);
    // The generator's settings window inside parent (a QWidget*): create,
    // init and show, stopping at the first that fails. 1 shown, 0 not
    // created (or no generator), -1 controls not filled, -2 not shown.
    int AttachWindow(void* parent);

    // ---- Serial numbers
    // The stream is emptied and receives the record; its length or a
    // negative code (-1 for a refused index or no generator).
    int QuerySN(uint32_t index, CSerial& stream);
    // 0 with index and record, -44 no record for the socket (the index is
    // kept for a later try), -45 end index reached.
    int GetSNForSocket(uint32_t& index, const CString& label, uint32_t socket, CSerial& stream);
    int SetUIDForSocket(const CString& siteSN, uint32_t socket);
    // 0 outside scan mode; -47 failed, -48 cancelled, or the plug-in's answer.
    int FetchScannedSN(const CString& text, uint32_t socket);
    bool IsScanNeedUID() const;
    // A failed chip's index: 1 queued, 0 discarded (scan mode or the
    // plug-in says so). The index is no longer out either way.
    int PutToReuseQueue(uint32_t index);
    // The result of an index to the plug-in (1 programmed, 0 failed). A
    // programmed index is no longer out; a failed one came back through
    // PutToReuseQueue before.
    void TellSNResult(uint32_t index, int result);
    // An index that left the host but whose chip's result is unknown: never
    // handed out again, no longer out.
    void Forget(uint32_t index);
    void FilterReuseQueue(uint32_t programIndex);
    // Where numbering goes on, asked by every step that sets it (a
    // project's load, the settings dialog's Save, Load, Exit and choice of
    // generator, the remote strategy): the reuse queue keeps only indexes
    // whose numbers are on no chip, and a program index whose number is on
    // a chip goes on beyond the numbers on chips (the log says so and,
    // outside server mode, a box). The index numbering goes on from. A host
    // without a generator that answers, or in scan mode, is left as it is.
    uint32_t GoOnBeyondNumbersOnChips();

    // ---- SNC modes (0 or -1): the file's generator made ready, numbering
    // going on beyond the numbers on chips, whatever the file's break point
    // or the strategy's re-init says.
    int LoadSNCModeFile(const CString& path);
    int LoadSNCfgFileForRemoteCtrl(const CString& json);

    // ---- SNC and SER files (1 done, 0 failed; logged)
    // A named file is held first (refused: 0, nothing changed); "Project"
    // or an empty path lets the host's file go. While the host issues the
    // numbers of a project's legacy record (below), the record's file keeps
    // their progress whatever file the settings are saved into: "Project",
    // an empty path or the record's own file keep issuing from it, another
    // file issues with the record's file following each break point. A
    // save whose generator or generator settings give other numbers keeps
    // the record's file held beside, following the program index upwards
    // only, so that no later load of the record goes back behind an index
    // given out under any settings; settings that give the record's numbers
    // again are refused while the record's file is beyond the program
    // index. A named file that holds the progress of a record which the
    // host does not issue from is refused. A save that is taken goes on
    // beyond the numbers on chips before it writes its break point.
    int SaveSNCFile(const CString& path);
    // The break point into the file the host issues from and, while it
    // issues from another file, into the record's file (see SaveSNCFile):
    // 0 when either cannot be written.
    int SaveBreakPoint();
    // The ledger of the numbers on chips that the host's road asks (its
    // path: tmp/SNLedger.bin of the program folder); null when it cannot be
    // had (logged), and then no number is given.
    CSNLedger* Ledger();
    // Writes the file without holding it: the caller's host holds it
    // (HoldSNCFile), as the project loader's legacy conversion runs on a
    // temporary host.
    int CreateSNCFile(const CString& path, const CChipSN& legacy, const CString& chipName);
    // The file at path against the one CreateSNCFile would write there for
    // the record: the same mode section under a good checksum, and a whole
    // break point inside its range, make it the record's own. Reads only,
    // logs nothing.
    static LegacySNCFile MatchLegacySNCFile(const CString& path, const CChipSN& legacy, const CString& chipName);
    // The name (without folder) of the file a legacy record converts to:
    // "<digest>_SNAuto.snc", the digest (16 hexadecimal digits of SHA-256)
    // taken over the mode section the record converts to. Projects holding
    // one record (wherever they lie, whatever their name) give out the same
    // numbers, so they share one progress; another record has its own.
    // Empty for a record that converts to none.
    static CString LegacySNCFileName(const CChipSN& legacy, const CString& chipName);
    // The host holds the SNC file at path, letting go of the file it held
    // (the project loader, before it reads or writes the file of a legacy
    // record). 1 held, 0 refused (logged, shown outside server mode).
    int HoldSNCFile(const CString& path);
    // The file of a legacy record under its former name (former: the
    // project's title only) moved to path when it holds this record's
    // progress, both held meanwhile; the host holds path already.
    FormerSNCFile TakeOverFormerSNCFile(const CString& former, const CString& path, const CChipSN& legacy,
                                        const CString& chipName);
    // Held first, then read (a file another program holds is refused).
    int LoadSNCFile(const CString& path);
    // LoadSNCFile of the file a project's legacy record was converted to;
    // the file stays the record's progress file until the configuration is
    // cleared or another file is loaded: every break point goes to it, with
    // the mode section the record converts to, whatever file the settings
    // are saved into, so that the next load of the record goes on from the
    // last number taken (as it is while the host's generator and settings
    // are the ones the record converts to, upwards only under others; see
    // SaveSNCFile). The log says the index the record goes on from. A
    // record's file loaded by its name (LoadSNCFile of "<digest>_SNAuto.snc"
    // whose mode section gives that digest) is taken the same way.
    int LoadLegacySNCFile(const CString& path);
    // The record's file the host keeps the progress of a legacy record in
    // while it follows the host's break points; empty when none.
    CString GetRecordSNCPath() const;
    int SaveSERFile(const CString& path);
    // A reload of the project: the holds of the files the host has now are
    // kept aside before the project is reset, and a load that claims one of
    // them takes it over instead of taking the file anew, so that no other
    // program gets it in between. ReleaseKeptHolds lets go of those the
    // load did not take.
    void KeepHolds();
    void ReleaseKeptHolds();
    // Whether LoadSNCFile asks before it restores a queue (off in server
    // mode and for hosts that run without an operator).
    void SetAskOnReuse(bool ask) { m_askOnReuse = ask; }

private:
    struct Entry {
        SNGetCapabilityFn getCapability = nullptr;
        SNCreateWindowFn createWindow = nullptr;
        SNDestroyWindowFn destroyWindow = nullptr;
        SNShowWindowFn showWindow = nullptr;
        SNInitCtrlsValueFn initCtrlsValue = nullptr;
        SNGetCtrlsValueFn getCtrlsValue = nullptr;
        SNQueryFn query = nullptr;
        SNGetObjDataFn getObjData = nullptr;
        SNFetchScannedFn fetchScanned = nullptr;
        SNSetUIDFn setUID = nullptr;
        SNTellResultFn tellResult = nullptr;
        SNPreLoadFn preLoad = nullptr;
        SNCheckNeedTobeReuseFn checkNeedReuse = nullptr;
    };

    void FreeBlob();
    // Whether the ledger guards the numbers: every generator but scan mode.
    bool IsGuarded() const;
    // Ledger() as the road asks it: the program folder looked at once per
    // configuration.
    CSNLedger* RoadLedger();
    // Whether the number of the index is on a chip; an index without a
    // number is not.
    bool GivesNumberOnChip(CSNLedger& ledger, uint32_t index);
    // The first index after from (whose number is on a chip) whose number
    // is not, or the end index.
    uint32_t FirstFreeIndex(CSNLedger& ledger, uint32_t from);
    // The log (and, with box, outside server mode, a box) says that the
    // numbers of indexes from to to - 1 are on chips and where numbering
    // goes on: at to, or nowhere when to is the end index.
    void SayWhereNumberingGoesOn(uint32_t from, uint32_t to, uint32_t end, bool box);
    // The ledger's notes written before a break point: false when they
    // cannot be. A number that another program gave out meanwhile is not
    // written, and its index is out no longer (IsOut), whichever job holds
    // it.
    bool CommitLedger();
    void CopyText(char* dst, size_t size, const CString& text);
    // The whole SNC file from the mode section kept and the break point now;
    // with unchangedOk nothing is written when the file already holds it.
    bool WriteSNCFile(const CString& path, bool unchangedOk = false);
    // The same for the file of a mode section and a break point section,
    // remembering what it wrote.
    bool WriteSNCFile(const CString& path, const std::vector<uint8_t>& mode, const std::vector<uint8_t>& bp,
                      std::vector<uint8_t>& written, bool unchangedOk);
    // The break point for the file of a mode section: the program index
    // held to that file's range end, with the queued indexes below it.
    std::vector<uint8_t> BreakPointSection(const std::vector<uint8_t>& mode) const;
    // The same as index and queue.
    void BreakPointOf(const std::vector<uint8_t>& mode, uint32_t& index, std::vector<uint32_t>& queue) const;
    // The host's configuration becomes the legacy record's of the file it
    // just loaded from path (its generator, settings and mode section).
    void TakeAsRecordFile(const CString& path);
    // Whether the generator and its settings blob are still the ones of the
    // legacy record the host was loaded from.
    bool GivesRecordNumbers() const;
    // Whether the host keeps a legacy record's progress in its file now.
    bool FollowsRecordFile() const;
    // Issuing from another file while following the record's file: the
    // host issues from the record's file alone again.
    void IssueFromRecordFile();
    // The record's file the host let go taken back for its settings give
    // the record's numbers again: held and whole, its break point the one
    // the host knows from now on. An empty hold when not (logged, and
    // shown outside server mode).
    CSNCFileLock RetakeRecordFile();
    // Settings that give the record's numbers again after others: refused
    // (false, logged, and shown outside server mode) while the record's
    // file is beyond the program index.
    bool MayGiveRecordNumbersAgain();
    // The host gives the record's numbers again: the reuse queue keeps only
    // indexes whose record numbers are on no chip, and the record's file
    // follows the break points as they are.
    void GiveRecordNumbersAgain();
    // The break point the record's file gets now: the host's while it gives
    // the record's numbers, else its own raised to the program index (held
    // to its range end) with those of its queued indexes that the host has
    // not given out since.
    std::vector<uint8_t> RecordBreakPointSection();
    // The whole record's file from its mode section and RecordBreakPointSection.
    bool WriteRecordFile(bool unchangedOk);
    // Whether path names a file that holds the progress of a legacy record
    // (named by the digest of its own mode section).
    static bool IsRecordFile(const CString& path);
    // Refused (logged, and shown outside server mode).
    void Refuse(const char* text, const CString& path);
    // mayAsk: the operator may be asked whether to restore the queue.
    int LoadSNCFile(const CString& path, bool mayAsk);
    // Whether an SNC path names a file (not empty, not "Project").
    static bool NamesFile(const CString& path);
    // A hold of the SNC file at path for a load or a save: the host's own
    // hold moved out when it has that file already (own set), else taken
    // anew. An empty hold when another program has the file or the lock
    // cannot be had, said in the log and, outside server mode, in a box.
    // With noFile (a read) a path where no file lies gets no companion: an
    // empty hold, nothing said, and *noFile the error that tells why there
    // is none (0 when there is one).
    CSNCFileLock ClaimFile(const CString& path, bool& own, int* noFile = nullptr);

    CDevMng* m_mng;
    mutable std::recursive_mutex m_lock;
    Entry m_fn;
    HMODULE m_module = nullptr;
    std::atomic<bool> m_prepared{false};
    CString m_generator = "Disable";
    SNPlugCtx m_ctx{};
    CString m_sncPath;
    // The hold of the file the host issues from: held whenever m_sncPath
    // names a file (and by HoldSNCFile before a load).
    CSNCFileLock m_fileLock;
    // The progress file of the project's legacy record (LoadLegacySNCFile);
    // empty when the configuration is none of a legacy record's. It follows
    // the host's break points while the host issues from it (m_sncPath) or
    // holds it beside another file (m_legacyLock); a save that finds it let
    // go takes it back when the settings give the record's numbers.
    CString m_legacyFile;
    // Its mode section (CRC-A and section), the generator the record
    // converts to and the settings blob as the file holds it and, once the
    // generator gave those settings back, in the generator's own form.
    std::vector<uint8_t> m_legacyMode;
    CString m_legacyGenerator;
    std::vector<uint8_t> m_legacyBlob;
    std::vector<uint8_t> m_legacyOwnBlob;
    bool m_legacyOwnKnown = false;
    // The hold of the record's file while the host issues from another
    // file, and the record's file as last written then.
    CSNCFileLock m_legacyLock;
    std::vector<uint8_t> m_legacyWritten;
    // Whether the settings saved last give the record's numbers: its file
    // then follows the host's break points as they are, else upwards only.
    bool m_legacySame = false;
    // The break point the record's file holds (read or last written): no
    // index below it that is not in its queue may give a record number
    // again.
    uint32_t m_legacyIndex = 0;
    std::vector<uint32_t> m_legacyQueue;
    // Holds kept aside for a reload of the project (KeepHolds).
    std::vector<CSNCFileLock> m_keptHolds;
    uint32_t m_breakPointOffset = 0;
    std::vector<uint8_t> m_modeSection;   // CRC-A and the mode section, as last written or read
    // The whole SNC file as this host last wrote it (empty: not known), so
    // that a break point which changes nothing costs no write.
    std::vector<uint8_t> m_written;
    uint32_t m_programIndex = 1;
    uint32_t m_endIndex = 2;
    std::deque<uint32_t> m_reuse;
    // Indexes out, each with the digest of the number it gave (0: a number
    // the ledger does not keep).
    std::multimap<uint32_t, uint64_t> m_out;
    // The ledger of the numbers on chips of the program folder, opened at
    // its first use (again when the program folder changed).
    std::unique_ptr<CSNLedger> m_ledger;
    bool m_ledgerChecked = false;   // its path checked since the last reset
    int m_sncMode = 0;
    bool m_askOnReuse = true;
};
