// The project's data buffer. This holds the folders the project object
// sets (the buffer folder from the settings and the base folder) and the
// imported-files texts it reads; the regions over DataPane join with the
// data-buffer work.
#pragma once

#include "CString.h"

class CProjDataMultiBuffer {
public:
    void SetBufferFolder(const CString& folder) { m_bufferFolder = folder; }
    CString GetBufferFolder() const { return m_bufferFolder; }
    void SetBaseFolder(const CString& folder) { m_baseFolder = folder; }
    CString GetBaseFolder() const { return m_baseFolder; }

    // The single imported file's name; empty when there are several or none.
    CString GetImportFileName() const { return m_importFileName; }
    // The imported-files information as text for the files-imports view.
    CString GetImportedFilesText() const { return m_importedFilesText; }
    void Reset()
    {
        m_importFileName.Empty();
        m_importedFilesText.Empty();
    }

protected:
    CString m_bufferFolder;
    CString m_baseFolder;
    CString m_importFileName;
    CString m_importedFilesText;
};
