/*
 * Hands out serial numbers, made by a generator module loaded at run time, to the sockets being
 * programmed. LoadSNGenerator binds the module and PrepareWindowless or AttachWindow sets it up,
 * after which GetSNForSocket takes an index from the reuse queue or the range and asks the
 * generator for its record. The index then counts as out until PutToReuseQueue, TellSNResult,
 * Forget or CommitLedger takes it off. A ledger of numbers already on chips steers the numbering
 * past them. The mutex is recursive because methods that hold it call others that lock it again.
 */
#include "CMultiChipSN.h"

#include "common/CQJException.h"
#include "common/CSerial.h"
#include "common/JsonText.h"
#include "common/RemoteOutput.h"
#include "common/ShownText.h"
#include "common/platform/AppDir.h"
#include "common/platform/MsgBoxHook.h"
#include "devlink/CDevMng.h"
#include "devlink/ChipUID.h"
#include "devlink/SITEINFO.h"

#include <json/json.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {
// A generator name becomes a file name in the sngen folder: nothing that
// leaves that folder.
bool IsBareName(const CString& name)
{
    const std::string s = name.str();
    if (s.empty() || s == "." || s == "..") return false;
    // A NUL inside the name is refused too: LoadLibrary gets a C string and would stop reading
    // there.
    return s.find('/') == std::string::npos && s.find('\\') == std::string::npos && s.find('\0') == std::string::npos;
}
} // namespace

CMultiChipSN::CMultiChipSN(CDevMng* manager) : m_mng(manager) { ResetSNConfig(); }

CMultiChipSN::~CMultiChipSN()
{
    m_sncMode = 0;
    // The order matters: the generator's destroyWindow still gets m_ctx with its settings block,
    // so the block is freed after it, and ResetSNConfig, which merely nulls the pointer, comes
    // last.
    UnloadSNGenerator();
    FreeBlob();
    ResetSNConfig();
}

// ---------------------------------------------------------------- state

CString CMultiChipSN::GetGeneratorName() const
{
    std::lock_guard<std::recursive_mutex> l(m_lock);
    return m_generator;
}

// Text that is too long is cut without an error: a 16-byte field takes 15 characters. Zeroing the
// whole field first supplies the terminator and removes the rest of a longer earlier text. The
// size must be at least 1, or size - 1 would wrap.
void CMultiChipSN::CopyText(char* dst, size_t size, const CString& text)
{
    std::memset(dst, 0, size);
    const size_t n = std::min(size_t(text.GetLength()), size - 1);
    if (n) std::memcpy(dst, text.GetString(), n);
}

void CMultiChipSN::SetChipName(const CString& name)
{
    std::lock_guard<std::recursive_mutex> l(m_lock);
    CopyText(m_ctx.ChipName, sizeof m_ctx.ChipName, name);
}

CString CMultiChipSN::GetChipName() const
{
    std::lock_guard<std::recursive_mutex> l(m_lock);
    // strnlen keeps the read inside the array even if no terminator is there.
    return CString(std::string(m_ctx.ChipName, strnlen(m_ctx.ChipName, sizeof m_ctx.ChipName)));
}

void CMultiChipSN::ResetSNConfig()
{
    std::lock_guard<std::recursive_mutex> l(m_lock);
    m_ctx.Parent = nullptr;
    std::memset(m_ctx.ChipName, 0, sizeof m_ctx.ChipName);
    m_ctx.Reserved1 = 0;
    m_ctx.Reserved2 = 0;
    m_ctx.Start = 1;
    m_ctx.Total = 1;
    // The pointer is dropped, not freed: FreeBlob has to run before, or the block leaks.
    m_ctx.Blob = nullptr;
    m_ctx.Capacity = 0;
    m_ctx.Length = 0;
    m_ctx.DialogObject = nullptr;
    m_sncPath.Empty();
    // The configuration lets its file go: another program may issue from it.
    m_fileLock.Release();
    m_legacyLock.Release();
    m_legacyFile.Empty();
    m_legacyMode.clear();
    m_legacyGenerator.Empty();
    m_legacyBlob.clear();
    m_legacyOwnBlob.clear();
    m_legacyOwnKnown = false;
    m_legacyWritten.clear();
    m_legacySame = false;
    m_legacyIndex = 0;
    m_legacyQueue.clear();
    m_breakPointOffset = 0;
    m_modeSection.clear();
    m_written.clear();
    m_programIndex = m_ctx.Start;
    // The end is exclusive: Start 1 and Total 1 give 2, so index 1 is the whole range.
    m_endIndex = m_ctx.Start + m_ctx.Total;
    m_reuse.clear();
    m_ledgerChecked = false;
    // Indexes of the old configuration that come back later mean nothing
    // in the new one: they are not queued (PutToReuseQueue takes only
    // indexes that are out).
    m_out.clear();
}

void CMultiChipSN::FreeBlob()
{
    std::free(m_ctx.Blob);
    m_ctx.Blob = nullptr;
    m_ctx.Capacity = 0;
    m_ctx.Length = 0;
}

