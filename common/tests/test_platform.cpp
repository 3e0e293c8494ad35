/*
 * Checks Windows-style helpers on a POSIX system: the string class, ini functions, code page
 * conversion, waitable objects, library loading, path helpers, the message box hook and the clock.
 * Tests that need files work in a temporary folder of their own and compare the raw file text as
 * well as what the readers return. Tests that cross a process boundary fork a child, which reports
 * through its exit code. The local code page and the message box hook are settings that outlive a
 * test, so the tests that change them put them back at the end.
 */
#include "common/platform/AppDir.h"
#include "common/platform/CString.h"
#include "common/platform/CodePage.h"
#include "common/platform/DynLib.h"
#include "common/platform/IniFile.h"
#include "common/platform/MsgBoxHook.h"
#include "common/platform/Sync.h"
#include "common/platform/TimeUtil.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/fsuid.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

using support::ReadFile;
using support::TempDir;

TEST(CString, FormatAndSlices)
{
    CString s;
    s.Format("%s-%04d", "ab", 7);
    EXPECT_EQ(s, "ab-0007");
    EXPECT_EQ(s.Left(2), "ab");
    EXPECT_EQ(s.Right(4), "0007");
    // Positions count from 0: in "ab-0007" the digits take 3 to 6, so the last '0' is at 5. A
    // start of 30 lies past the end and gives an empty text, not an error.
    EXPECT_EQ(s.Mid(3, 2), "00");
    EXPECT_EQ(s.Mid(30), "");
    EXPECT_EQ(s.ReverseFind('0'), 5);
    // A result of 5000 characters must come out whole, so Format cannot rely on a small fixed
    // buffer.
    std::string big(5000, 'x');
    s.Format("%s", big.c_str());
    EXPECT_EQ(s.GetLength(), 5000);
    CString t("  a,b;;c  ");
    t.Trim();
    int pos = 0;
    std::vector<std::string> toks;
    // Tokenize sets pos below 0 when nothing is left, so the loop tests pos and not the token. The
    // empty piece between the two semicolons is skipped.
    for (CString tok = t.Tokenize(",;", pos); pos >= 0; tok = t.Tokenize(",;", pos)) toks.push_back(tok.str());
    EXPECT_EQ(toks, (std::vector<std::string>{"a", "b", "c"}));
    CString buf;
    std::strcpy(buf.GetBuffer(16), "xyz");
    // Without a length, ReleaseBuffer measures up to the terminator: 3 characters, not the 16 that
    // were asked for.
    buf.ReleaseBuffer();
    EXPECT_EQ(buf.GetLength(), 3);
    EXPECT_EQ(CString("ABC").CompareNoCase("abc"), 0);
}

TEST(IniFile, MissingFileGivesDefaults)
{
    TempDir d;
    std::string f = d / "none.ini";
    char out[64];
    // The count returned leaves out the terminator, so "dflt" gives 4.
    EXPECT_EQ(GetPrivateProfileString("Sec", "Key", "dflt", out, sizeof out, f.c_str()), 4u);
    EXPECT_STREQ(out, "dflt");
    EXPECT_EQ(GetPrivateProfileInt("Sec", "Key", 42, f.c_str()), 42u);
    // Reading must not create the file as a side effect.
    EXPECT_FALSE(fs::exists(f));
}

TEST(IniFile, WriteCreatesFileAndSectionAndReadsBackIgnoringCase)
{
    TempDir d;
    std::string f = d / "a.ini";
    ASSERT_EQ(WritePrivateProfileString("Log", "LogSize ", "5", f.c_str()), 1);
    ASSERT_EQ(WritePrivateProfileString("Log", "Path", " C:\\log ", f.c_str()), 1);
    ASSERT_EQ(WritePrivateProfileString("Other", "x", "\"quoted\"", f.c_str()), 1);
    // The key keeps its spelling, trailing blank included.
    EXPECT_EQ(ReadFile(f), "[Log]\nLogSize =5\nPath= C:\\log \n[Other]\nx=\"quoted\"\n");

    struct Case { const char* sec; const char* key; const char* expect; };
    // Section and key match without regard to case or outer blanks, so "logsize " finds "LogSize
    // ". Values lose their outer blanks and one pair of quotes on reading, though the file keeps
    // both. A missing key or section gives the default "dd".
    const Case cases[] = {
        {"Log", "LogSize", "5"}, {"LOG", "logsize ", "5"}, {" log ", "PATH", "C:\\log"},
        {"other", "X", "quoted"}, {"Log", "Missing", "dd"}, {"Nope", "Path", "dd"},
    };
    for (const auto& c : cases) {
        char out[64];
        GetPrivateProfileString(c.sec, c.key, "dd", out, sizeof out, f.c_str());
        EXPECT_STREQ(out, c.expect) << c.sec << "/" << c.key;
    }
    EXPECT_EQ(GetPrivateProfileInt("log", "LOGSIZE", 0, f.c_str()), 5u);
}

