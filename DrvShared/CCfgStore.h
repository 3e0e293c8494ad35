// Saving a configuration page to a ".cfg" file and loading one back into
// the driver parameter record. A save writes the log "<file>.log" beside
// the file; a load logs through the record's logger. Names of the driver
// library, XML description and help file that a file carries are taken as
// bare file names in the chip database's bin folder only.
#pragma once

#include "CCfgPage.h"
#include "DrvParaApi.h"
#include "common/platform/CString.h"

#include <functional>

class CCfgStore {
public:
    CCfgStore(DrvPara* para, CString chipBinDir) : m_para(para), m_binDir(std::move(chipBinDir)) {}

    // Shows the log of a save when it is done (the dialogs open it in the
    // system's text viewer); none keeps it closed.
    void SetLogViewer(std::function<void(const CString&)> viewer) { m_viewer = std::move(viewer); }

    // Stores the page into the record and writes the file; a failed save
    // leaves an existing file as it was. Shows the outcome in a message box.
    bool Save(CCfgPage& page, const CString& path);
    // Reads the file whole and, only when every block is sound, puts it into
    // the record (chip information, configuration area, buffer map) and
    // extracts the XML description into the bin folder.
    bool Load(const CString& path);

    // "<bin>/<name>" of a path's file name; empty when the name is not bare.
    CString InBinDir(const CString& path) const;

private:
    DrvPara* m_para;
    CString m_binDir;
    std::function<void(const CString&)> m_viewer;
};
