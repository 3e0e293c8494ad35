// Scripting exports of the security stand-ins, for tests that hold the
// stand-in loaded themselves (dlopen of the same file) while the program
// binds it.
#pragma once

#include <stdint.h>

extern "C" {
// Provisioning kit (SecuritySolution/xpb_client_api.so).
typedef void (*XpbFakeResetFn)(void);
typedef void (*XpbFakeSetChainFn)(const char* json);            // checksum follows the text
typedef void (*XpbFakeSetChainChecksumFn)(const char* checksum); // a wrong one, on purpose
typedef void (*XpbFakeRefuseUidFn)(const char* uidText);        // getTBSData refuses this unique ID
typedef void (*XpbFakeSetCertLengthFn)(uint32_t length);        // certificates of this length
typedef void (*XpbFakeTamperCertFn)(int on);                    // certificates unlike their checksum
typedef void (*XpbFakeSetConnectResultFn)(int result);
// Programming records so far, one "<sn> <socket> <result>\n" each; the
// text's length (written up to size - 1 bytes).
typedef int (*XpbFakeRecordsFn)(char* out, int size);

// Security-chip SDK (SecuritySolution/CUS_SP_02/VRNSdk.so).
typedef void (*VrnFakeResetFn)(void);
typedef void (*VrnFakeSetKeyLengthFn)(unsigned length);
typedef void (*VrnFakeSetStockFn)(unsigned keys);      // keys left = stock - issued
typedef void (*VrnFakeRefuseCallFn)(unsigned call);    // that key call (from 1) fails, last error 3005
// Burn reports so far, one "<token> <key hex> <result>\n" each.
typedef int (*VrnFakeReportsFn)(char* out, int size);
// Keys handed out and not yet given back.
typedef int (*VrnFakeOutstandingFn)(void);
}
