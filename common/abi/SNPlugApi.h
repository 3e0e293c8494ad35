/* The contract between the program and a serial-number generator plug-in.
 *
 * A generator is a shared library in the "sngen" folder of the program
 * folder, named after the generator ("sngen/<name>.so"). The program's
 * generator host binds one at a time by name, keeps its settings as an
 * opaque blob (stored in SNC files), shows its settings window, and asks it
 * for the serial-number record of one index per socket to be programmed.
 *
 * Every export is a plain C function returning int; all but
 * SNGetCapability take the host's context record as first argument. Only
 * the exports below need to be visible.
 *
 *   SNGetCapability()                         required; never called
 *   SNCreateWindow(ctx, SNRect)               required; non-zero: created. With Parent
 *                                             null only the settings object is made
 *   SNDestroyWindow(ctx)                      required
 *   SNShowWindow(ctx, show)                   required; non-zero: done
 *   SNInitCtrlsValue(ctx)                     required; settings from Length bytes of Blob
 *   SNGetCtrlsValue(ctx)                      required; 0 stored, -1 failed, -2 capacity too
 *                                             small, -3 no blob (Length = size needed)
 *   SNQuery(ctx, index, buffer, &size)        required; >= 0 record length, -2 buffer too
 *                                             small (size = needed), other < 0 failure
 *   SNGetObjData(ctx)                         optional; never called
 *   SNFetchScanned(ctx, 0, 0, 0)              "SNScan" only; 0 ready, -1 failed, -2 cancelled
 *   SNSetUID(ctx, 0, uid, length)             "SNScan" only; 0 taken
 *   SNTellResult(ctx, index, result)          optional; result 1 programmed, 0 failed
 *   SNPreLoad(ctx)                            optional; 0 ready
 *   SNCheckNeedTobeReuse(ctx)                 optional; 0: a failed index is not reused
 *
 * Index 0 is never valid; the host's indexes start at 1.
 *
 * SN record (what SNQuery writes), little-endian: u32 group count, then per
 * group u64 target address, u32 size, size bytes.
 *
 * The context record is the 64-bit form of the host's record: the fields in
 * their fixed order, each pointer 8 bytes and naturally aligned; offsets are
 * checked below. Parent is the host's QWidget* (null when no window is
 * wanted); a plug-in that makes a window must be built against the same Qt.
 */
#ifndef SN_PLUG_API_H
#define SN_PLUG_API_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SNRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} SNRect;

typedef struct SNPlugCtx {
    void* Parent;            /* host: parent window, or null */
    int32_t X;               /* plug-in: window position and size */
    int32_t Y;
    int32_t Width;
    int32_t Height;
    char ChipName[96];       /* host: zero-terminated, at most 95 characters */
    uint32_t Reserved0;
    uint32_t Reserved1;      /* host: 0 on reset */
    uint32_t Reserved2;      /* host: 0 on reset */
    uint32_t Start;          /* host: first index of the configuration */
    uint32_t Total;          /* host: number of serial numbers */
    uint8_t* Blob;           /* host: settings blob, or null */
    uint32_t Capacity;       /* host: bytes allocated for the blob */
    uint32_t Length;         /* host and plug-in: bytes of the blob in use */
    void* DialogObject;      /* plug-in: its settings object */
    uint32_t Flags;          /* plug-in: bit 0 = SNScan needs each chip's UID */
    char Text[64];           /* host: site label "SN(alias)", at most 63 characters */
    uint32_t Socket;         /* host: 0-based socket of the current call */
} SNPlugCtx;

enum { SN_FLAG_NEED_UID = 1 };

typedef int (*SNGetCapabilityFn)(void);
typedef int (*SNCreateWindowFn)(SNPlugCtx* ctx, SNRect rect);
typedef int (*SNDestroyWindowFn)(SNPlugCtx* ctx);
typedef int (*SNShowWindowFn)(SNPlugCtx* ctx, int show);
typedef int (*SNInitCtrlsValueFn)(SNPlugCtx* ctx);
typedef int (*SNGetCtrlsValueFn)(SNPlugCtx* ctx);
typedef int (*SNQueryFn)(SNPlugCtx* ctx, uint32_t index, uint8_t* buffer, int* size);
typedef int (*SNGetObjDataFn)(SNPlugCtx* ctx);
typedef int (*SNFetchScannedFn)(SNPlugCtx* ctx, uint32_t reserved, uint8_t* data, uint32_t length);
typedef int (*SNSetUIDFn)(SNPlugCtx* ctx, uint32_t reserved, const uint8_t* uid, uint32_t length);
typedef int (*SNTellResultFn)(SNPlugCtx* ctx, uint32_t index, int result);
typedef int (*SNPreLoadFn)(SNPlugCtx* ctx);
typedef int (*SNCheckNeedTobeReuseFn)(SNPlugCtx* ctx);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(offsetof(SNPlugCtx, Parent) == 0, "SNPlugCtx layout");
static_assert(offsetof(SNPlugCtx, X) == 8, "SNPlugCtx layout");
static_assert(offsetof(SNPlugCtx, Height) == 20, "SNPlugCtx layout");
static_assert(offsetof(SNPlugCtx, ChipName) == 24, "SNPlugCtx layout");
static_assert(offsetof(SNPlugCtx, Reserved0) == 120, "SNPlugCtx layout");
static_assert(offsetof(SNPlugCtx, Start) == 132, "SNPlugCtx layout");
static_assert(offsetof(SNPlugCtx, Total) == 136, "SNPlugCtx layout");
static_assert(offsetof(SNPlugCtx, Blob) == 144, "SNPlugCtx layout");
static_assert(offsetof(SNPlugCtx, Capacity) == 152, "SNPlugCtx layout");
static_assert(offsetof(SNPlugCtx, Length) == 156, "SNPlugCtx layout");
static_assert(offsetof(SNPlugCtx, DialogObject) == 160, "SNPlugCtx layout");
static_assert(offsetof(SNPlugCtx, Flags) == 168, "SNPlugCtx layout");
static_assert(offsetof(SNPlugCtx, Text) == 172, "SNPlugCtx layout");
static_assert(offsetof(SNPlugCtx, Socket) == 236, "SNPlugCtx layout");
static_assert(sizeof(SNPlugCtx) == 240, "SNPlugCtx layout");
static_assert(sizeof(SNRect) == 16, "SNRect layout");
#endif

#endif /* SN_PLUG_API_H */
