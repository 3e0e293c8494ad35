// The MES web connector: created by the main frame, owned and at exit
// deleted by the device manager.
#pragma once

#include "devlink/IMESWeb.h"

class CMESWeb : public IMESWeb {
};