void CMultiChipSN::ClearSNConfig()
{
    std::lock_guard<std::recursive_mutex> l(m_lock);
    m_sncMode = 0;
    UnloadSNGenerator();
    FreeBlob();
    ResetSNConfig();
}

uint32_t CMultiChipSN::GetProgramIndex() const
{
    std::lock_guard<std::recursive_mutex> l(m_lock);
    return m_programIndex;
}

uint32_t CMultiChipSN::GetEndIndex() const
{
    std::lock_guard<std::recursive_mutex> l(m_lock);
    return m_endIndex;
}

CString CMultiChipSN::GetSNCPath() const
{
    std::lock_guard<std::recursive_mutex> l(m_lock);
    return m_sncPath;
}

std::vector<uint32_t> CMultiChipSN::ReuseQueue() const
{
    std::lock_guard<std::recursive_mutex> l(m_lock);
    return {m_reuse.begin(), m_reuse.end()};
}

bool CMultiChipSN::IsOut(uint32_t index) const
{
    std::lock_guard<std::recursive_mutex> l(m_lock);
    return m_out.count(index) != 0;
}

std::vector<uint32_t> CMultiChipSN::Outstanding() const
{
    std::lock_guard<std::recursive_mutex> l(m_lock);
    std::vector<uint32_t> out;
    out.reserve(m_out.size());
    for (const auto& [index, digest] : m_out) out.push_back(index);
    return out;
}

// Refused while numbers are out, since an index coming back later would belong to the former
// range. A refusal leaves the old range as it was.
bool CMultiChipSN::SetRange(uint32_t start, uint32_t total, uint32_t programIndex)
{
    std::lock_guard<std::recursive_mutex> l(m_lock);
    // Summed in 64 bits because in 32 bits a start of 4294967295 and a total of 2 would wrap to 1
    // and pass the limit.
    const uint64_t end = uint64_t(start) + total;
    // A program index at or beyond the end is kept: jobs then stop at the end.
    if (!m_out.empty() || start == 0 || total == 0 || end > kMaxStartPlusTotal || programIndex < start) return false;
    m_ctx.Start = start;
    m_ctx.Total = total;
    m_programIndex = programIndex;
    m_endIndex = uint32_t(end);
    return true;
}

CMultiChipSN::Numbering CMultiChipSN::GetNumbering() const
{
    std::lock_guard<std::recursive_mutex> l(m_lock);
    return {m_ctx.Start, m_ctx.Total, m_programIndex, m_endIndex, GetChipName(), m_reuse};
}

// Puts a snapshot from GetNumbering back as it stands, without the checks of SetRange. The indexes
// that are out are not part of the snapshot and stay as they are.
void CMultiChipSN::SetNumbering(const Numbering& numbering)
{
    std::lock_guard<std::recursive_mutex> l(m_lock);
    m_ctx.Start = numbering.start;
    m_ctx.Total = numbering.total;
    m_programIndex = numbering.programIndex;
    m_endIndex = numbering.endIndex;
    SetChipName(numbering.chipName);
    m_reuse = numbering.reuse;
}

// ---------------------------------------------------------------- binding

int CMultiChipSN::LoadSNGenerator(const CString& name)
{
    if (!IsBareName(name)) {
        PrintLog(2, "SN Config: Load %s.dll failed, ErrCode=%d", name.GetString(), -1);
        return 0;
    }
    const std::string path = AppDir() + "/sngen/" + name.str() + ".dll";
    HMODULE module = LoadLibrary(path.c_str());
    if (!module) {
        PrintLog(2, "SN Config: Load %s.dll failed, ErrCode=%d", name.GetString(), errno);
        MsgBox(MB_OK, "SN Config: Load %s.dll failed, ErrCode=%d", name.GetString(), errno);
        return 0;
    }
    // The former module goes once the new one has loaded, so a failed load leaves the current
    // generator bound. Unloading also sets the name to "Disable", which is why the new name is
    // stored further down.
    if (m_module && m_module != module) UnloadSNGenerator();
    m_module = module;
    m_prepared = false;
    Entry fn;
    // The slot's own type tells GetProc which function type to return. The calls are chained with
    // &&, so the search stops at the first missing export and that one is logged.
    auto required = [&](auto& slot, const char* exportName) {
        using Fn = std::remove_reference_t<decltype(slot)>;
        slot = GetProc<Fn>(module, exportName);
        if (!slot) PrintLog(2, "Can't find %s function", exportName);
        return slot != nullptr;
    };
    bool ok = required(fn.getCapability, "SNGetCapability") && required(fn.createWindow, "SNCreateWindow") &&
              required(fn.destroyWindow, "SNDestroyWindow") && required(fn.showWindow, "SNShowWindow") &&
              required(fn.initCtrlsValue, "SNInitCtrlsValue") && required(fn.getCtrlsValue, "SNGetCtrlsValue") &&
              required(fn.query, "SNQuery");
    if (ok) {
        // From here on a missing export is tolerated, except the two that SNScan needs. Its slot
        // stays null, and callers such as PreLoad and TellSNResult test for that before the call.
        fn.getObjData = GetProc<SNGetObjDataFn>(module, "SNGetObjData");
        if (!fn.getObjData) PrintLog(1, "Can't find %s function", "SNGetObjData");
        if (name == "SNScan")
            ok = required(fn.fetchScanned, "SNFetchScanned") && required(fn.setUID, "SNSetUID");
        fn.tellResult = GetProc<SNTellResultFn>(module, "SNTellResult");
        fn.preLoad = GetProc<SNPreLoadFn>(module, "SNPreLoad");
        fn.checkNeedReuse = GetProc<SNCheckNeedTobeReuseFn>(module, "SNCheckNeedTobeReuse");
    }
    std::lock_guard<std::recursive_mutex> l(m_lock);
    // The table is replaced as a whole, so no pointer into the former module stays behind.
    m_fn = fn;
    if (!ok) return 0;
    m_generator = name;
    return 1;
}