TEST(IniFile, IntParsingAndTruncation)
{
    TempDir d;
    std::string f = d / "i.ini";
    std::ofstream(f) << "[S]\r\nneg=-3\r\nhex=0x1F\r\nword=abc\r\nlead=12abc\r\nlong=abcdefgh\r\n";
    // The function returns an unsigned value, so a negative number has to be cast back to int.
    EXPECT_EQ(int(GetPrivateProfileInt("S", "neg", 0, f.c_str())), -3);
    EXPECT_EQ(GetPrivateProfileInt("S", "hex", 0, f.c_str()), 31u);
    // The default 9 stands in only for a missing key. A key whose text does not start with a
    // number gives 0, and "12abc" gives the leading 12.
    EXPECT_EQ(GetPrivateProfileInt("S", "word", 9, f.c_str()), 0u);
    EXPECT_EQ(GetPrivateProfileInt("S", "lead", 0, f.c_str()), 12u);
    char small[4];
    // Four bytes hold three characters and the terminator, so "abcdefgh" is cut to "abc" and 3 is
    // returned.
    EXPECT_EQ(GetPrivateProfileString("S", "long", "", small, sizeof small, f.c_str()), 3u);
    EXPECT_STREQ(small, "abc");
}

TEST(IniFile, DeleteKeyAndSectionKeepOtherLines)
{
    TempDir d;
    std::string f = d / "d.ini";
    std::ofstream(f) << "; header comment\n[A]\nk1=1\nk2=2\n[B]\nk=3\n";
    // A null value deletes the key; a null key, as in the next call, deletes the section with its
    // keys.
    WritePrivateProfileString("A", "k1", nullptr, f.c_str());
    WritePrivateProfileString("B", nullptr, nullptr, f.c_str());
    EXPECT_EQ(ReadFile(f), "; header comment\n[A]\nk2=2\n");
    char list[64];
    // A null section lists the section names, each followed by a zero byte. Only "A" is left, so n
    // is 2, and the compare goes by length because the text contains a zero.
    unsigned n = GetPrivateProfileString(nullptr, nullptr, "", list, sizeof list, f.c_str());
    EXPECT_EQ(std::string(list, n), std::string("A\0", 2));
}

TEST(IniFile, AtomicWriteLeavesNoTemporaryAndOldFileOnFailure)
{
    TempDir d;
    std::string f = d / "c.ini";
    ASSERT_TRUE(IniWriteInt(f.c_str(), "S", "k", 1));
    for (auto& e : fs::directory_iterator(d.path)) EXPECT_EQ(e.path().filename(), "c.ini");
    // A folder that cannot take the temporary file: the write fails cleanly.
    EXPECT_FALSE(IniWriteInt((d / "missing/x.ini").c_str(), "S", "k", 1));
    EXPECT_EQ(IniGetInt(f.c_str(), "S", "k", 0), 1);
}

