// Pictures of the brand object as the windows use them.
#pragma once

#include <QIcon>
#include <QImage>

#include <cstdint>

class COEMBase;
struct PackBitmap;

QImage PackBitmapToImage(const PackBitmap& bitmap);
// The brand's icon; the program's own when the brand has none.
QIcon BrandIcon(COEMBase* oem);
// A tool-bar picture of the brand; an empty icon when there is none.
QIcon ToolbarIcon(COEMBase* oem, uint32_t bitmapId, int width, int height);
// The program's own icon.
QIcon ProgramIcon();
