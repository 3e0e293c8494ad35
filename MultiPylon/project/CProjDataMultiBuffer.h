// The project's data buffer. This holds the folders the project object
// sets (the buffer folder from the settings and the base folder) and the
// imported-files texts it reads; the regions over DataPane join with the
// data-buffer work.
#pragma once

#include "CSerial.h"
#include "CString.h"

#include <cstdint>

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
        m_keptMap.Clear();
    }

    // The valid-data map the project file carried, kept to be sent as it is.
    void LoadALVBuff(CSerial& stream)
    {
        m_keptMap.Clear();
        if (stream.GetLength()) m_keptMap.SerialInBuff(stream.GetLength(), stream.GetData());
    }
    // Appends the valid-data map of the buffer for the block size (nothing
    // when there is none); 0, or -1 when the stream fails.
    int SerialALVBuff(CSerial& out, uint32_t blockSize)
    {
        (void)blockSize;
        try {
            if (m_keptMap.GetLength()) out.SerialInBuff(m_keptMap.GetLength(), m_keptMap.GetData());
        } catch (...) {
            return -1;
        }
        return 0;
    }

protected:
    CString m_bufferFolder;
    CString m_baseFolder;
    CString m_importFileName;
    CString m_importedFilesText;
    CSerial m_keptMap;
};
