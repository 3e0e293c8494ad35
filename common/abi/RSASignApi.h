/* The RSA signing library the programmer's signing request goes through,
 * "<program>/thirdparty/RSASign.so", loaded for each request. Its one
 * entry point fills output (outputSize bytes, zero-filled by the caller)
 * from the input; 0 is success, any other value a failure code of its own. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

int QJ_GetRSAData(const unsigned char* input, unsigned char* output, unsigned int inputLength,
                  unsigned int outputSize);

typedef int (*RSASignGetRSADataFn)(const unsigned char*, unsigned char*, unsigned int, unsigned int);

#ifdef __cplusplus
}
#endif
