// The project's serial-number data file builder. It holds no state yet:
// the project keeps the member so that its layout stays fixed.
#pragma once

class CBuildSNDataFile {
public:
    void Reset() {}
};
