// Conversions between HostLink's byte streams and the control's byte-array
// values, and the "|"-separated list form of a stream of texts.
#pragma once

#include "common/CSerial.h"
#include "common/abi/QjVariant.h"

// A byte array of the stream's unread bytes (empty for an empty stream).
// 0, or -1 when the array cannot be made.
int ToVariant(const CSerial& stream, connector::QjVariant& out);
// The bytes of a byte-array value appended to the stream; any other value
// (also an empty one) leaves the stream as it is. 0, or -1 when the array's
// bounds do not describe its bytes.
int FromVariant(const connector::QjVariant& in, CSerial& stream);
// Each "|"-separated text of the list, zero-terminated, then one more zero.
void ListToStream(const CString& list, CSerial& stream);
// One zero-terminated text of the stream; throws CQJException (nothing
// read) when the unread bytes hold no terminator.
CString ReadStreamText(CSerial& in);