// A settings file the process may not read is never replaced by a file that
// holds only the key being written.
TEST(IniFile, WriterNeverRewritesAFileItCouldNotRead)
{
    TempDir d;
    const std::string f = d / "s.ini";
    const std::string before = "[A]\nkeep=1\n[B]\nx=2\n";
    std::ofstream(f) << before;
    // The folder stays writable, the file only writable: as an operator
    // account would meet it. Root reads everything, so the write runs on a
    // thread whose file-system identity is another user's.
    const uid_t other = ::geteuid() == 0 ? 65534 : ::geteuid();
    ASSERT_EQ(::chown(d.path.c_str(), other, other), 0);
    ASSERT_EQ(::chown(f.c_str(), other, other), 0);
    ASSERT_EQ(::chmod(f.c_str(), 0200), 0);
    // The start values differ from the expected results, so 0 and -2 can only come from the calls.
    // The default -2 also differs from the stored 2.
    int written = -1, readBack = -1;
    // On Linux setfsuid changes the calling thread alone, so the rest of the test keeps its own
    // identity. Joining at once orders the two results before the checks.
    std::thread([&] {
        ::setfsuid(other);
        ::setfsgid(other);
        written = WritePrivateProfileString("A", "new", "3", f.c_str());
        readBack = IniGetInt(f.c_str(), "A", "keep", -2);
        ::setfsuid(0);
        ::setfsgid(0);
    }).join();
    EXPECT_EQ(written, 0);
    EXPECT_EQ(readBack, -2);   // could not be read: the default
    ::chmod(f.c_str(), 0600);
    EXPECT_EQ(ReadFile(f), before);
    for (auto& e : fs::directory_iterator(d.path)) EXPECT_EQ(e.path().filename(), "s.ini");
    // A missing file is still created.
    EXPECT_EQ(WritePrivateProfileString("A", "k", "1", (d / "new.ini").c_str()), 1);
}

TEST(CodePage, TextAB)
{
    std::string out;
    ASSERT_TRUE(cp::LocalToUtf8("AB", out));
    EXPECT_EQ(out, "AB");
    ASSERT_TRUE(cp::LocalToUtf16LE("AB", out));
    // The length 4 is given because a plain literal would end at its first zero byte.
    EXPECT_EQ(out, std::string("A\0B\0", 4));
    ASSERT_TRUE(cp::Utf16LEToLocal(std::string("A\0B\0", 4), out));
    EXPECT_EQ(out, "AB");
    EXPECT_FALSE(cp::Utf8ToLocal("\xC3", out));   // incomplete sequence
}

TEST(CodePage, GbkLocal)
{
    cp::SetLocalCodePage("GBK");
    std::string gbk, back;
    ASSERT_TRUE(cp::Utf8ToLocal("\xE4\xB8\xAD", gbk));   // one Chinese character
    EXPECT_EQ(gbk, "\xD6\xD0");
    ASSERT_TRUE(cp::LocalToUtf8(gbk, back));
    EXPECT_EQ(back, "\xE4\xB8\xAD");
    // A GBK setting left behind would change the conversions in tests that run later in the same
    // process.
    cp::SetLocalCodePage("UTF-8");
}

TEST(Sync, EventAutoAndManualReset)
{
    // The first argument chooses manual reset, the second the starting state. With automatic reset
    // one successful wait uses up the signal, so the wait after it times out.
    CEvent autoEv(false, false);
    EXPECT_EQ(autoEv.Wait(10), WAIT_TIMEOUT);
    autoEv.Set();
    EXPECT_EQ(autoEv.Wait(0), WAIT_OBJECT_0);
    EXPECT_EQ(autoEv.Wait(0), WAIT_TIMEOUT);
    CEvent manual(true, false);
    std::thread t([&] { Sleep(20); manual.Set(); });
    EXPECT_EQ(manual.Wait(5000), WAIT_OBJECT_0);
    // A manual event stays set after a wait, so a second wait succeeds at once.
    EXPECT_EQ(manual.Wait(0), WAIT_OBJECT_0);
    t.join();
}

TEST(Sync, SemaphoreCountsAndMaximum)
{
    CSemaphore s(0, 2);
    EXPECT_TRUE(s.Release(2));
    // The count is already at its maximum of 2. The refused release must leave it there, so
    // exactly two waits succeed and the third times out.
    EXPECT_FALSE(s.Release(1));
    EXPECT_EQ(s.Wait(0), WAIT_OBJECT_0);
    EXPECT_EQ(s.Wait(0), WAIT_OBJECT_0);
    EXPECT_EQ(s.Wait(5), WAIT_TIMEOUT);
}