int CMultiChipSN::UnloadSNGenerator()
{
    std::lock_guard<std::recursive_mutex> l(m_lock);
    if (m_module) {
        // destroyWindow is code of the module and has to run before FreeLibrary. The table is
        // emptied afterwards because its pointers lead into unloaded code.
        if (m_fn.destroyWindow) m_fn.destroyWindow(&m_ctx);
        FreeLibrary(m_module);
        m_module = nullptr;
        m_fn = Entry();
    }
    m_prepared = false;
    m_generator = "Disable";
    return 1;
}

// ---------------------------------------------------------------- settings

int CMultiChipSN::GrowSettingsBlob(uint32_t capacity)
{
    // At least one byte is asked for, because calloc may return null for zero bytes and that would
    // look like a failure.
    auto* blob = static_cast<uint8_t*>(std::calloc(capacity ? capacity : 1, 1));
    if (!blob) return 0;
    // The old block is freed after the copy, so a failed allocation leaves the settings intact.
    // Growing from 100 to 160 bytes keeps the first 100 and leaves the other 60 zero. Length is
    // not changed here.
    if (m_ctx.Blob && m_ctx.Capacity) std::memcpy(blob, m_ctx.Blob, std::min(capacity, m_ctx.Capacity));
    std::free(m_ctx.Blob);
    m_ctx.Blob = blob;
    m_ctx.Capacity = capacity;
    return 1;
}

// The old block is freed first, so data must not point into m_ctx.Blob. A zero length succeeds and
// leaves no block.
int CMultiChipSN::SetSettingsBlob(const uint8_t* data, uint32_t length)
{
    FreeBlob();
    if (length == 0) return 1;
    if (!GrowSettingsBlob(length)) return 0;
    std::memcpy(m_ctx.Blob, data, length);
    m_ctx.Length = length;
    return 1;
}

// Has the generator write its current settings into the context's block. When it answers -2 or -3,
// Length is taken as the size it needs, and the call is repeated once with a block of that size; a
// second refusal is a failure.
int CMultiChipSN::SaveSNGerCtrlsValue()
{
    if (!m_fn.getCtrlsValue) return 0;
    // A generator may keep the settings of a legacy record in a form of its
    // own: the first settings it gives back after it took the record's are
    // the record's as well.
    bool learn = false;
    {
        std::lock_guard<std::recursive_mutex> l(m_lock);
        // Compared before the call below, which may overwrite the block: the settings handed to
        // the generator must be exactly those of the legacy record, byte for byte.
        learn = !m_legacyFile.IsEmpty() && !m_legacyOwnKnown && m_generator == m_legacyGenerator &&
                m_ctx.Length == m_legacyBlob.size() &&
                (m_ctx.Length == 0 || (m_ctx.Blob && std::memcmp(m_ctx.Blob, m_legacyBlob.data(), m_ctx.Length) == 0));
    }
    int r = m_fn.getCtrlsValue(&m_ctx);
    if (r == -2 || r == -3) {
        if (m_ctx.Length > kMaxRecordSize || !GrowSettingsBlob(m_ctx.Length)) {
            PrintLog(2, "Realloc SN config buffer failed");
            return 0;
        }
        r = m_fn.getCtrlsValue(&m_ctx);
    }
    if (r != 0) return 0;
    // A Length above Capacity would make the copy read past the block, so nothing is learned then.
    if (learn && m_ctx.Length <= m_ctx.Capacity) {
        std::lock_guard<std::recursive_mutex> l(m_lock);
        m_legacyOwnBlob.assign(m_ctx.Blob, m_ctx.Blob + (m_ctx.Blob ? m_ctx.Length : 0));
        m_legacyOwnKnown = true;
    }
    return 1;
}

// A generator without this export counts as loaded: 0 is success for the callers, and other values
// stop them.
int CMultiChipSN::PreLoad() { return m_fn.preLoad ? m_fn.preLoad(&m_ctx) : 0; }

