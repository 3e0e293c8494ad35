#include "CActfxcpu1.h"

#include "common/ReturnCodes.h"

long CActfxcpu1::Open() { return rcode::automation::kPlcNoProtocol; }

long CActfxcpu1::ReadDeviceBlock(const CString&, long, long*) { return rcode::automation::kPlcNoProtocol; }

long CActfxcpu1::WriteDeviceBlock(const CString&, long, const long*) { return rcode::automation::kPlcNoProtocol; }
