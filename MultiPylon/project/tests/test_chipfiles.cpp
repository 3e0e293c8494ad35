#include "project/CChipCfgFiles.h"
#include "common/CSerial.h"
#include "support/OptTestUtil.h"
#include "project/ProjCreateInfo.h"
#include "common/ReturnCodes.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <fstream>
#include <sys/stat.h>
#include <algorithm>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace opttest;

namespace {
// The entries of a folder by name, sorted, the lock file of an own folder
// left out.
std::vector<std::string> Listing(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename() != CChipCfgFiles::kLockName) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}
} // namespace

TEST(ChipCfgFiles, SlotNamesFromTheProjectAreChecked)
{
    LogCapture log;
    TempDir dir;
    CChipCfgFiles files;
    files.SetTmpFolder(CString(dir.str() + "/tmp"));
    struct Case {
        const char* project;
        const char* file;
        int result;
    } cases[] = {
        {"Demo", "spinor_zt.ko", 0},    {"Demo", "fpga.v2.bin", 0}, {"Demo", "../../etc/passwd", -38},
        {"Demo", "sub/x.bin", -38},     {"Demo", "sub\\x.bin", -38}, {"Demo", "/abs/x.bin", -38},
        {"Demo", "..", -38},            {"../up", "x.bin", -38},
        {"a/b", "x.bin", -38},
    };
    for (const auto& c : cases) {
        files.SetFile(CChipCfgFiles::ALGO, "before");
        EXPECT_EQ(files.SetTmpFile(CChipCfgFiles::ALGO, c.project, c.file), c.result) << c.project << " " << c.file;
        EXPECT_EQ(files.GetFile(CChipCfgFiles::ALGO),
                  c.result == 0 ? files.OwnFolder() + "/" + c.project + "_" + c.file : CString("before"));
    }
    EXPECT_TRUE(log.Has("Chip File Name Refused: ../../etc/passwd", LOG_ERROR));
    // A chip without the file names none until a file tag fills the slot, so
    // a project that does not carry it sends no file.
    EXPECT_EQ(files.SetTmpFile(CChipCfgFiles::FPGA2, "Demo", ""), 0);
    EXPECT_EQ(files.GetFile(CChipCfgFiles::FPGA2), "");
    CSerial image;
    image << uint32_t(0x12345678);
    ASSERT_EQ(files.SaveTmpFile(CChipCfgFiles::FPGA2, image), 0);
    EXPECT_EQ(files.GetFile(CChipCfgFiles::FPGA2), files.OwnFolder() + "/Demo_");

    EXPECT_EQ(files.SetFile(6, "x"), 1);
    EXPECT_EQ(files.GetFile(6), "");
    EXPECT_EQ(files.GetFile(-1), "");
    EXPECT_EQ(files.SetTmpFile(6, "Demo", "x.bin"), rcode::project::kRefused);
}

