// Where the run's logs live on disk: the log root from the settings, one
// folder per day under it (expired ones deleted at start), the run log opened
// at start inside the day folder, and one optional plain-text log per site.
#pragma once

#include "common/platform/CString.h"

#include <ctime>
#include <string>

class CBaseView;
class CLogMsg;

// Reads [Log] LogPath, LogSize and LogDay of MultiCfg.ini in the program
// folder: the log root, the run log's roll-over limit and the expiry days.
// 0, or -3 when LogPath is present but empty: the log root is then the
// default folder and nothing else changes. A LogDay below 0 keeps the
// default 0 (nothing expires). A setting replaced by its default is
// described in note, for the run log once it is open.
int LoadLogConfig(CString* note = nullptr);
CString GetLogPath();
int GetLogExpiryDays();

// Deletes the day folders under the log root created more than the expiry
// days ago; 0, or -38 when the log root cannot be listed. Only folders named
// as day folders (YYYY-MM-DD) are touched, and symbolic links are never
// followed. The clock is a parameter so that ages can be tested.
int DeleteExpiredLogs();
int DeleteExpiredLogs(std::time_t now);
bool IsDayFolderName(const std::string& name);

// Creates the folder "name" under the log root and makes it the current log
// folder; 0, or -40 when its parent does not exist (the folder is returned
// and made current either way).
int CreateLogFolder(CString& folder, const CString& name);
CString GetCurrentLogFolder();

// The start sequence of the program and of the server without its window:
// settings, expiry, today's folder and the run log "log_HH-MM-SS.html" in it,
// opened with the owner as run-log owner and the sink; a settings problem is
// logged into it. The InitLog result.
int StartRunLog(CLogMsg* owner, CBaseView* sink);

// Per-site plain-text logs in the current log folder, keyed by the site's
// alias. Lines of one site never interleave, whichever thread writes them.
void OpenSiteLog(const CString& site, const CString& projectName);
void PrintSiteLog(int level, const CString& site, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void CloseSiteLog(const CString& site);
// Path of the site's open log, empty when it has none.
CString GetSiteLogPath(const CString& site);
