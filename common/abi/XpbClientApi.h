/* The secure-provisioning kit "xpb_client_api" as the program calls it: the
 * kit lies in the program folder's "SecuritySolution" folder and is bound
 * by name. Texts and buffers the kit hands back belong to the kit and are
 * never freed by the caller. Results: 0 success, anything else a failure.
 *
 *   getSDKVersion(out)                    writes its version text into a 128-byte buffer
 *   setHandlerInfo(a, b, c)               three identification texts, kept by pointer
 *   secureConnectInit(0, 0)               prepares the connection to the kit's server
 *   getCACertChain(1, &chain, &checksum)  the CA chain as a JSON array of hex texts
 *   verifySHA256(&data, n, &checksum)     0 when checksum is the SHA-256 text of the data
 *   writeProgrammingRecord(r, sn, skt)    one socket's result (0 pass, 1 fail)
 *   getTBSData(key, n, uid, &tbs, &t)     the data to be signed for a public key
 *   getDeviceCertViaCSR(fmt, csr, n, uid, &cert, &k, &checksum)
 *                                         a device certificate and its SHA-256 text
 */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*XpbGetSDKVersionFn)(char* version);
typedef void (*XpbSetHandlerInfoFn)(const char* handler, const char* chip, const char* version);
typedef int (*XpbSecureConnectInitFn)(int mode, int flags);
typedef int (*XpbGetCACertChainFn)(int format, char** chain, char** checksum);
typedef int (*XpbVerifySHA256Fn)(char** data, unsigned length, char** checksum);
typedef int (*XpbWriteProgrammingRecordFn)(int result, const char* siteSN, const char* socket);
typedef int (*XpbGetTBSDataFn)(const uint8_t* publicKey, uint32_t keyLength, const char* uniqueId,
                               uint8_t** tbs, uint32_t* tbsLength);
typedef int (*XpbGetDeviceCertViaCSRFn)(uint32_t format, const uint8_t* csr, uint32_t csrLength,
                                        const char* uniqueId, uint8_t** cert, uint32_t* certLength,
                                        char** checksum);

#ifdef __cplusplus
}
#endif