TEST(Sync, NamedMutexRefusesSecondHolderAndOtherProcess)
{
    TempDir d;
    CNamedMutex a("Pylon_USB_0001", d.path.string());
    CNamedMutex b("Pylon_USB_0001", d.path.string());
    ASSERT_TRUE(a.TryLock());
    // The lock belongs to the object, not the process: a second object of the same name is refused
    // even here.
    EXPECT_FALSE(b.TryLock());
    pid_t pid = fork();
    if (pid == 0) {
        CNamedMutex c("Pylon_USB_0001", d.path.string());
        // The child exits with 0 when it was refused. _exit skips destructors, so its copies of a,
        // b and the folder are not torn down while the parent still uses them.
        _exit(c.TryLock() ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    a.Unlock();
    EXPECT_TRUE(b.TryLock());
}

TEST(Sync, NamedSemaphoreAcrossProcesses)
{
    CNamedSemaphore s;
    // The process id keeps test runs at the same time from sharing one semaphore.
    std::string name = "mp_test_sem_" + std::to_string(getpid());
    // Created before the fork, since the child opens it without the create flag. The count starts
    // at 0, so the parent's wait can end well only through the child's release.
    ASSERT_TRUE(s.Open(name, true, 0));
    pid_t pid = fork();
    if (pid == 0) {
        CNamedSemaphore c;
        _exit(c.Open(name, false) && c.Release() ? 0 : 1);
    }
    EXPECT_EQ(s.Wait(5000), WAIT_OBJECT_0);
    int status = 0;
    waitpid(pid, &status, 0);
    s.Unlink();
}

TEST(DynLib, LoadsDllNameAsSoFromGivenFolderAndReportsMissing)
{
    // The path is built from the working directory, so the test must run where the plug folder
    // lies.
    std::string plug = fs::absolute("plug/TestPlug.dll").string();
    HMODULE h = LoadLibrary(plug.c_str());
    ASSERT_NE(h, nullptr) << GetLastLoadError();
    auto fn = GetProc<int (*)(int)>(h, "TestPlugAnswer");
    ASSERT_NE(fn, nullptr);
    // Called before FreeLibrary, because the function pointer is no longer valid once the library
    // is unloaded.
    EXPECT_EQ(fn(20), 41);
    EXPECT_EQ(GetProcAddress(h, "NoSuchExport"), nullptr);
    EXPECT_FALSE(GetLastLoadError().empty());
    EXPECT_EQ(FreeLibrary(h), 1);
    EXPECT_EQ(LoadLibrary("definitely_missing.dll"), nullptr);
}

TEST(AppDir, PathHelpers)
{
    EXPECT_EQ(ToNativePath("data\\x\\y.ini"), "data/x/y.ini");
    EXPECT_EQ(DllToSo("DataPane.dll"), "DataPane.so");
    EXPECT_EQ(DllToSo("abc.DLL"), "abc.so");
    // Both kinds of separator are refused, and so is a leading "..", even in "..x.dll", which
    // names no parent folder.
    for (const char* bad : {"", "..", "a/b.dll", "a\\b.dll", "..x.dll"}) EXPECT_FALSE(IsBareFileName(bad)) << bad;
    EXPECT_TRUE(IsBareFileName("SumCalc.dll"));
    EXPECT_FALSE(AppDir().empty());
}

TEST(MsgBoxHook, DefaultAnswersSafelyAndHookReplaces)
{
    // With no hook set, questions get the declining answer, No or Cancel, and a box with only an
    // OK button gets OK.
    SetMsgBoxHook(nullptr);
    EXPECT_EQ(ShowMessageBox("t", "c", MB_YESNO), IDNO);
    EXPECT_EQ(ShowMessageBox("t", "c", MB_OKCANCEL), IDCANCEL);
    EXPECT_EQ(ShowMessageBox("t", "c", MB_OK), IDOK);
    SetMsgBoxHook([](const std::string&, const std::string&, unsigned) { return IDYES; });
    EXPECT_EQ(ShowMessageBox("t", "c", MB_YESNO), IDYES);
    SetMsgBoxHook(nullptr);
}

TEST(TimeUtil, TicksMoveForward)
{
    uint64_t a = GetTickCount64();
    Sleep(5);
    // The bound of 4 leaves one tick of slack against the 5 ms sleep.
    EXPECT_GE(GetTickCount64() - a, 4u);
    SYSTEMTIME st;
    GetLocalTime(&st);
    EXPECT_GE(st.wYear, 2024);
    EXPECT_LT(st.wMilliseconds, 1000);
}
