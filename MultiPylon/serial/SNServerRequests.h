// The serial-number data file's two messages to the verification server:
// the new file's description (PDU 0x40) when the project's data file is
// made, and each programmed socket's record with its database row (PDU
// 0x41) after it was appended to the file. Both go only while the client is
// connected; neither waits for an answer (the row's insert result arrives as
// PDU 0x08 and is read with CSNClientMng::TakeInsertResult).
#pragma once

#include "SNDataItem.h"

#include "common/platform/CString.h"
#include "project/ISNHost.h"

#include <cstdint>
#include <vector>

class CProjInfo;

// The payload of PDU 0x40: header image, u32 description length, the
// description JSON (PathName, ChipName, AdpName, CheckSum, SNGen in this
// order) and the info JSON.
std::vector<uint8_t> CreateFilePayload(const uint8_t (&header)[256], const SNDataFileDesc& desc, const CString& info);
// 0 (sent or not connected), -1 when the send failed or the payload exceeds
// a frame.
int SendCreateFileCMDToServer(const uint8_t (&header)[256], const SNDataFileDesc& desc, const CString& info);

// The database row of a programmed socket as the server takes it: the
// row's members in their order ("ProgramIndex", "SNT", "SNLocation",
// "SNLen", "UID", "ProgramStatus", "ProgramStart", "ProgramEnd",
// "VerifyStatus", "VerifyStart", "VerifyEnd", "VerifyPassCnt",
// "VerifyFailCnt"), then "SocketIndex" and "Cur_Dev", in cJSON's formatted
// layout (tab indentation). 0, or -3 when it cannot be built.
int GetUpdateDBInfoJson(CProjInfo& project, CString& out, int socket, const CString& device, const SNTableRecord& row);
// The payload of PDU 0x41: u32 record length, u32 second block length, both
// blocks, then the row JSON with its zero.
std::vector<uint8_t> InsertRowPayload(const SNDataItem& item, const CString& json);
// Appends the item to the project's data file, then sends it with its row
// to the server when the client is connected. The builder's result (0
// without a builder).
int WriteDataToSNBuildFile(CProjInfo& project, int socket, const CString& device, SNDataItem item);
