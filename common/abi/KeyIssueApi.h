/* The key-issue client library KEYISSUEAPI: each export is one HTTP request
 * to the key-issue server and copies the wanted member of its JSON answer
 * into a caller's buffer (text and terminating zero). Outputs carry no size:
 * callers pass buffers of KEYISSUE_OUT_SIZE bytes, and a member that would
 * not fit is refused (-2). Every export is stateless and thread-safe.
 *
 * Results: 0 success; -1 no HTTP answer; -2 bad status, body or envelope;
 * -4 a reply member missing; -5 / -18 the server's refusals "1" / "2"; the
 * per-export codes for an empty member (-6 .. -17).
 */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#define KEYISSUE_OUT_SIZE 40960

int getDecryptFileData(const char* chipId, const char* cipherText, char* out);
int getDefaultScpAuth(const char* chipId, const char* hostRandom, const char* initOutData, char* out);
int getDiversifyScpAuth(const char* chipId, const char* hostRandom, const char* initOutData, char* out);
int getEncryptFileData(const char* chipId, const char* plainText, const char* random, const char* prefix,
                       char* out);
int getMacData(const char* chipId, const char* plainText, const char* random, char* out);
int getParentCardInfo(char* cardName, char* releaseId);
int getRootExternalAuthKey(const char* chipId, char* out);
int getRootInternalAuthKey(const char* chipId, char* out);
int getRootTransferKey(const char* chipId, char* out);
int getSubExternalAuthKey(const char* chipId, char* out);
int getSubInternalAuthKey(const char* chipId, char* out);
int getSubTransferKey(const char* chipId, char* out);
int getUpdateScpKey(const char* chipId, char* out);
int verifyPIN(const char* pin);

typedef int (*KeyIssueGetParentCardInfoFn)(char* cardName, char* releaseId);
typedef int (*KeyIssueVerifyPINFn)(const char* pin);
typedef int (*KeyIssueChipFn)(const char* chipId, char* out);
typedef int (*KeyIssueScpFn)(const char* chipId, const char* hostRandom, const char* initOutData, char* out);
typedef int (*KeyIssueEncryptFn)(const char* chipId, const char* plainText, const char* random,
                                 const char* prefix, char* out);
typedef int (*KeyIssueDecryptFn)(const char* chipId, const char* cipherText, char* out);
typedef int (*KeyIssueMacFn)(const char* chipId, const char* plainText, const char* random, char* out);

#ifdef __cplusplus
}
#endif
