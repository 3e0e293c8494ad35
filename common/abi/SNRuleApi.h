/* The contract of a serial-number rule plug-in.
 *
 * A rule plug-in computes the serial value of one chip from what is known
 * about the chip, above all its unique ID. It has no window, no settings
 * blob and no numbering: a caller initialises it, gives it a configuration
 * text and asks for the value of each chip. Rule plug-ins live in
 * "sngen/snrule/<name>.so", apart from the generators.
 *
 *   InitSNRule(&handle)                       writes the handle (the same for every call); 0
 *   SetSNCfg(handle, cfg)                     -1 for a null handle, else the rule's result
 *   GetSNValue(handle, a, b, info, valueSize, out, size)
 *                                             0 value written, -1 failure (error text set)
 *   GetErrMsg(handle, buffer, size)           1 no error, -1 null handle or buffer too small,
 *                                             0 the text copied with its terminator
 *   FreeSNRule()                              0
 *
 * Words a, b and valueSize are passed through and not used to compute the
 * value. The chip information block ("info") is a list of zero-terminated
 * text fields ended by an empty field; "ID:<uid>" carries the chip's UID and
 * "SN:<text>" a serial text. A rule reads at most SN_RULE_INFO_MAX bytes of
 * it. One caller at a time: a rule plug-in does not lock.
 */
#ifndef SN_RULE_API_H
#define SN_RULE_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { SN_RULE_INFO_MAX = 65536 };

typedef int (*InitSNRuleFn)(void** handle);
typedef int (*SetSNCfgFn)(void* handle, const char* cfg);
typedef int (*GetSNValueFn)(void* handle, uintptr_t wordA, uintptr_t wordB, const char* info,
                            uintptr_t valueSize, uint8_t* out, int size);
typedef int (*GetErrMsgFn)(void* handle, char* buffer, int size);
typedef int (*FreeSNRuleFn)(void);

#ifdef __cplusplus
}
#endif

#endif /* SN_RULE_API_H */