TEST(ChipCfgFiles, TemporaryFilesAreWrittenAndDeleted)
{
    LogCapture log;
    TempDir dir;
    CChipCfgFiles files;
    files.SetTmpFolder(CString(dir.str() + "/tmp"));
    ASSERT_EQ(files.SetTmpFile(CChipCfgFiles::ALGO, "Demo", "drv.ko"), 0);
    ASSERT_EQ(files.SetTmpFile(CChipCfgFiles::FPGA, "Demo", "fpga.bin"), 0);
    CSerial data;
    data << uint32_t(0x11223344) << CString("abc");
    uint8_t first = 0;
    data.SerialOutBuff(1, &first);   // one byte read already
    ASSERT_EQ(files.SaveTmpFile(CChipCfgFiles::ALGO, data), 0);
    EXPECT_EQ(data.GetLength(), 7u);   // the stream is not consumed
    std::ifstream f(files.GetFile(CChipCfgFiles::ALGO).GetString(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, std::string("\x33\x22\x11" "abc\0", 7));
    CSerial empty;
    ASSERT_EQ(files.SaveTmpFile(CChipCfgFiles::FPGA, empty), 0);
    EXPECT_EQ(files.SaveTmpFile(9, data), 0);

    // A file of the program's own (a created project's bin folder) stays.
    fs::create_directories(dir.path / "bin");
    std::ofstream(dir.path / "bin/app.bin") << "own";
    files.SetFile(CChipCfgFiles::APP, CString(dir.str() + "/bin/app.bin"));
    std::string algo = files.GetFile(CChipCfgFiles::ALGO).str();
    EXPECT_EQ(files.DeleteFiles(), 1);
    EXPECT_FALSE(fs::exists(algo));
    EXPECT_TRUE(Listing(files.OwnFolder().str()).empty());
    EXPECT_TRUE(fs::exists(dir.path / "bin/app.bin"));
    for (int i = 0; i < CChipCfgFiles::kSlots; ++i) EXPECT_EQ(files.GetFile(i), "");

    // A slot file that cannot be created.
    files.SetFile(CChipCfgFiles::APP, CString(dir.str() + "/bin/app.bin/inside"));
    EXPECT_EQ(files.SaveTmpFile(CChipCfgFiles::APP, data), rcode::project::kTempFileFailed);
    EXPECT_TRUE(log.Has("SaveTmp File Error Name=" + dir.str() + "/bin/app.bin/inside, ErrMsg=", LOG_ERROR));
}

// Two programs (project objects) on one program folder: each has a folder
// of its own under tmp, so neither writes over nor deletes the other's
// files, whatever project they load; each removes its folder when it ends.
TEST(ChipCfgFiles, TwoObjectsOnOneFolderKeepTheirOwnFiles)
{
    LogCapture log;
    TempDir dir;
    const CString tmp(dir.str() + "/tmp");
    auto content = [](const CString& path) { return support::ReadFile(path.str()); };
    auto a = std::make_unique<CChipCfgFiles>();
    auto b = std::make_unique<CChipCfgFiles>();
    auto load = [&](CChipCfgFiles& f, const char* bytes) {
        f.SetTmpFolder(tmp);
        ASSERT_EQ(f.SetOwnFile(CChipCfgFiles::APP, "burn.app"), 0);
        ASSERT_EQ(f.SetTmpFile(CChipCfgFiles::ALGO, "Demo", "drv.ko"), 0);
        CSerial data(reinterpret_cast<const uint8_t*>(bytes), uint32_t(std::strlen(bytes)));
        ASSERT_EQ(f.SaveTmpFile(CChipCfgFiles::APP, data), 0);
        ASSERT_EQ(f.SaveTmpFile(CChipCfgFiles::ALGO, data), 0);
    };
    ASSERT_NO_FATAL_FAILURE(load(*a, "first"));
    ASSERT_NO_FATAL_FAILURE(load(*b, "second"));
    const CString aApp = a->GetFile(CChipCfgFiles::APP), aAlgo = a->GetFile(CChipCfgFiles::ALGO);
    EXPECT_NE(aApp, b->GetFile(CChipCfgFiles::APP));
    EXPECT_NE(aAlgo, b->GetFile(CChipCfgFiles::ALGO));
    EXPECT_EQ(content(aApp), "first");
    EXPECT_EQ(content(aAlgo), "first");
    EXPECT_EQ(content(b->GetFile(CChipCfgFiles::APP)), "second");

    // The other's load failing or refused deletes only its own files; ended,
    // it removes its folder and nothing else.
    b->DeleteFiles();
    EXPECT_EQ(content(aApp), "first");
    EXPECT_EQ(content(aAlgo), "first");
    const std::string bFolder = b->OwnFolder().str();
    b.reset();
    EXPECT_FALSE(fs::exists(bFolder));
    EXPECT_EQ(content(aApp), "first");
    EXPECT_EQ(Listing(tmp.str()), std::vector<std::string>{fs::path(a->OwnFolder().str()).filename().string()});

    // A folder removed under the program (tmp cleaned up) is made anew at
    // the next load.
    fs::remove_all(tmp.str());
    ASSERT_NO_FATAL_FAILURE(load(*a, "again"));
    EXPECT_EQ(content(a->GetFile(CChipCfgFiles::APP)), "again");
    a.reset();
    EXPECT_TRUE(fs::is_empty(tmp.str()));
}

// A folder whose lock nobody holds was left by a program that ended without
// removing it (killed): the next program to make its folder removes it. A
// folder another program holds stays, and so does one without a lock file
// (being made) and whatever else lies in tmp.
TEST(ChipCfgFiles, LeftoversOfEndedProgramsAreRemovedOthersStay)
{
    LogCapture log;
    TempDir dir;
    const fs::path tmp = dir.path / "tmp";
    CChipCfgFiles held;
    held.SetTmpFolder(CString(tmp.string()));
    ASSERT_EQ(held.SetOwnFile(CChipCfgFiles::APP, "burn.app"), 0);
    ASSERT_EQ(held.SaveTmpFile(CChipCfgFiles::APP, CSerial(reinterpret_cast<const uint8_t*>("app"), 3)), 0);
    const std::string heldName = fs::path(held.OwnFolder().str()).filename().string();
    const std::string ended = std::string(CChipCfgFiles::kOwnPrefix) + "Ended1";
    const std::string making = std::string(CChipCfgFiles::kOwnPrefix) + "Making";
    support::WriteFile((tmp / ended / CChipCfgFiles::kLockName).string(), "");
    support::WriteFile((tmp / ended / "Demo_drv.ko").string(), "driver");
    support::WriteFile((tmp / making / "burn.app").string(), "app");
    support::WriteFile((tmp / "other" / CChipCfgFiles::kLockName).string(), "");
    support::WriteFile((tmp / "0123456789ABCDEF_SNAuto.snc").string(), "numbers");

    CChipCfgFiles next;
    next.SetTmpFolder(CString(tmp.string()));
    ASSERT_FALSE(next.OwnFolder().IsEmpty());
    std::vector<std::string> expected{heldName, fs::path(next.OwnFolder().str()).filename().string(), making, "other",
                                      "0123456789ABCDEF_SNAuto.snc"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Listing(tmp), expected);
    EXPECT_EQ(support::ReadFile(held.GetFile(CChipCfgFiles::APP).str()), "app");
}

TEST(ChipCfgFiles, MappedFilesAreSharedAndOutliveARewrite)
{
    LogCapture log;
    TempDir dir;
    CChipCfgFiles files;
    files.SetTmpFolder(CString(dir.str() + "/tmp"));
    ASSERT_EQ(files.SetTmpFile(CChipCfgFiles::APP, "Demo", "app.bin"), 0);
    std::vector<uint8_t> before(3 * 4096 + 5);
    for (size_t i = 0; i < before.size(); ++i) before[i] = uint8_t(i * 7 + 1);
    ASSERT_EQ(files.SaveTmpFile(CChipCfgFiles::APP, CSerial(before.data(), uint32_t(before.size()))), 0);

    const CString path = files.GetFile(CChipCfgFiles::APP);
    MappedFile::Status status = MappedFile::MAP_READ_FAILED;
    int cause = -1;
    auto a = files.MapFile(path, &status, &cause);
    ASSERT_TRUE(a);
    EXPECT_EQ(status, MappedFile::MAP_OK);
    EXPECT_EQ(cause, 0);
    EXPECT_EQ(files.MapFile(path, nullptr, nullptr), a);  // one mapping while it is held
    ASSERT_EQ(a->Size(), before.size());
    EXPECT_EQ(std::vector<uint8_t>(a->Data(), a->Data() + a->Size()), before);

    // Loading the project again rewrites the file: a download still sending
    // the old one keeps its bytes (a file cut short under a mapping would
    // fault on the next read), and the next download maps the new file.
    CSerial after;
    after << uint32_t(0x01020304);
    ASSERT_EQ(files.SaveTmpFile(CChipCfgFiles::APP, after), 0);
    EXPECT_EQ(std::vector<uint8_t>(a->Data(), a->Data() + a->Size()), before);
    auto b = files.MapFile(path, nullptr, nullptr);
    ASSERT_TRUE(b);
    EXPECT_NE(b, a);
    EXPECT_EQ(std::vector<uint8_t>(b->Data(), b->Data() + b->Size()), (std::vector<uint8_t>{4, 3, 2, 1}));
    EXPECT_EQ(Listing(files.OwnFolder().str()), std::vector<std::string>{"Demo_app.bin"});  // no temporary file left behind

    // What cannot be mapped, and an empty file.
    struct Case {
        std::string path;
        MappedFile::Status status;
        int cause;
    } cases[] = {{dir.str() + "/missing.bin", MappedFile::MAP_OPEN_FAILED, ENOENT},
                 {dir.str() + "/tmp", MappedFile::MAP_READ_FAILED, EINVAL}};
    for (const auto& c : cases) {
        EXPECT_FALSE(files.MapFile(CString(c.path), &status, &cause)) << c.path;
        EXPECT_EQ(status, c.status) << c.path;
        EXPECT_EQ(cause, c.cause) << c.path;
    }
    std::ofstream(dir.path / "empty.bin").close();
    auto empty = files.MapFile(CString(dir.str() + "/empty.bin"), &status, &cause);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->Size(), 0u);
    EXPECT_EQ(empty->Data(), nullptr);
}

