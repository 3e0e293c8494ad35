// The crash record. A fatal signal (segmentation fault, bus error, illegal
// instruction, arithmetic fault, abort — which an uncaught C++ exception
// ends in) is handled on an alternate stack: the handler writes
// "CreateMiniDump.dmp" beside the program (signal, fault address, registers,
// backtrace and memory map), writes the fatal message to the standard error,
// starts the program folder's CrashNotice to show it on the display the
// program runs on (when it runs on one), in the program's language, and ends
// the process at once with status 128 + the signal number. Nothing in the
// crashed process is waited for: the box comes from a process of its own,
// so a crash of the window's thread shows it as soon as any other. Each
// crash replaces the previous record.
#pragma once

#include <csignal>
#include <string>

// The fatal message shown to the operator.
extern const char* const kFatalCrashMessage;

// Installs the handler for the whole process and an alternate stack for the
// calling thread. Call once at start-up, before plug-ins are loaded.
// noticeTranslation: the program's translation file, which the notice shows
// the message in; empty for English. A later call keeps the first one's.
void InstallCrashHandler(const std::string& noticeTranslation = std::string());
// Puts the handler back on every fatal signal whose handler another library
// replaced since; non-zero when all of them are the crash handler again.
// Call it after loading outside libraries.
int LockUnhandledExceptionFilter();
// A stack overflow can be recorded only on a thread that has its own
// alternate signal stack: every long-lived thread calls this once (it is
// freed when the thread ends). InstallCrashHandler does it for its caller.
void InstallCrashAltStack();
// The program that shows the fatal message, in the program folder:
// CrashNotice <text> <caption> [<translation file>].
extern const char* const kCrashNoticeName;

// The signal handler itself.
void UnhandledExceptionHandler(int sig, siginfo_t* info, void* context);
// Writes the crash record to path; async-signal-safe, silent on failure.
void CreateMiniDump(const char* path, int sig, const siginfo_t* info, const void* context);
