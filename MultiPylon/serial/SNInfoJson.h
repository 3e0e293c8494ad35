// The info JSON of a serial-number data file (the parameter block NumberHub
// hands its clients unchanged): "UIDEn", "SNTCalc", "SNGroup", "SNInfo" in
// this order, each group "SNLocation" before "SNLen", written indented. Both
// writers of the data file (the SNDB batch and the project's incremental
// builder) write it here, so their files read the same.
#pragma once

#include "CSNRecord.h"

#include "common/platform/CString.h"

#include <vector>

// uidEnable: [UID] UIDEn, written "1" when not 0, else "0". Empty when the
// JSON cannot be built.
CString SNInfoJson(int uidEnable, const std::vector<CSNRecord::Group>& groups);
