// Base of the web MES connectors: created by the main frame, owned and at
// exit deleted by the device manager.
#pragma once

#include "devlink/IMESWeb.h"

class CMESWeb : public IMESWeb {
public:
    ~CMESWeb() override = default;
    // Readies the connector; 0 when it can be used.
    virtual int Init() { return 0; }
};
