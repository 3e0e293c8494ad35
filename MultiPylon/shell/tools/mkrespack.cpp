// Build-time tool: draws the brand resource packs (tool-bar pictures and the
// icon, zipped) and the placeholder logo that ship in the program's data
// folder.
//   mkrespack pack <out.ares> <Belmoric|Tamsword>
//   mkrespack logo <out.png>
#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <zip.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {
// Paints all pictures in memory, so the build needs no image files as input. main chooses the
// command by argument count and name: one draws the tool-bar pictures and the icon in the brand's
// colour and zips them, the other paints a single PNG. The pack is written under a temporary name
// and renamed when complete, so a failed run leaves no partial pack at the target path. The exit
// code is 0 on success, 1 when writing fails and 2 for wrong arguments.
struct Picture {
    const char* entry;
    const char* glyph;
};
// The names go into the zip byte for byte, so whoever reads the pack has to look them up in the
// same encoding.
const Picture kPictures[] = {
    {"查空.bmp", "BLK"}, {"擦掉.bmp", "ERS"}, {"程序.bmp", "PRG"}, {"读取.bmp", "RD"},
    {"选择.bmp", "SEL"}, {"选项.bmp", "OPT"}, {"验证.bmp", "VFY"}, {"编辑.bmp", "BUF"},
    {"非法的.bmp", "ILL"}, {"安全.bmp", "SEC"}, {"配置.bmp", "CFG"},
};

QImage DrawPicture(const char* glyph, QColor body)
{
    // White background: the program turns the top-left pixel's colour into
    // the tool bar's own.
    QImage img(108, 64, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF chip(22, 8, 64, 48);
    p.setPen(QPen(QColor(90, 90, 90), 3));
    for (int i = 0; i < 5; ++i) {
        // The pins stand at x = 30, 42, 54, 66 and 78, inside the chip's span from 22 to 86.
        qreal x = chip.left() + 8 + i * 12;
        p.drawLine(QPointF(x, 2), QPointF(x, chip.top()));
        p.drawLine(QPointF(x, chip.bottom()), QPointF(x, 62));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(body);
    p.drawRoundedRect(chip, 6, 6);
    // Text is drawn with the pen, which was switched off to give the body no outline.
    p.setPen(Qt::white);
    QFont f("DejaVu Sans");
    f.setBold(true);
    f.setPixelSize(20);
    p.setFont(f);
    p.drawText(chip, Qt::AlignCenter, glyph);
    return img;
}

QByteArray Encode(const QImage& img, const char* format)
{
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, format);
    return bytes;
}

bool AddEntry(zipFile zf, const char* name, const QByteArray& data)
{
    zip_fileinfo info;
    // With the date left at zero, the entries do not depend on when the build ran.
    std::memset(&info, 0, sizeof info);
    if (zipOpenNewFileInZip(zf, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_BEST_COMPRESSION) != ZIP_OK)
        return false;
    bool ok = zipWriteInFileInZip(zf, data.constData(), unsigned(data.size())) == ZIP_OK;
    // The close comes before "&& ok", so the entry is closed even when the write failed.
    return zipCloseFileInZip(zf) == ZIP_OK && ok;
}

QImage DrawIcon(QColor body)
{
    QImage img(48, 48, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(body);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(0, 0, 48, 48), 8, 8);
    p.setPen(Qt::white);
    QFont f("DejaVu Sans");
    f.setBold(true);
    f.setPixelSize(22);
    p.setFont(f);
    p.drawText(QRect(0, 0, 48, 48), Qt::AlignCenter, "PG");
    return img;
}

int MakePack(const char* out, const std::string& brand)
{
    // Any brand other than Tamsword gets the blue body.
    QColor body = brand == "Tamsword" ? QColor(210, 110, 20) : QColor(25, 95, 165);
    // Placed beside the target, so the rename stays within one folder.
    std::string tmp = std::string(out) + ".tmp";
    zipFile zf = zipOpen(tmp.c_str(), APPEND_STATUS_CREATE);
    if (!zf) return 1;
    bool ok = true;
    // After the first failure the remaining pictures are neither drawn nor added.
    for (const Picture& pic : kPictures) ok = ok && AddEntry(zf, pic.entry, Encode(DrawPicture(pic.glyph, body), "BMP"));
    ok = ok && AddEntry(zf, "Icon.ico", Encode(DrawIcon(body), "ICO"));
    // Called after a failure too, since it releases the file; it also writes the zip's directory,
    // so the rename has to wait for it.
    if (zipClose(zf, nullptr) != ZIP_OK) ok = false;
    if (!ok || std::rename(tmp.c_str(), out) != 0) {
        std::remove(tmp.c_str());
        std::fprintf(stderr, "mkrespack: cannot write %s\n", out);
        return 1;
    }
    return 0;
}

int MakeLogo(const char* out)
{
    QImage img(260, 130, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(200, 205, 215), 3));
    p.setBrush(QColor(235, 238, 243));
    p.drawRoundedRect(QRectF(10, 10, 240, 110), 14, 14);
    p.setPen(QColor(150, 160, 175));
    QFont f("DejaVu Sans");
    f.setBold(true);
    f.setPixelSize(30);
    p.setFont(f);
    p.drawText(QRect(10, 10, 240, 110), Qt::AlignCenter, "Belmoric");
    p.end();
    return img.save(out, "PNG") ? 0 : 1;
}
} // namespace

int main(int argc, char** argv)
{
    // Drawing text needs the application object. It also removes Qt's own options from argc, so
    // the counts below hold with "-platform offscreen" on the command line.
    QGuiApplication app(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "pack") == 0) return MakePack(argv[2], argv[3]);
    if (argc == 3 && std::strcmp(argv[1], "logo") == 0) return MakeLogo(argv[2]);
    std::fprintf(stderr, "usage: mkrespack pack <out.ares> <brand> | mkrespack logo <out.png>\n");
    return 2;
}
