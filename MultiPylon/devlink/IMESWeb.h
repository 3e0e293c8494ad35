// The MES web connector as the device manager holds it: created by the main
// frame, owned and deleted at exit by the device manager.
#pragma once

class IMESWeb {
public:
    virtual ~IMESWeb() = default;
};