// Before a load the large side files are kept aside and the load writes
// over them: the slot gets the new bytes exactly (a shorter file is cut to
// its length), a file a download still maps is never written over, and
// what the load did not reuse is gone after it.
TEST(ChipCfgFiles, RetiredFilesAreWrittenOverOnlyWhenNothingMapsThem)
{
    LogCapture log;
    TempDir dir;
    CChipCfgFiles files;
    files.SetTmpFolder(CString(dir.str() + "/tmp"));
    auto bytes = [](size_t n, uint8_t seed) {
        std::vector<uint8_t> v(n);
        for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 13 + seed);
        return v;
    };
    auto save = [&](int slot, const std::vector<uint8_t>& v) {
        auto w = files.BeginTmpFile(slot);
        for (size_t at = 0; at < v.size(); at += 300000)
            files.AppendTmpFile(w, v.data() + at, std::min<size_t>(300000, v.size() - at));
        return files.FinishTmpFile(w, true);
    };
    auto content = [](const CString& path) {
        std::ifstream f(path.GetString(), std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    };
    auto listing = [&] { return Listing(files.OwnFolder().str()); };
    ASSERT_EQ(files.SetTmpFile(CChipCfgFiles::APP, "Demo", "app.bin"), 0);
    ASSERT_EQ(files.SetTmpFile(CChipCfgFiles::FPGA, "Demo", "fpga.bin"), 0);
    const CString app = files.GetFile(CChipCfgFiles::APP);
    const auto big = bytes(3u << 20, 1), small = bytes(100, 2);
    ASSERT_EQ(save(CChipCfgFiles::APP, big), 0);
    ASSERT_EQ(save(CChipCfgFiles::FPGA, small), 0);
    struct stat before{};
    ASSERT_EQ(::stat(app.GetString(), &before), 0);

    // The next load: the large file is kept aside, the small one deleted.
    files.RetireFiles();
    files.DeleteFiles();
    EXPECT_EQ(listing(), std::vector<std::string>{".spare_0"});
    ASSERT_EQ(files.SetTmpFile(CChipCfgFiles::APP, "Demo", "app.bin"), 0);
    const auto shorter = bytes((2u << 20) + 5, 3);
    ASSERT_EQ(save(CChipCfgFiles::APP, shorter), 0);
    struct stat after{};
    ASSERT_EQ(::stat(app.GetString(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);   // written over, not made anew
    EXPECT_EQ(content(app), shorter);
    files.RemoveSpares();
    EXPECT_EQ(listing(), std::vector<std::string>{"Demo_app.bin"});

    // A mapped file keeps its bytes: the load makes a new file.
    auto mapped = files.MapFile(app, nullptr, nullptr);
    ASSERT_TRUE(mapped);
    files.RetireFiles();
    files.DeleteFiles();
    EXPECT_TRUE(listing().empty());
    ASSERT_EQ(files.SetTmpFile(CChipCfgFiles::APP, "Demo", "app.bin"), 0);
    ASSERT_EQ(save(CChipCfgFiles::APP, big), 0);
    EXPECT_EQ(content(app), big);
    EXPECT_EQ(std::vector<uint8_t>(mapped->Data(), mapped->Data() + mapped->Size()), shorter);

    // A write that is not kept (a CRC mismatch) removes the reused file too,
    // and a load that does not write the slot leaves no file kept aside.
    mapped.reset();
    files.RetireFiles();
    ASSERT_EQ(files.SetTmpFile(CChipCfgFiles::APP, "Demo", "app.bin"), 0);
    auto w = files.BeginTmpFile(CChipCfgFiles::APP);
    files.AppendTmpFile(w, small.data(), small.size());
    EXPECT_EQ(files.FinishTmpFile(w, false), 0);
    EXPECT_TRUE(listing().empty());
    ASSERT_EQ(save(CChipCfgFiles::APP, big), 0);
    files.RetireFiles();
    files.RemoveSpares();
    EXPECT_TRUE(listing().empty());
}

TEST(ProjCreateInfo, PayloadRoundTrip)
{
    ProjCreateInfo info;
    info.ChipName = "W25Q128JVSIQ";
    info.Adapter = "ADP-SOP8";
    info.FunctionMode = "Program";
    info.TargetFile = "/data/out.pyj";
    info.TemplatePath = "/not/stored";
    info.Pairs = {{"Option", "{CHECKID}{TRUE}"}, {"DrvVoltage", "{VCCP}{3.3}"}};
    CSerial s;
    s << uint8_t(0xAA);
    ASSERT_EQ(info.Serial(s), 0);
    std::vector<uint8_t> bytes(s.GetData(), s.GetData() + s.GetLength());

    ProjCreateInfo back;
    back.Pairs = {{"Kept", "{A}{B}"}};
    ASSERT_EQ(back.SerialIn(s), 0);
    EXPECT_EQ(back.ChipName, "W25Q128JVSIQ");
    EXPECT_EQ(back.Adapter, "ADP-SOP8");
    EXPECT_EQ(back.FunctionMode, "Program");
    EXPECT_EQ(back.TargetFile, "/data/out.pyj");
    EXPECT_EQ(back.TemplatePath, "");
    ASSERT_EQ(back.Pairs.size(), 3u);   // read pairs are appended
    EXPECT_EQ(back.Pairs[2].second, "{VCCP}{3.3}");

    // A short payload changes nothing (the cuts end inside a number; a text
    // without its zero is the stream's to hand over).
    const size_t pairBytes = 7 + 16 + 11 + 12;
    for (size_t cut : {size_t(0), size_t(5), bytes.size() - pairBytes - 2}) {
        CSerial part(bytes.data(), uint32_t(cut));
        ProjCreateInfo r;
        r.ChipName = "old";
        EXPECT_EQ(r.SerialIn(part), rcode::project::kRefused) << cut;
        EXPECT_EQ(r.ChipName, "old");
        EXPECT_TRUE(r.Pairs.empty());
    }
    // No pairs: the five fields and nothing else.
    ProjCreateInfo none;
    none.ChipName = "C";
    ASSERT_EQ(none.Serial(s), 0);
    EXPECT_EQ(s.GetLength(), 2u + 1 + 4 + 1 + 1 + 4);
    ProjCreateInfo r;
    ASSERT_EQ(r.SerialIn(s), 0);
    EXPECT_EQ(s.GetLength(), 0u);
}

namespace {
// Sets the folder's last change an hour back: older than a leftover's age.
void MakeOld(const fs::path& folder)
{
    struct timespec times[2] = {};
    times[0].tv_sec = times[1].tv_sec = std::time(nullptr) - 3600;
    ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << folder;
}
} // namespace

// What programs killed at any step of making, using or removing their
// folders leave under tmp, and what the next program's sweep takes: a folder
// whose lock file is free under its final name; an old one whose lock file
// is free under its first name; an old empty one. A folder being made stays
// (its lock file held under its first name, or young without a held lock),
// and so does one that holds files but no lock file (no folder of ours).
TEST(ChipCfgFiles, LeftoversOfEveryStepAreSweptFoldersBeingMadeStay)
{
    LogCapture log;
    TempDir dir;
    const fs::path tmp = dir.path / "tmp";
    struct Case {
        const char* name;
        const char* lock;   // the lock file's name, none when null
        bool held;          // the lock held through another open file description
        const char* file;   // another file in the folder
        bool old;
        bool swept;
    } cases[] = {
        {"empty and old: killed before its lock file, or a sweep killed after the lock", nullptr, false, nullptr, true, true},
        {"empty and young: just made", nullptr, false, nullptr, false, false},
        {"first-name lock free and old: killed before naming it", CChipCfgFiles::kNewLockName, false, nullptr, true, true},
        {"first-name lock free and young: not held yet", CChipCfgFiles::kNewLockName, false, nullptr, false, false},
        {"first-name lock held and old: its program stopped", CChipCfgFiles::kNewLockName, true, nullptr, true, false},
        {"lock free and young, files gone: a sweep killed before the lock", CChipCfgFiles::kLockName, false, nullptr, false, true},
        {"lock free with a file", CChipCfgFiles::kLockName, false, "Demo_drv.ko", false, true},
        {"lock held and old", CChipCfgFiles::kLockName, true, "burn.app", true, false},
        {"a file and no lock, old", nullptr, false, "burn.app", true, false},
    };
    std::vector<int> held;
    std::vector<fs::path> folders;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const fs::path folder = tmp / (std::string(CChipCfgFiles::kOwnPrefix) + "case" + std::to_string(i));
        ASSERT_TRUE(fs::create_directories(folder));
        if (c.file) {
            ASSERT_TRUE(support::WriteFile((folder / c.file).string(), "x"));
        }
        if (c.lock) {
            const int fd = ::open((folder / c.lock).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0);
            held.push_back(fd);
            if (c.held) {
                ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
            } else {
                ::close(held.back());
                held.pop_back();
            }
        }
        if (c.old) {
            ASSERT_NO_FATAL_FAILURE(MakeOld(folder));
        }
        folders.push_back(folder);
    }

    CChipCfgFiles next;
    next.SetTmpFolder(CString(tmp.string()));
    ASSERT_FALSE(next.OwnFolder().IsEmpty());
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(fs::exists(folders[i]), !c.swept) << c.name;
        if (!c.swept && c.lock) {
            EXPECT_TRUE(fs::exists(folders[i] / c.lock)) << c.name;
        }
    }
    for (int fd : held) ::close(fd);
}

