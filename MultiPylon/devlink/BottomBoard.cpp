/*
 * Asks the programmer for its bottom board and stores what it reports about boards and chip UIDs
 * in the site record. Detection registers one handler for the board tags and then sends the custom
 * commands; the handler copies the incoming bytes into a stream and passes it to the save routine
 * for that tag. Detection and the name check then read the record, not the command's data, so the
 * name check depends on detection having run first.
 */
#include "BottomBoard.h"
#include "CPylonDev.h"
#include "common/CQJException.h"
#include "common/CSerial.h"
#include "CmdExchange.h"
#include "LinkLog.h"
#include "common/LogFolders.h"
#include "SITEINFO.h"
#include "common/ReturnCodes.h"

#include <cinttypes>
#include <cstring>

namespace {

void LogSaveFailure(CPylonDev* link, const char* what)
{
    LogLinkAndSite(link, 2, 1, "[Site:%s]%s", link->SiteAlias().GetString(), what);
}

// Each save reads from its own copy of the request's data; a short request
// keeps whatever was read before it ran out.
void SaveBottomBoardInfo(CPylonDev* link, SITEINFO* site, CSerial& in)
{
    try {
        uint32_t state = 0;
        in >> state;
        // Stored before the name is read, so a request that ends after the state changes the state
        // and leaves the old name.
        site->iBottomBoard = int32_t(state);
        char name[sizeof site->szBottomName];
        in.SerialOutBuff(sizeof name, name);
        // The programmer's 16 bytes need not end in a zero; the record's
        // name must, so that it is always a text.
        name[sizeof name - 1] = '\0';
        std::memcpy(site->szBottomName, name, sizeof name);
    } catch (const CQJException&) {
        LogSaveFailure(link, "Exception occurs, Save bottom board information failed");
    }
}

void SaveSKTUID(CPylonDev* link, SITEINFO* site, CSerial& in, bool all)
{
    try {
        CSerial& target = all ? site->allUidStream : site->uidStream;
        // Emptied first so that new UID data replace the earlier ones instead of being appended; a
        // request without data leaves the stream empty.
        target = CSerial();
        if (in.GetLength()) target.SerialInBuff(in.GetLength(), in.GetData());
        // Raised only once the copy has succeeded; an exception skips it and leaves the flag as it
        // was.
        if (all) site->dwAllUIDFlag = 1;
    } catch (const CQJException&) {
        LogSaveFailure(link, all ? "Exception occurs, Save AllSKT UId failed" : "Exception occurs, Save UId failed");
    }
}

void SaveBottomBoardUID(CPylonDev* link, SITEINFO* site, CSerial& in)
{
    try {
        uint64_t uid = 0;
        in >> uid;
        site->qwBottomUID = uid;
    } catch (const CQJException&) {
        LogSaveFailure(link, "Exception occurs, Save bottom board UID information failed");
    }
}

} // namespace

int32_t OnUIDTagRequest(CPylonDev* link, void*, uint32_t tag, uint32_t length, const uint8_t* data)
{
    if (tag != TAG_BOTTOM_BOARD && tag != TAG_UID_DATA && tag != TAG_ALL_UID_DATA && tag != TAG_BOTTOM_BOARD_UID)
        return rcode::kFailed;
    SITEINFO* site = link ? link->GetSite() : nullptr;
    // Nowhere to keep the data: answered as served, like a short request.
    if (!site) return 0;
    CSerial in;
    try {
        if (length && data) in.SerialInBuff(length, data);
    } catch (const CQJException&) {
        // No memory for the copy: every save below sees an empty stream.
    }
    switch (tag) {
    case TAG_BOTTOM_BOARD: SaveBottomBoardInfo(link, site, in); break;
    case TAG_UID_DATA: SaveSKTUID(link, site, in, false); break;
    case TAG_ALL_UID_DATA: SaveSKTUID(link, site, in, true); break;
    case TAG_BOTTOM_BOARD_UID: SaveBottomBoardUID(link, site, in); break;
    default: break;
    }
    return 0;
}

int DetectBottomBoard(CPylonDev* link)
{
    if (!link) return rcode::link::kBadArgument;
    // Registered before any command goes out, because the record is read as soon as the command
    // returns and the handler is what fills it.
    RegisterCustomTagHandler(link, TAG_BOTTOM_BOARD, link, OnUIDTagRequest);
    RegisterCustomTagHandler(link, TAG_BOTTOM_BOARD_UID, link, OnUIDTagRequest);
    int ret = CustomDoCmd(link, TAG_BOTTOM_BOARD, nullptr, 0);
    if (ret != 0) {
        LogLinkAndSite(link, 2, 1, "[Site:%s]%s", link->SiteAlias().GetString(), "Get bottom board information failed");
        return ret;
    }
    SITEINFO* site = link->GetSite();
    if (site && site->iBottomBoard == 1) {
        // The result is not checked: a missing UID only drops the log lines below, and detection
        // still returns success. All bits set in the stored UID counts as no UID.
        CustomDoCmd(link, TAG_BOTTOM_BOARD_UID, nullptr, 0);
        if (site->qwBottomUID != UINT64_MAX) {
            const CString alias = link->SiteAlias();
            link->PrintLog(0, "[Site:%s]Detect %s [%" PRIX64 "] in", alias.GetString(), site->szBottomName,
                           site->qwBottomUID);
            PrintSiteLog(1, alias, "[Site:%s]Detect %s [%" PRIX64 "] in", alias.GetString(), site->szBottomName,
                         site->qwBottomUID);
        }
    }
    return rcode::kOk;
}

// Judges by the stored state first: -1 is unknown and 0 means no board, both without looking at
// the name. Any other state needs an exact, case-sensitive match with one of the two known names.
int CheckBottomBoardName(CPylonDev* link)
{
    const SITEINFO* site = link ? link->GetSite() : nullptr;
    if (!site || site->iBottomBoard == -1) return rcode::link::kBoardUnknown;
    if (site->iBottomBoard == 0) return 1;
    // One byte longer than the field and zeroed, so the comparison ends even if the name fills the
    // whole field.
    char name[sizeof site->szBottomName + 1] = {};
    std::memcpy(name, site->szBottomName, sizeof site->szBottomName);
    if (std::strcmp(name, kBottomBoardKQ01) == 0 || std::strcmp(name, kBottomBoardKQ02) == 0) return 2;
    link->PrintLog(2, "BtmBoardName=%s is not support", name);
    return rcode::link::kBoardUnknown;
}
