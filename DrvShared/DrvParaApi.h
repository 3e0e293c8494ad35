// The driver parameter record is shared with the main program, which loads
// this library; the one definition lives with the other plug-in interfaces.
#pragma once

#include "common/abi/DrvParaApi.h"
