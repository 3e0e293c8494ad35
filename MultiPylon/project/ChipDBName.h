// Which chip database belongs to a programmer model: one file per family.
#pragma once

#include "common/platform/CString.h"

// "chipdata_ZT4700.dbs" for the gang and gang-C models, "chipdata_ZT4100.dbs"
// for the single-site list (the empty model text), "DB23V.dbs" for the
// bottom-board models; empty for any other text. Case-sensitive.
CString GetChipDBFileName(const CString& model);
