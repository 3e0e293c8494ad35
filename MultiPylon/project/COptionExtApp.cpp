/*
 * Keeps one database connection together with the current chip and adapter names, so that a lookup
 * needs only SetChip and a successful Open beforehand.
 */
#include "COptionExtApp.h"
#include "HostLinkSetting.h"

#include "common/platform/AppDir.h"
#include "common/PathText.h"

CString COptionExtApp::MakePath(const CString& folder)
{
    return (folder.IsEmpty() ? GetAppPath() : PylonFolder(folder)) + kRelPath;
}

int COptionExtApp::Open(const CString& folder)
{
    m_opened = m_db.Open(MakePath(folder)) == 0 ? 1 : 0;
    return m_opened;
}

void COptionExtApp::Close()
{
    m_db.Close();
    m_opened = 0;
}

int COptionExtApp::SetChip(const CString& chipName, const CString& adapterName)
{
    m_chipName = chipName;
    m_adapterName = adapterName;
    return 1;
}

int COptionExtApp::GetChipOption(OptionExtRow& out)
{
    // Both are tested because a failed upgrade makes Open return 0 while m_db still holds its
    // connection.
    if (!m_opened || !m_db.IsOpen()) return 0;
    return m_db.GetChipOption(m_chipName, m_adapterName, out);
}

CString COptionExtApp::GetErrMsg() const
{
    return m_opened ? m_db.GetErrMsg() : CString();
}

COptionExtApp& GOptionExtApp()
{
    static COptionExtApp instance;
    return instance;
}
