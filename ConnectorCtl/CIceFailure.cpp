/*
 * Rethrows a held exception to learn its type and copies out its texts; an unknown type leaves the
 * defaults.
 */
#include "CIceFailure.h"

#include <Ice/Ice.h>

CIceFailure CIceFailure::Of(const std::exception_ptr& error)
{
    CIceFailure out;
    try {
        std::rethrow_exception(error);
    } catch (const Ice::Exception& e) {
        out.ice = true;
        out.refused = dynamic_cast<const Ice::ConnectionRefusedException*>(&e) != nullptr;
        out.what = e.what();
        out.id = e.ice_id();
        // A std::string must not be built from a null pointer.
        out.file = e.ice_file() ? e.ice_file() : "";
        out.line = e.ice_line();
    } catch (const std::exception& e) {
        out.what = e.what();
    } catch (...) {
    }
    return out;
}
