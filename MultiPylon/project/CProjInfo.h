// The one project object of the program: every part of the loaded project is
// a member of the global instance, from load to close. A project is loaded
// exactly when the project name is not empty.
//
// This holds the members the programmer link reads; the project-file work
// fills in the rest of the composition.
#pragma once

#include "CLogMsg.h"
#include "CString.h"
#include "CChipSpcBuff.h"
#include "IChipSpcBuff.h"
#include "IDataBuffer.h"

#include <cstdint>
#include <map>
#include <mutex>

class CProjInfo {
public:
    CProjInfo();
    virtual ~CProjInfo();
    CProjInfo(const CProjInfo&) = delete;
    CProjInfo& operator=(const CProjInfo&) = delete;

    // printf-style, through the logger; a text over 2046 characters is not
    // logged and its length is returned.
    int PrintLog(int level, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

    // Opens the run log with the project's log channel as its owner.
    int OpenHtmlLog(const CString& path, CBaseView* sink) { return CLogMsg::InitLog(&m_log, path, sink); }

    bool IsLoaded() const { return !m_strProjName.IsEmpty(); }

    // Replaces every path variable ("$PRJNAME", "$PRJPATH") by its value, in map order.
    void ReplacePathVars(CString& text) const;
    CString GetPathVarValue(const CString& name) const;
    void SetPathVar(const CString& name, const CString& value);
    void ClearPathVars();

    // The project's data: the loaded project's buffer (none until a project
    // builds one) and the chip's special buffer.
    IDataBuffer* GetDataBuffer() const { return m_pDataBuffer; }
    void SetDataBuffer(IDataBuffer* buffer) { m_pDataBuffer = buffer; }

    CLogMsg m_log;                 // the project's log channel, owner of the run log
    CChipSpcBuff m_spcData;                // chip special buffer (request 156 fills it)
    IChipSpcBuff m_spcBuff{&m_spcData};   // the same as a data buffer
    CString m_strProjName;         // empty: no project loaded
    CString m_strProjFilePath;     // path of the loaded project file
    CString m_strWorkFolder;       // the program folder, set at every load

private:
    IDataBuffer* m_pDataBuffer = nullptr;
    mutable std::mutex m_varLock;
    std::map<CString, CString> m_pathVars;
};

// The global project object.
CProjInfo& GProjInfo();
