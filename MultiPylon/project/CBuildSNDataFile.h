// The project's serial-number data file builder; its files and database
// join with the serial-number work.
#pragma once

class CBuildSNDataFile {
public:
    void Reset() {}
};
