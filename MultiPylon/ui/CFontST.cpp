/*
 * Sets family and size only once the size is known to be above zero, so a refused call leaves the
 * font as it was.
 */
#include "CFontST.h"

bool CFontST::CreatePointFont(int pointSizeTenths, const QString& face)
{
    if (pointSizeTenths <= 0) return false;
    setFamily(face);
    setPointSizeF(pointSizeTenths / 10.0);
    return true;
}