// Sets a generator up without showing it: no parent and an empty rectangle. It first gets the
// stored settings and then gives them back, so the block ends up in the form the generator itself
// writes. The prefix heads the log lines. A failed step returns -1 and leaves m_prepared unset;
// the window goes with UnloadSNGenerator.
int CMultiChipSN::PrepareWindowless(const char* prefix)
{
    m_ctx.Parent = nullptr;
    if (!m_fn.createWindow || m_fn.createWindow(&m_ctx, SNRect{0, 0, 0, 0}) == 0) {
        PrintLog(2, "%sCreate SN generator window failed", prefix);
        return -1;
    }
    if (m_fn.initCtrlsValue(&m_ctx) == 0) {
        PrintLog(2, "%sInit SN generator controls value failed", prefix);
        return -1;
    }
    if (SaveSNGerCtrlsValue() == 0) {
        PrintLog(2, "%sSaveSNGerCtrlsValue Execute Failed", prefix);
        return -1;
    }
    m_prepared = true;
    return 0;
}

// Returns 0 without a window, -1 when the settings are not accepted, -2 when the window cannot be
// shown, and 1 on success. With -2 the generator is prepared all the same. Unlike
// PrepareWindowless it does not read the settings back.
int CMultiChipSN::AttachWindow(void* parent)
{
    if (!m_fn.createWindow) return 0;
    m_ctx.Parent = parent;
    if (m_fn.createWindow(&m_ctx, SNRect{0, 0, 0, 0}) == 0) return 0;
    if (m_fn.initCtrlsValue(&m_ctx) == 0) return -1;
    m_prepared = true;
    return m_fn.showWindow(&m_ctx, 1) != 0 ? 1 : -2;
}

// ---------------------------------------------------------------- serial numbers

int CMultiChipSN::QuerySN(uint32_t index, CSerial& stream)
{
    // Cleared before anything can fail, so a result of 0 or less comes with an empty stream.
    // Callers take such a result as no number.
    stream.Clear();
    if (!m_fn.query) return -1;
    uint32_t capacity = kFirstQuerySize;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[capacity]);
    if (!buffer) {
        PrintLog(2, "Memory alloc for SN failed");
        return -1;
    }
    int size = int(capacity);
    int r = m_fn.query(&m_ctx, index, buffer.get(), &size);
    // The answer -2 means the buffer is too small, with the wanted size left in size. Asked with
    // 100 bytes, a generator may want 300 and gets a second call; if it then wants 300 again, it
    // is refused. A negative size is no larger than the capacity and is refused too.
    while (r == -2) {
        // Only a larger buffer, and not beyond the bound: a generator that
        // keeps asking for the same size would never end.
        if (size <= int(capacity) || uint32_t(size) > kMaxRecordSize) {
            PrintLog(2, "SN generator asks for %d bytes for SN Index=%u, refused", size, index);
            return -1;
        }
        capacity = uint32_t(size);
        buffer.reset(new (std::nothrow) uint8_t[capacity]);
        if (!buffer) {
            PrintLog(2, "Memory alloc for SN failed");
            return -1;
        }
        r = m_fn.query(&m_ctx, index, buffer.get(), &size);
    }
    // The count comes from the module, and copying more than the buffer holds would read past its
    // end.
    if (r > int(capacity)) {
        PrintLog(2, "SN generator wrote %d bytes into %u for SN Index=%u, refused", r, capacity, index);
        return -1;
    }
    if (r > 0) stream.SerialInBuff(uint32_t(r), buffer.get());
    return r;
}

bool CMultiChipSN::IsScanNeedUID() const
{
    std::lock_guard<std::recursive_mutex> l(m_lock);
    return m_generator == "SNScan" && (m_ctx.Flags & SN_FLAG_NEED_UID) != 0;
}