// Another program sweeps tmp exactly when the lock file of a folder being
// made is there but not yet held: the folder is not taken. Were the lock
// file named ".lock" before it is held, the sweep would take the folder for
// a leftover and its program would go on in a removed folder. A program
// stalled at that step beyond a leftover's age loses its folder to the sweep
// and makes another one.
TEST(ChipCfgFiles, AFolderIsNotSweptWhileItsLockIsMade)
{
    LogCapture log;
    TempDir dir;
    const CString tmp(dir.str() + "/tmp");
    for (const bool stalled : {false, true}) {
        SCOPED_TRACE(stalled ? "stalled" : "at once");
        std::vector<std::string> steps;
        CChipCfgFiles maker([&](const std::string& folder) {
            steps.push_back(folder);
            if (stalled && steps.size() == 1) MakeOld(folder);
            CChipCfgFiles other;
            other.SetTmpFolder(tmp);
            EXPECT_FALSE(other.OwnFolder().IsEmpty());
        });
        maker.SetTmpFolder(tmp);
        const std::string own = maker.OwnFolder().str();
        ASSERT_FALSE(own.empty());
        ASSERT_EQ(steps.size(), stalled ? 2u : 1u);
        EXPECT_EQ(own, steps.back());
        EXPECT_TRUE(fs::exists(own + "/" + CChipCfgFiles::kLockName));
        // Held: a later program's sweep leaves it too, and the chip files go there.
        {
            CChipCfgFiles later;
            later.SetTmpFolder(tmp);
            EXPECT_FALSE(later.OwnFolder().IsEmpty());
        }
        ASSERT_EQ(maker.SetOwnFile(CChipCfgFiles::APP, "burn.app"), 0);
        ASSERT_EQ(maker.SaveTmpFile(CChipCfgFiles::APP, CSerial(reinterpret_cast<const uint8_t*>("app"), 3)), 0);
        EXPECT_EQ(maker.GetFile(CChipCfgFiles::APP), CString(own + "/burn.app"));
        EXPECT_EQ(support::ReadFile(own + "/burn.app"), "app");
        EXPECT_EQ(maker.OwnFolder(), CString(own));
    }
}
