/*
 * Turns the brand object's raw icon bytes and pack bitmaps into Qt images and icons. The window
 * icon falls back to one drawn here, while a missing tool-bar picture stays an empty icon.
 */
#include "ShellIcons.h"

#include "COEMBase.h"

#include <QPainter>
#include <QPixmap>

QImage PackBitmapToImage(const PackBitmap& bitmap)
{
    if (bitmap.IsNull()) return QImage();
    // The pack's pixels are premultiplied BGRA bytes, which is the memory
    // layout of a premultiplied 32-bit image on a little-endian machine.
    QImage image(bitmap.bgra.data(), bitmap.width, bitmap.height, bitmap.width * 4, QImage::Format_ARGB32_Premultiplied);
    // The image above only borrows the bitmap's buffer; the deep copy lets the result outlive it,
    // as ToolbarIcon needs when it passes a temporary.
    return image.copy();
}

QIcon ProgramIcon()
{
    QIcon icon;
    for (int size : {16, 32, 48, 64}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(20, 90, 160));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(0, 0, size, size), size / 6.0, size / 6.0);
        p.setPen(Qt::white);
        QFont f;
        f.setBold(true);
        // Letters and corners scale with the size: at 32 pixels the text is 16 high.
        f.setPixelSize(size / 2);
        p.setFont(f);
        p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, "MP");
        icon.addPixmap(pm);
    }
    return icon;
}

QIcon BrandIcon(COEMBase* oem)
{
    if (oem) {
        std::vector<uint8_t> bytes = oem->GetIcon();
        if (!bytes.empty()) {
            QPixmap pm;
            // Tried as ICO first, then with the format detected from the content; if both fail,
            // the drawn icon is used.
            if (pm.loadFromData(bytes.data(), uint(bytes.size()), "ICO") || pm.loadFromData(bytes.data(), uint(bytes.size())))
                return QIcon(pm);
        }
    }
    return ProgramIcon();
}

QIcon ToolbarIcon(COEMBase* oem, uint32_t bitmapId, int width, int height)
{
    if (!oem) return QIcon();
    QImage image = PackBitmapToImage(oem->LoadToolbarBitmap(bitmapId, width, height));
    if (image.isNull()) return QIcon();
    return QIcon(QPixmap::fromImage(image));
}