// Gives a socket its index and record: 0 on success, -45 when the range is used up, -44 for other
// failures. Numbers in the reuse queue go before new ones. The lock is held throughout, because
// the label and socket lie in the shared context while the generator is asked, and because two
// sites must not read the same program index.
int CMultiChipSN::GetSNForSocket(uint32_t& index, const CString& label, uint32_t socket, CSerial& stream)
{
    stream.Clear();
    std::lock_guard<std::recursive_mutex> l(m_lock);
    CopyText(m_ctx.Text, sizeof m_ctx.Text, label);
    m_ctx.Socket = socket;
    // The generator must have the chip's UID before it is queried. The first 15 characters of the
    // label are what the site is looked up by.
    if (IsScanNeedUID() && SetUIDForSocket(label.Left(15), socket) != 0) return -44;
    // Every number a socket gets passes the ledger: one on a chip already
    // is never given again, whatever file, settings or index led here.
    CSNLedger* ledger = nullptr;
    if (IsGuarded()) {
        ledger = RoadLedger();
        if (!ledger) return -44;
    }
    while (!m_reuse.empty()) {
        index = m_reuse.front();
        PrintLog(0, "Get SN From Reuse Queue");
        // The index leaves the queue further down, so one whose query fails stays at the front for
        // the next call.
        if (QuerySN(index, stream) <= 0) return -44;
        // A digest of 0 stands for none: the ledger is then neither asked nor told.
        const uint64_t digest = ledger ? CSNLedger::NumberDigest(stream.GetData(), stream.GetLength()) : 0;
        m_reuse.pop_front();
        if (digest && ledger->IsGiven(digest)) {
            PrintLog(1, "SN Index=%u in the reuse queue gives a SN that is on a chip already, Discards it", index);
            stream.Clear();
            continue;
        }
        if (digest) ledger->NoteGiven(digest);
        // The digest is kept with the index so that PutToReuseQueue can give the number back to
        // the ledger without asking the generator again.
        m_out.emplace(index, digest);
        return 0;
    }
    for (;;) {
        index = m_programIndex;
        if (m_programIndex >= m_endIndex) return -45;
        if (QuerySN(index, stream) <= 0) return -44;
        const uint64_t digest = ledger ? CSNLedger::NumberDigest(stream.GetData(), stream.GetLength()) : 0;
        if (digest && ledger->IsGiven(digest)) {
            // With the program index at 10 and the numbers of 10 to 14 on chips, this moves it to
            // 15 and the loop tries that one. If nothing is free, it becomes the end index and the
            // next pass returns -45.
            m_programIndex = FirstFreeIndex(*ledger, index);
            // Logged only: the road runs on a site's worker.
            SayWhereNumberingGoesOn(index, m_programIndex, m_endIndex, false);
            stream.Clear();
            continue;
        }
        // Moved on after a successful query, so an index that failed is tried again by the next
        // call.
        ++m_programIndex;
        if (digest) ledger->NoteGiven(digest);
        m_out.emplace(index, digest);
        return 0;
    }
}

bool CMultiChipSN::IsGuarded() const
{
    // A scanned number is the operator's label, read again to verify it.
    return m_generator != "SNScan";
}

CSNLedger* CMultiChipSN::RoadLedger()
{
    // The program folder is looked at once per configuration, not for every
    // number (it asks the system where the program lies).
    if (m_ledger && m_ledgerChecked && m_ledger->Open() == 0) return m_ledger.get();
    // Also reached when the open above fails: Ledger tries again and logs the reason.
    return Ledger();
}

// Returns the ledger opened, or null, on which callers must give out no guarded number. The path
// is worked out anew on each call, and a changed program folder gets a ledger object of its own.
CSNLedger* CMultiChipSN::Ledger()
{
    std::lock_guard<std::recursive_mutex> l(m_lock);
    const std::string path = AppDir() + "/tmp/" + CSNLedger::kFileName;
    if (!m_ledger || m_ledger->Path() != path) m_ledger = std::make_unique<CSNLedger>(path);
    m_ledgerChecked = true;
    if (const int err = m_ledger->Open()) {
        PrintLog(2, SHOWN_TEXT("SN ledger %s cannot be used (%s), no SN is given out"), path.c_str(),
                 err == EILSEQ ? "not an SN ledger" : std::strerror(err));
        return nullptr;
    }
    return m_ledger.get();
}

// False covers three cases: the generator gives no record, the record has no digest, or its number
// is not in the ledger. Nothing is handed out or noted.
bool CMultiChipSN::GivesNumberOnChip(CSNLedger& ledger, uint32_t index)
{
    CSerial record;
    if (QuerySN(index, record) <= 0) return false;
    const uint64_t digest = CSNLedger::NumberDigest(record.GetData(), record.GetLength());
    return digest && ledger.IsGiven(digest);
}

// The number of from must be on a chip already. The result is above from and at most m_endIndex,
// which means that nothing free was found. The search relies on the taken numbers lying together:
// a free index between two taken runs may be leapt over.
uint32_t CMultiChipSN::FirstFreeIndex(CSNLedger& ledger, uint32_t from)
{
    // The numbers on chips lie behind one another as a range gave them: a
    // gallop over them, then halving the gap, asks the generator for a few
    // dozen numbers where millions are on chips. An index whose number
    // cannot be had ends the search there (its job says why).
    uint32_t given = from, free = m_endIndex;
    // With 10 to 20 on chips, the gallop from 10 finds 11, 13 and 17 taken and 25 free. Halving
    // between 17 and 25 then tries 21, 19 and 20 and ends with 21.
    for (uint64_t step = 1;; step *= 2) {
        // Kept in 64 bits, so that the doubling step cannot wrap round below the end.
        const uint64_t at = uint64_t(given) + step;
        if (at >= m_endIndex) break;
        if (!GivesNumberOnChip(ledger, uint32_t(at))) {
            free = uint32_t(at);
            break;
        }
        given = uint32_t(at);
    }
    // On each pass given is an index whose number is on a chip, and free is one without that or
    // the end index. When they are neighbours, free is the answer.
    while (free - given > 1) {
        const uint32_t mid = given + (free - given) / 2;
        if (GivesNumberOnChip(ledger, mid)) given = mid;
        else free = mid;
    }
    return free;
}

