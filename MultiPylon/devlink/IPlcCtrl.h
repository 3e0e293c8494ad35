// The PLC register link as the device manager holds it (not owned).
#pragma once

class IPlcCtrl {
public:
    virtual ~IPlcCtrl() = default;
};
