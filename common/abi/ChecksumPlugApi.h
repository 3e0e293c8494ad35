/* The contract between the program and a chip checksum plug-in.
 *
 * A chip driver may come with a checksum plug-in: a shared library named
 * after the driver's algorithm file with ".chk" in place of ".ko", found in
 * the "bin" folder of the program data folder. The program loads it by its
 * absolute path for one checksum computation and frees it afterwards. It
 * looks up three exports by name, each optional, all with C linkage:
 *
 *   int32_t  DllGetCkSumName(char* names, int32_t size);
 *       Writes the names of the checksum kinds the plug-in offers into
 *       names (size bytes, zeroed by the caller; size is 1024) as
 *       consecutive zero-terminated texts and returns how many there are.
 *       Kind n of the list is checksum type n (1-based).
 *
 *   uint64_t DllCheckSum(ChecksumDllPara* para);
 *       Computes the checksum. A plug-in that exports DllGetCkSumName
 *       returns all 64 bits; one without it is of the older 32-bit kind and
 *       only the low 32 bits of its result count (the program masks them,
 *       so such a plug-in may declare its result as uint32_t).
 *
 *   int32_t  DllGetChecksumShow(ChecksumDllPara* para, char* text, int32_t size);
 *       Writes extended checksum information (size bytes, zeroed by the
 *       caller; size is 512) as the JSON text
 *       {"ChecksumToShow":[{"Name":"...","Value":"..."}, ...]} and returns
 *       0, or returns an error code of its own.
 *
 * Texts are zero-terminated in the program's local code page.
 *
 * The parameter block is the 64-bit form of the program's 32-byte block:
 * each pointer takes 8 bytes and the 64-bit word stays 8-byte aligned, so
 * the layout is the natural one of this struct on every 64-bit Linux
 * compiler (48 bytes, offsets fixed by the static checks below). The
 * objects behind dataBuffer and output are C++ objects of the program
 * (IDataBuffer.h, IOutput.h) called through their virtual functions; a
 * plug-in must be built with the same C++ ABI (GCC/Clang Itanium ABI).
 * They and the special buffer are valid only during the call.
 */
#ifndef CHECKSUM_PLUG_API_H
#define CHECKSUM_PLUG_API_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
class IDataBuffer;
class IOutput;
#else
typedef struct IDataBuffer IDataBuffer;
typedef struct IOutput IOutput;
#endif

typedef struct ChecksumDllPara {
    /* in: checksum type selected (1-based); out: the type computed */
    uint32_t checksumType;
    /* in: the chip record's driver parameter word (algorithm id) */
    uint32_t drvParam;
    /* in: the chip's special buffer and its length (1024) */
    uint8_t* spcBuff;
    uint32_t spcBuffLen;
    uint32_t reserved; /* 0; keeps the next pointer aligned */
    /* in: the project's data buffer */
    IDataBuffer* dataBuffer;
    /* in: where the plug-in's messages go */
    IOutput* output;
    /* in: the current buffer checksum; out: stored as the checksum extra */
    uint64_t extra;
} ChecksumDllPara;

#ifdef __cplusplus
static_assert(offsetof(ChecksumDllPara, checksumType) == 0);
static_assert(offsetof(ChecksumDllPara, drvParam) == 4);
static_assert(offsetof(ChecksumDllPara, spcBuff) == 8);
static_assert(offsetof(ChecksumDllPara, spcBuffLen) == 16);
static_assert(offsetof(ChecksumDllPara, dataBuffer) == 24);
static_assert(offsetof(ChecksumDllPara, output) == 32);
static_assert(offsetof(ChecksumDllPara, extra) == 40);
static_assert(sizeof(ChecksumDllPara) == 48);
#endif

typedef int32_t (*PFN_DllGetCkSumName)(char* names, int32_t size);
typedef uint64_t (*PFN_DllCheckSum)(ChecksumDllPara* para);
typedef int32_t (*PFN_DllGetChecksumShow)(ChecksumDllPara* para, char* text, int32_t size);

#define CHECKSUM_NAMES_SIZE 1024
#define CHECKSUM_SHOW_SIZE 512

#endif
