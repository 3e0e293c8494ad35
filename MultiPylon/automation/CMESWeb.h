// The MES web connector: created by the main frame, owned and at exit
// deleted by the device manager. Its services come with the MES links.
#pragma once

class CMESWeb {
public:
    virtual ~CMESWeb() = default;
};
