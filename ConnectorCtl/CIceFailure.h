// What the control keeps of an exception that ended an Ice call: copies of
// its texts, read on the thread that holds the exception. Nothing of it
// points into the exception object, so it can go to another thread, and
// outlive the exception, freely.
#pragma once

#include <exception>
#include <string>

class CIceFailure {
public:
    // Reads the exception on this thread; its owner must keep it alive
    // meanwhile (the caller's catch, or Ice's handling of a failed call).
    static CIceFailure Of(const std::exception_ptr& error);

    bool ice = false;       // an Ice exception
    bool refused = false;   // an Ice::ConnectionRefusedException
    std::string what;       // what()
    std::string id;         // ice_id() of an Ice exception
    std::string file;       // ice_file() of an Ice exception
    int line = 0;           // ice_line() of an Ice exception
};
