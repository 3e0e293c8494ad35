// How the programmer writes serial numbers: the project's serial-number
// setting, the MultiDirect mode in which the host sends every socket's serial
// number before an operation, the chip-UID mode, the serial-number flag tag
// and the verification list of the serial-number server.
//
// The link's SN mode word (CPylonDev::m_dwSNMode) records the first word of
// the last setting the programmer took: 0 none, 1 generator parameters,
// 2 two texts, 4 MultiDirect.
#pragma once

#include <cstdint>
#include <vector>

class CPylonDev;
class CProjInfo;
class CSerial;

// One entry of the verification server's "SNInfo" array: three words handed
// to the programmer unchanged.
struct SNBatchParam {
    uint32_t words[3];
};

enum : uint32_t {
    CMD_SN_CONFIG = 24,
    CMD_MULTIDIRECT_SN = 35,
    TAG_SN_FLAG = 0x20000120,
    TAG_UID_MODE = 0x20000301,
    SN_MODE_MULTIDIRECT = 4,
};

// 0 or -38. Nothing is sent for a project without a serial-number mode.
int DownloadSNConfig(CProjInfo& project, CPylonDev* link);
// Any non-zero enable sends 4, zero sends 0; 0 or -38.
int SetMultiDirectMode(CPylonDev* link, uint32_t enable);
// The stream's unread bytes go down as they are; the stream is not consumed.
int DownloadMultiDirectSN(const CSerial& stream, CPylonDev* link);
int SendSNFlagTag(CPylonDev* link);
int SendUIDMode(CPylonDev* link, uint32_t uidMode);
// The count and the entries in list order; 0 without sending when the block
// cannot be had.
int SendSNVerifyList(const std::vector<SNBatchParam>& list, CPylonDev* link);
