/* The chip-key bridge library ChipKeyBridge: plain exports over the
 * security-chip key SDK (VRNSdk). The caller serialises all calls. Key
 * buffers are CHIPKEY_KEY_SIZE bytes; a longer key is refused.
 *
 *   ChipKeyBridge_Init(0)                    0 started, -1 failed
 *   ChipKeyBridge_GetEncryptKeyCount(token, &count)
 *   ChipKeyBridge_GetSyncChipEncryptKey(id, slot, token, uid, n, rnd, m, key, &length)
 *   ChipKeyBridge_ReportKeyBurnResult(id, slot, token, result)
 *   ChipKeyBridge_GetLastErrorCode()         -1 when not started
 *   ChipKeyBridge_ReleaseSdk()               0 nothing to release, 1 released
 *
 * Key calls: -2 not started, -3 no SDK object; the burn report also -4 id
 * null, -5 id empty, -6 no key for the id, -7 none for the slot, -8 an empty
 * key, -9 no memory; a key above CHIPKEY_KEY_SIZE bytes -10. Otherwise the
 * SDK's own result (0 success).
 */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#define CHIPKEY_KEY_SIZE 1024

int ChipKeyBridge_Init(int unused);
int ChipKeyBridge_GetEncryptKeyCount(const char* token, unsigned int* count);
int ChipKeyBridge_GetSyncChipEncryptKey(const char* deviceId, int slot, const char* token,
                                        const unsigned char* uid, unsigned int uidLength,
                                        const unsigned char* random, unsigned int randomLength,
                                        unsigned char* key, unsigned int* keyLength);
int ChipKeyBridge_ReportKeyBurnResult(const char* deviceId, int slot, const char* token, int result);
int ChipKeyBridge_GetLastErrorCode(void);
int ChipKeyBridge_ReleaseSdk(void);

typedef int (*ChipKeyInitFn)(int);
typedef int (*ChipKeyGetEncryptKeyCountFn)(const char*, unsigned int*);
typedef int (*ChipKeyGetSyncChipEncryptKeyFn)(const char*, int, const char*, const unsigned char*, unsigned int,
                                              const unsigned char*, unsigned int, unsigned char*, unsigned int*);
typedef int (*ChipKeyReportKeyBurnResultFn)(const char*, int, const char*, int);
typedef int (*ChipKeyGetLastErrorCodeFn)(void);
typedef int (*ChipKeyReleaseSdkFn)(void);

#ifdef __cplusplus
}
#endif