// Reads the UID of the chip in a socket and passes it to the generator. Any failure, an exception
// of type CQJException included, becomes -1, and GetSNForSocket then gives that socket no number.
int CMultiChipSN::SetUIDForSocket(const CString& siteSN, uint32_t socket)
{
    std::lock_guard<std::recursive_mutex> l(m_lock);
    SiteRef site = m_mng ? m_mng->FindSite(2, siteSN) : SiteRef();
    if (!site) {
        PrintLog(2, "SetUID Can't find %s", siteSN.GetString());
        return -1;
    }
    try {
        CSerial stream;
        const LinkRef link = site->Link();
        // Sockets count from 0 here and from 1 in this call and in the log, so socket 0 is asked
        // for as 1.
        if (FetchChipUIDForSN(link.get(), &stream, int(socket) + 1) != 0) return -1;
        if (stream.GetLength() < 3) {
            PrintLog(0, "%s SKT[%d] Get UID Failed, But Continue to Get Next", siteSN.GetString(), int(socket) + 1);
            return -1;
        }
        uint16_t size = 0, unused = 0;
        stream >> size >> unused;
        // The block states its own size in its first two bytes. It has to match what arrived,
        // because setUID is told to read that many bytes.
        if (size != stream.GetLength()) {
            PrintLog(0, "%s SKT[%d] Get UID Failed, DataLength=%d, UIDSize=%d", siteSN.GetString(), int(socket) + 1,
                     int(stream.GetLength()), int(size));
            return -1;
        }
        if (!m_fn.setUID || m_fn.setUID(&m_ctx, 0, stream.GetData(), size) != 0) {
            PrintLog(0, "%s SKT[%d] SetUID Failed", siteSN.GetString(), int(socket) + 1);
            return -1;
        }
    } catch (const CQJException&) {
        PrintLog(2, "%s SetUID catch exception", siteSN.GetString());
        return -1;
    }
    return 0;
}

// Passes the text of a scan to the SNScan generator; with another generator it does nothing and
// returns 0. The module's -1 and -2 become the host's -47 and -48, and other results pass
// unchanged.
int CMultiChipSN::FetchScannedSN(const CString& text, uint32_t socket)
{
    std::lock_guard<std::recursive_mutex> l(m_lock);
    if (m_generator != "SNScan" || !m_fn.fetchScanned) return 0;
    CopyText(m_ctx.Text, sizeof m_ctx.Text, text);
    m_ctx.Socket = socket;
    const int r = m_fn.fetchScanned(&m_ctx, 0, nullptr, 0);
    if (r == -1) return -47;
    if (r == -2) return -48;
    return r;
}

// Takes back an index whose chip was not programmed. The result is 1 when the index was queued and
// 0 otherwise.
int CMultiChipSN::PutToReuseQueue(uint32_t index)
{
    std::lock_guard<std::recursive_mutex> l(m_lock);
    auto it = m_out.find(index);
    if (it == m_out.end()) {
        // Only an index this host handed out can come back: anything else
        // (a stale index of an earlier configuration, a second report of
        // the same chip) would be handed out twice.
        PrintLog(2, "SN Index=%u is not handed out, not put to the reused queue", index);
        return 0;
    }
    // Copied first, because erase makes the iterator invalid.
    const uint64_t digest = it->second;
    m_out.erase(it);
    if (m_generator == "SNScan") return 0;
    // Without this export the index is reused. When the generator answers 0 the index is not
    // queued, and its number stays noted as given.
    if (m_fn.checkNeedReuse && m_fn.checkNeedReuse(&m_ctx) == 0) return 0;
    // Added at the back while GetSNForSocket takes from the front, so the index that came back
    // first goes out first.
    m_reuse.push_back(index);
    // Its chip failed: the number may go to another chip.
    if (digest && m_ledger) m_ledger->NoteBack(digest);
    return 1;
}

void CMultiChipSN::TellSNResult(uint32_t index, int result)
{
    std::lock_guard<std::recursive_mutex> l(m_lock);
    // A failed index came back through PutToReuseQueue already and may be
    // out again with another chip by now.
    auto it = result == 1 ? m_out.find(index) : m_out.end();
    if (it != m_out.end()) m_out.erase(it);
    // The generator hears of each result, whether or not the index was still out.
    if (m_fn.tellResult) m_fn.tellResult(&m_ctx, index, result);
}

// Takes the index off the list of those out and does nothing else: it is not queued, the ledger
// keeps its note and the generator is not told. A later PutToReuseQueue for it is refused.
void CMultiChipSN::Forget(uint32_t index)
{
    std::lock_guard<std::recursive_mutex> l(m_lock);
    auto it = m_out.find(index);
    if (it != m_out.end()) m_out.erase(it);
}

