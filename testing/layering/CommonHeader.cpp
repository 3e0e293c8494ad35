#include "common/platform/CString.h"
