// The checks and the run of a firmware update, apart from its windows: the
// file's kind and header, which sites a programmer firmware fits, the
// question before an older firmware goes on, and one site's download with
// its release afterwards (the programmer restarts with the new firmware).
#pragma once

#include "FirmwareHeader.h"
#include "common/CLogMsg.h"
#include "common/platform/CString.h"

#include <cstdint>

struct SITEINFO;
class CDevMng;
class CDlgSiteBase;

class CFirmwareUpdate : public CLogMsg {
public:
    // The refusal text of a start, or empty when the file may go out; reads
    // the file's kind and header.
    CString CheckStart(size_t panels, const CString& path);
    int Kind() const { return m_header.kind; }
    const FirmwareHeader& Header() const { return m_header; }

    // 1 when a programmer firmware of this model family fits the site model:
    // "ZT4100" the bottom-board and single-site models, "ZT4700" the gang
    // and gang-C models; 0 otherwise.
    static int IsFirmwareForModel(const CString& siteModel, const CString& headerModel);
    // Whether the site of this serial number, model and firmware date gets
    // the file read by CheckStart: an MP firmware always; a programmer
    // firmware only when it fits the model (a mismatch is logged) and, when
    // its date is older than the site's, the operator said Yes.
    bool ShouldStart(const CString& sn, const CString& siteModel, const CString& siteFwDate);

    // One site's update on its worker: the download, and after success the
    // link closed, the panel taken out of the record (the release would free
    // it otherwise) and the site released from the device manager; site
    // becomes null then. 1 without site or link.
    static int RunUpdate(CDevMng* manager, SITEINFO*& site, const CString& path);

private:
    FirmwareHeader m_header;
};