// Drops the queued indexes from the new program index on, since the range will reach them and they
// would go out twice. With 3, 8 and 12 queued and a program index of 10, 3 and 8 stay.
void CMultiChipSN::FilterReuseQueue(uint32_t programIndex)
{
    std::lock_guard<std::recursive_mutex> l(m_lock);
    if (m_reuse.empty()) return;
    std::deque<uint32_t> kept;
    CString line = "The program index in reuse queue are: ";
    for (uint32_t v : m_reuse) {
        if (v >= programIndex) continue;
        kept.push_back(v);
        CString item;
        item.Format("[%d] ", int(v));
        line += item;
    }
    if (kept.empty()) line += "None";
    m_reuse.swap(kept);
    PrintLog(1, "%s", line.GetString());
}

uint32_t CMultiChipSN::GoOnBeyondNumbersOnChips()
{
    std::unique_lock<std::recursive_mutex> l(m_lock);
    // Without a bound generator there is nothing to ask, and scanned numbers do not go by the
    // ledger, so the index stays.
    if (m_generator == "Disable" || !IsGuarded() || !m_fn.query) return m_programIndex;
    CSNLedger* ledger = Ledger();
    // Without its ledger the host gives no number at all (the road says why).
    if (!ledger) return m_programIndex;
    if (const int err = ledger->CatchUp())
        PrintLog(2, "SN ledger %s cannot be read (%s)", ledger->Path().c_str(), std::strerror(err));
    CString dropped;
    for (auto it = m_reuse.begin(); it != m_reuse.end();) {
        if (!GivesNumberOnChip(*ledger, *it)) {
            ++it;
            continue;
        }
        CString item;
        item.Format("[%u] ", *it);
        dropped += item;
        // erase returns the next element, so the iterator is advanced by hand for kept entries
        // alone.
        it = m_reuse.erase(it);
    }
    if (!dropped.IsEmpty())
        PrintLog(1, "The SN of these indexes in the reuse queue are on chips already, they are dropped from it: %s",
                 dropped.GetString());
    const uint32_t from = m_programIndex;
    // FirstFreeIndex needs a start whose number is on a chip, so the case of a free program index
    // ends here.
    if (from >= m_endIndex || !GivesNumberOnChip(*ledger, from)) return from;
    const uint32_t to = FirstFreeIndex(*ledger, from);
    const uint32_t end = m_endIndex;
    m_programIndex = to;
    // Released so that the message box does not wait with the lock taken here; the values it shows
    // were copied before. A caller that holds the recursive lock itself keeps it.
    l.unlock();
    SayWhereNumberingGoesOn(from, to, end, true);
    return to;
}

// Both to and end are exclusive, and the texts name the last index instead: from 10 and to 15 read
// as 10 to 14, going on from 15. The box appears when asked for and in server mode 0; the log line
// is written in either case.
void CMultiChipSN::SayWhereNumberingGoesOn(uint32_t from, uint32_t to, uint32_t end, bool box)
{
    if (to >= end) {
        const char* text =
            SHOWN_TEXT("The SN of index %u to %u are on chips already, and no SN is left in the range, which ends at index %u");
        PrintLog(1, text, from, to - 1, end - 1);
        if (box && GetServerMode() == 0) MsgBox(MB_OK | MB_ICONWARNING, text, from, to - 1, end - 1);
        return;
    }
    const char* text = SHOWN_TEXT("The SN of index %u to %u are on chips already, programming goes on from index %u");
    PrintLog(1, text, from, to - 1, to);
    if (box && GetServerMode() == 0) MsgBox(MB_OK | MB_ICONWARNING, text, from, to - 1, to);
}

