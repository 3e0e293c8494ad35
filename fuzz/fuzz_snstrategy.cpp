// The remote command SetSNStrategy on arbitrary JSON texts. Every "$SNC" in
// the input becomes the path of a valid SNC file of the test generator
// (range 1 to 1000, program index 4, indexes 1 and 3 queued), so that
// mutations reach the re-init numbers behind the file. A strategy that is
// taken must leave a range the host can hand out from: start above 0,
// start + total at most 100,000,000 when re-initialised, the program index
// inside the range (at its end when every number is on a chip) and a queue
// of indexes below it.
#include "serial/CMultiChipSN.h"
#include "common/CSerial.h"
#include "common/platform/AppDir.h"
#include "sngen/SnPlugTestBlob.h"
#include "support/PinLibrary.h"
#include "support/ProgramFolderCopy.h"
#include "support/TempDir.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {
std::string MakeSNCFile(const support::TempDir& dir)
{
    // A program folder of its own with the test generators of the program
    // folder beside this one: the numbers given out are in its ledger.
    const std::string bin = std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/../bin";
    if (!support::CopyProgramEntry(bin, dir.str(), "sngen")) abort();
    SetAppDir(dir.str());
    // Every run's host loads the generator and frees it again.
    support::PinLibrary(bin + "/sngen/SnPlugTest.so");
    const std::string path = dir / "strategy.snc";
    CMultiChipSN host;
    const auto blob = sngen::TestBlob().Bytes();
    if (host.LoadSNGenerator("SnPlugTest") != 1 || host.SetSettingsBlob(blob.data(), uint32_t(blob.size())) != 1 ||
        host.PrepareWindowless("") != 0 || !host.SetRange(1, 1000, 1) || host.SaveSNCFile(CString(path.c_str())) != 1)
        abort();
    for (int i = 0; i < 3; ++i) {
        uint32_t index = 0;
        CSerial record;
        if (host.GetSNForSocket(index, "PSIM0001(Sim01)", uint32_t(i), record) != 0) abort();
    }
    host.PutToReuseQueue(1);
    host.TellSNResult(2, 1);
    host.PutToReuseQueue(3);
    if (host.SaveBreakPoint() != 1) abort();
    return path;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static support::TempDir dir("fuzzsnstrategy");
    static const std::string snc = MakeSNCFile(dir);
    if (size > (1u << 16)) return 0;
    std::string json(reinterpret_cast<const char*>(data), size);
    for (size_t at = json.find("$SNC"); at != std::string::npos; at = json.find("$SNC", at + snc.size()))
        json.replace(at, 4, snc);
    CMultiChipSN host;
    host.SetAskOnReuse(false);
    if (host.LoadSNCfgFileForRemoteCtrl(CString(json.c_str())) != 0) {
        if (host.IsSNCFileMode()) abort();
        return 0;
    }
    // Every number of a re-initialised range may be on chips already: it
    // then goes on at its end.
    const uint32_t p = host.GetProgramIndex();
    if (!host.IsSNCFileMode() || host.GetStart() == 0 || p < host.GetStart() || p > host.GetEndIndex() ||
        uint64_t(host.GetStart()) + host.GetTotal() != host.GetEndIndex())
        abort();
    for (uint32_t q : host.ReuseQueue())
        if (q >= p) abort();
    return 0;
}