// Writes the ledger's pending notes and returns false when that fails. Without a ledger or notes
// there is nothing to do, which counts as success.
bool CMultiChipSN::CommitLedger()
{
    if (!m_ledger || !m_ledger->HasNotes()) return true;
    std::vector<uint64_t> taken;
    const int err = m_ledger->Commit(taken);
    // Done before the error is looked at, so numbers found taken are withdrawn even if the commit
    // failed. The ledger knows digests and not indexes, hence the walk through the whole map,
    // which also catches two indexes with the same number.
    for (uint64_t digest : taken) {
        for (auto it = m_out.begin(); it != m_out.end();) {
            if (it->second != digest) {
                ++it;
                continue;
            }
            // Never to a chip, nor back to the queue.
            PrintLog(2, "SN Index=%u gives a SN that another program put on a chip meanwhile, it is not given out",
                     it->first);
            it = m_out.erase(it);
        }
    }
    if (err) {
        PrintLog(2, "Save File Error Name=%s, ErrMsg=%s", m_ledger->Path().c_str(), std::strerror(err));
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- SNC modes

int CMultiChipSN::LoadSNCModeFile(const CString& path)
{
    // The mode is switched off first and on again in the last step, so a failure in between leaves
    // it off.
    m_sncMode = 0;
    ClearSNConfig();
    if (LoadSNCFile(path) != 1) return -1;
    const CString name = GetGeneratorName();
    if (LoadSNGenerator(name) == 0) {
        PrintLog(2, "SNC Mode Load SN Generator Failed");
        return -1;
    }
    if (PrepareWindowless("SNC Mode ") != 0) return -1;
    if (PreLoad() != 0) {
        PrintLog(2, "SNC Mode Preload SN module failed, Please Check!");
        return -1;
    }
    // Comes after the preload, because it queries the generator for the numbers it checks.
    GoOnBeyondNumbersOnChips();
    PrintLog(0, "SNC Mode Load SNC File Pass,SNGenerator[%s],StartIndex:%-8d,TotalNum:%-8d,ProgramIndex:%-8d",
             name.GetString(), int(m_ctx.Start), int(m_ctx.Total), int(GetProgramIndex()));
    m_sncMode = 1;
    return 0;
}

int CMultiChipSN::LoadSNCfgFileForRemoteCtrl(const CString& json)
{
    // The strategy replaces the configuration that jobs use: it waits for
    // a per-socket road in progress and is refused while numbers are out.
    std::lock_guard<std::recursive_mutex> l(m_lock);
    if (!m_out.empty()) {
        PrintLog(2, "LoadSNCfgFileForRemoteCtrl: %d SN are being programmed, try again when the jobs are done",
                 int(m_out.size()));
        return -1;
    }
    m_sncMode = 0;
    ClearSNConfig();
    Json::Value root;
    if (!ParseJsonText(json, root, this) || !root.isObject()) {
        PrintLog(2, "LoadSNCfgFileForRemoteCtrl: Parser Json String Failed");
        return -1;
    }
    // A missing or non-integral key leaves out as it was, so the zeros set by the callers serve as
    // defaults. Unsigned values beyond the signed range are capped at INT64_MAX instead of turning
    // negative.
    auto number = [&](const char* key, int64_t& out) {
        const Json::Value& v = root[key];
        if (!v.isIntegral()) return false;
        out = v.isUInt64() ? int64_t(std::min<uint64_t>(v.asUInt64(), INT64_MAX)) : v.asInt64();
        return true;
    };
    const Json::Value& pathValue = root["SNCPath"];
    const CString path = pathValue.isString() ? CString(pathValue.asString()) : CString();
    int64_t reInit = 0;
    number("ReInitIndex", reInit);
    if (LoadSNCFile(path, false) != 1) return -1;
    const CString name = GetGeneratorName();
    if (LoadSNGenerator(name) == 0) {
        PrintLog(2, "Load SN Generator Failed");
        return -1;
    }
    if (PrepareWindowless("") != 0) return -1;
    PrintLog(0, "ReInit Enable: %s", reInit == 1 ? "TRUE" : "FALSE");
    if (reInit == 1) {
        int64_t start = 0, total = 0, p = 0;
        number("StartIndex", start);
        number("TotalNum", total);
        number("ProgramIndex", p);
        PrintLog(0, "ReInit: StartIndex:%-8lld,TotalNum:%-8lld,ProgramIndex:%-8lld", (long long)start,
                 (long long)total, (long long)p);
        // Both values are held to 32 bits first, so the sum below cannot overflow 64 bits. Keys
        // missing from the JSON arrive as 0 and are refused here.
        if (start <= 0 || total <= 0 || start > UINT32_MAX || total > UINT32_MAX) {
            PrintLog(2, "ReInit: StartIndex:%lld and TotalNum:%lld must both be above 0", (long long)start,
                     (long long)total);
            return -1;
        }
        const int64_t end = start + total;
        // Start 100 and total 50 give an end of 150, so 100 to 149 are accepted. This is stricter
        // than SetRange, which keeps an index at or beyond the end.
        if (p < start || p >= end) {
            PrintLog(2, "ReInit: ProgramIndex:%lld must be at least StartIndex:%lld and below %lld", (long long)p,
                     (long long)start, (long long)end);
            return -1;
        }
        if (end > int64_t(kMaxStartPlusTotal)) {
            PrintLog(2, "Sorry, The Start Index add the Total Number should less 100000000");
            return -1;
        }
        if (uint32_t(p) != m_programIndex) {
            PrintLog(1, "Program Index is changed manually, Update the program index in reuse queue");
            FilterReuseQueue(uint32_t(p));
        }
        // The four values change together after the last check, so a refused request does not
        // leave a half-changed range.
        m_ctx.Start = uint32_t(start);
        m_ctx.Total = uint32_t(total);
        m_programIndex = uint32_t(p);
        m_endIndex = uint32_t(end);
    }
    // Done after the range is replaced, so the generator preloads with the new Start and Total in
    // its context.
    if (PreLoad() != 0) {
        PrintLog(2, "Preload SN module failed, Please Check!");
        return -1;
    }
    GoOnBeyondNumbersOnChips();
    PrintLog(0, "Load SNC File Pass,SNGenerator[%s],StartIndex:%-8d,TotalNum:%-8d,ProgramIndex:%-8d",
             name.GetString(), int(m_ctx.Start), int(m_ctx.Total), int(m_programIndex));
    m_sncMode = 1;
    return 0;
}
