/*
 * Keeps the view as a few numbers (size, caret offset, nibble, top row) and derives what is drawn
 * from them. Attach sets the size, Layout turns font and viewport into column positions and row
 * limits, and UpdateScrollBars copies those limits to the bars. Keys and clicks change the caret,
 * SetTopRow changes the scroll position, and paintEvent draws the result and records which bytes
 * it read, a record TypeChar depends on. m_settingBar lets scrollContentsBy tell bar changes made
 * by the code from the user's.
 */
#include "CHexEditBase.h"

#include "BufEditText.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <climits>

namespace {

const QColor kBack(210, 210, 210);
const QColor kHeaderText(0, 0, 0);
const QColor kColumnBack(180, 210, 190);
const QColor kAddrText(0, 102, 102);
const QColor kHexText(0, 0, 255);
const QColor kCharText(153, 51, 204);
constexpr int kTop = 20;    // header room
constexpr int kMargin = 5;

} // namespace

CHexEditBase::CHexEditBase(QWidget* parent) : QAbstractScrollArea(parent)
{
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // paintEvent fills the whole viewport itself, so Qt need not clear it first.
    viewport()->setAutoFillBackground(false);
}

// Both pointers are kept, not owned, and must outlive their use here. The size is worked out only
// in this method, so a buffer whose start or end changes has to be attached again.
void CHexEditBase::Attach(CMultiBuf* set, tBufInfo* buf)
{
    m_set = set;
    m_buf = buf;
    // The end address is inclusive: 0x100 to 0x1FF gives 256 bytes. No buffer or a reversed range
    // gives 0, which the input handlers treat as nothing to edit.
    m_size = buf && buf->end >= buf->start ? buf->end - buf->start + 1 : 0;
    m_caret = 0;
    m_high = true;
    m_inText = false;
    m_topRow = 0;
    Layout();
    viewport()->update();
}

void CHexEditBase::SetWordMode(bool on)
{
    m_word = on;
    viewport()->update();
}

// Rounds up so that a partly filled last row counts: 17 bytes make 2 rows, 0 bytes make none.
uint64_t CHexEditBase::RowCount() const { return (m_size + kBytesPerRow - 1) / kBytesPerRow; }

void CHexEditBase::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::FontChange) {
        // Only a fixed-pitch font will do; anything else falls back to the system's.
        if (!QFontInfo(font()).fixedPitch()) {
            QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            // setFont raises another FontChange, which then reaches Layout(). The comparison ends
            // the recursion if the system font itself does not report a fixed pitch.
            if (fixed != font()) setFont(fixed);
            return;
        }
        Layout();
    }
    QAbstractScrollArea::changeEvent(e);
}

// Has to run after a change of font, viewport size or buffer size, because painting, mouse hits
// and scrolling all use the values set here.
void CHexEditBase::Layout()
{
    const QFontMetrics fm(font());
    m_charW = std::max(1, fm.horizontalAdvance(QLatin1Char('0')));
    m_lineH = std::max(1, fm.height());
    const int dataH = std::max(0, viewport()->height() - kTop - kMargin);
    // Whole rows serve scrolling and paging, while m_visRows adds a row cut off at the bottom so
    // that it is painted too. A data height of 100 with 14-pixel lines gives 7 and 8.
    m_fullRows = dataH / m_lineH;
    m_visRows = m_fullRows + ((dataH % m_lineH) ? 1 : 0);
    m_addrX = kMargin;
    m_hexX = m_addrX + kAddrDigits * m_charW + 10;
    // Three characters a byte, less the last space. With 8-pixel characters the columns start at
    // 5, 79 and 475, and the total width is 613.
    m_textX = m_hexX + (kBytesPerRow * 3 - 1) * m_charW + 10 + 10;
    m_totalW = m_textX + kBytesPerRow * m_charW + 10;
    const uint64_t rows = RowCount();
    // Lets the last row come fully into view and no further: 100 rows with 7 whole ones on screen
    // stop at top row 93.
    m_maxTopRow = rows > uint64_t(m_fullRows) ? rows - uint64_t(m_fullRows) : 0;
    m_topRow = std::min(m_topRow, m_maxTopRow);
    UpdateScrollBars();
}

void CHexEditBase::UpdateScrollBars()
{
    // Changing range or value can call scrollContentsBy; the flag keeps it from replacing m_topRow
    // with a value rounded to the bar's step.
    m_settingBar = true;
    // Doubled until the bar's maximum fits in half the int range. A last top row of 3,000,000,000
    // ends with 4 rows a step and a bar maximum of 750,000,000.
    m_rowsPerStep = 1;
    while (m_maxTopRow / m_rowsPerStep > uint64_t(INT_MAX / 2)) m_rowsPerStep *= 2;
    QScrollBar* v = verticalScrollBar();
    v->setRange(0, int(m_maxTopRow / m_rowsPerStep));
    v->setPageStep(std::max(1, m_fullRows));
    v->setSingleStep(1);
    v->setValue(int(m_topRow / m_rowsPerStep));
    QScrollBar* h = horizontalScrollBar();
    const int dataW = std::max(0, viewport()->width() - 2 * kMargin);
    h->setRange(0, std::max(0, m_totalW - dataW));
    h->setPageStep(std::max(1, dataW));
    h->setSingleStep(m_charW);
    m_settingBar = false;
}

void CHexEditBase::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    Layout();
}

// The deltas are ignored because the viewport is redrawn whole. A bar moved by the user sets the
// top row: value 5 at 4 rows a step means row 20.
void CHexEditBase::scrollContentsBy(int, int)
{
    if (!m_settingBar) {
        const uint64_t row = uint64_t(verticalScrollBar()->value()) * m_rowsPerStep;
        m_topRow = std::min(row, m_maxTopRow);
    }
    viewport()->update();
}

// Takes any row and limits it to the last top row. The flag preserves the exact row where the bar
// can hold only a rounded one, and the explicit update covers the case where the bar's value does
// not change and so reports no scroll.
void CHexEditBase::SetTopRow(uint64_t row)
{
    m_topRow = std::min(row, m_maxTopRow);
    m_settingBar = true;
    verticalScrollBar()->setValue(int(m_topRow / m_rowsPerStep));
    m_settingBar = false;
    viewport()->update();
}

void CHexEditBase::GotoAddress(uint64_t address)
{
    if (!m_buf || m_size == 0) return;
    // An address below the buffer goes to its first byte and one past the end to its last. With a
    // start of 0x1000, 0x1025 gives offset 0x25, which is in row 2.
    uint64_t off = address < m_buf->start ? 0 : std::min(address - m_buf->start, m_size - 1);
    const uint64_t row = off / kBytesPerRow;
    if (row < m_topRow || row >= m_topRow + uint64_t(std::max(1, m_fullRows))) SetTopRow(row);
    m_caret = off;
    m_high = true;
    viewport()->update();
}

// Cuts the request at the buffer's end: in 40 bytes, five rows from row 2 yield the 8 bytes from
// offset 32. When count is 0 the vector keeps its old contents, so callers must go by count.
void CHexEditBase::ReadRows(uint64_t firstRow, int rows, std::vector<uint8_t>& out, uint64_t& count)
{
    count = 0;
    const uint64_t from = firstRow * kBytesPerRow;
    if (!m_set || !m_buf || from >= m_size || rows <= 0) return;
    count = std::min<uint64_t>(uint64_t(rows) * kBytesPerRow, m_size - from);
    // Sized to the rows on screen, whatever their number.
    out.assign(size_t(count), 0);
    m_set->ReadBuf(m_buf->start + from, out.data(), count);
}

int CHexEditBase::DisplayColumn(uint64_t offset) const
{
    const int inRow = int(offset % kBytesPerRow);
    if (!m_word) return 3 * inRow;
    // The byte's place in its pair follows its absolute address, not its offset. In a buffer with
    // an even start, offset 5 is at column 12 and offset 4 at column 14.
    const uint64_t abs = m_buf->start + offset;
    const int pair = inRow / 2;
    const bool odd = abs & 1;
    return 6 * pair + (odd ? 0 : 2);
}

// Reads the buffer afresh instead of using the painted bytes, and formats them with its own copy
// of paintEvent's rules; a change to one must be made in the other.
QString CHexEditBase::RowText(int visibleRow)
{
    std::vector<uint8_t> bytes;
    uint64_t count = 0;
    ReadRows(m_topRow + uint64_t(visibleRow), 1, bytes, count);
    if (count == 0) return QString();
    const uint64_t rowOff = (m_topRow + uint64_t(visibleRow)) * kBytesPerRow;
    const uint64_t addr = m_buf->start + rowOff;
    QString hex, text;
    auto ch = [](uint8_t b) { return (b >= 0x20 && b < 0x7F) ? QChar(b) : QChar('.'); };
    if (!m_word) {
        for (uint64_t i = 0; i < count; ++i) {
            hex += QString::asprintf("%02X ", bytes[i]);
            text += ch(bytes[i]);
        }
    } else {
        for (uint64_t i = 0; i < count; i += 2) {
            // A last byte without a partner is shown with 00 as its high half.
            const uint8_t lo = bytes[i], hi = i + 1 < count ? bytes[i + 1] : 0;
            hex += QString::asprintf("%02X%02X  ", hi, lo);
            text += ch(hi);
            text += ch(lo);
        }
    }
    // Word addresses count two bytes each, so byte address 0x20 is shown as 00000010.
    return QString::asprintf("%08llX", (unsigned long long)(m_word ? addr / 2 : addr)) + " " + hex + " " + text;
}

void CHexEditBase::SetChinese(bool chinese)
{
    m_chinese = chinese;
    viewport()->update();
}

QString CHexEditBase::HeaderText(int column) const
{
    switch (column) {
    case 0: return LangText(m_chinese, "Address", "地址");
    case 1:
        // Each label group is as wide as its data, six characters a pair or three a byte, to stay
        // above its column.
        return QString::fromLatin1(m_word ? "1 0   3 2   5 4   7 6   9 8   B A   D C   F E "
                                          : "0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F");
    default: return QStringLiteral("ASCII");
    }
}

void CHexEditBase::paintEvent(QPaintEvent*)
{
    QPainter p(viewport());
    const int w = viewport()->width(), h = viewport()->height();
    p.fillRect(0, 0, w, h, kBack);
    p.setFont(font());
    const int xoff = horizontalScrollBar()->value();

    // Header cells; the header does not scroll sideways.
    p.setPen(kHeaderText);
    struct Cell {
        int x, width;
        QString text;
    };
    const Cell cells[] = {{m_addrX, m_hexX - m_addrX - 4, HeaderText(0)},
                          {m_hexX - 2, m_textX - m_hexX - 6, HeaderText(1)},
                          {m_textX - 2, m_totalW - m_textX - 4, HeaderText(2)}};
    for (const Cell& c : cells) {
        QRect r(c.x, 1, c.width, 18);
        p.fillRect(r, kBack);
        p.setPen(QColor(128, 128, 128));
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(Qt::white);
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
        p.setPen(kHeaderText);
        p.drawText(r, Qt::AlignCenter, c.text);
    }

    const QRect data(kMargin - 2, kTop, std::max(0, w - 2 * kMargin + 4), std::max(0, h - kTop - kMargin));
    // The clip is set before the shift, so it stays fixed to the viewport while the columns move
    // sideways beneath it.
    p.setClipRect(data);
    p.translate(-xoff, 0);
    const int rows = m_visRows;
    p.fillRect(m_addrX, kTop, m_hexX - m_addrX - 4, data.height(), kColumnBack);
    p.fillRect(m_hexX - 2, kTop, m_textX - m_hexX - 6, data.height(), kColumnBack);
    p.fillRect(m_textX - 2, kTop, m_totalW - m_textX - 4, data.height(), kColumnBack);

    // One read serves every visible row; its start and count stay behind as the range in which
    // TypeChar accepts keys.
    ReadRows(m_topRow, rows, m_rows, m_paintedCount);
    m_paintedFrom = m_topRow * kBytesPerRow;
    const QFontMetrics fm(font());
    for (int r = 0; r < rows; ++r) {
        const uint64_t rowOff = (m_topRow + uint64_t(r)) * kBytesPerRow;
        // Stops after the last byte read. With no buffer m_size is 0, so the loop ends here before
        // m_buf is used.
        if (rowOff >= m_size || rowOff - m_paintedFrom >= m_paintedCount) break;
        const int y = kTop + r * m_lineH + fm.ascent();
        const uint64_t addr = m_buf->start + rowOff;
        p.setPen(kAddrText);
        p.drawText(m_addrX, y, QString::asprintf("%08llX", (unsigned long long)(m_word ? addr / 2 : addr)));
        const uint64_t n = std::min<uint64_t>(kBytesPerRow, m_paintedCount - (rowOff - m_paintedFrom));
        const uint8_t* b = m_rows.data() + (rowOff - m_paintedFrom);
        QString hex, text;
        auto ch = [](uint8_t c) { return (c >= 0x20 && c < 0x7F) ? QChar(c) : QChar('.'); };
        if (!m_word) {
            for (uint64_t i = 0; i < n; ++i) {
                hex += QString::asprintf("%02X ", b[i]);
                text += ch(b[i]);
            }
        } else {
            for (uint64_t i = 0; i < n; i += 2) {
                const uint8_t lo = b[i], hi = i + 1 < n ? b[i + 1] : 0;
                hex += QString::asprintf("%02X%02X  ", hi, lo);
                text += ch(hi);
                text += ch(lo);
            }
        }
        p.setPen(kHexText);
        p.drawText(m_hexX, y, hex);
        p.setPen(kCharText);
        p.drawText(m_textX, y, text);
    }

    // The caret: a bar one character wide on the byte's nibble.
    if (hasFocus() && m_buf && m_size) {
        const uint64_t row = m_caret / kBytesPerRow;
        if (row >= m_topRow && row < m_topRow + uint64_t(rows)) {
            const int y = kTop + int(row - m_topRow) * m_lineH;
            int x;
            if (m_inText) {
                const int col = m_word ? DisplayColumn(m_caret) / 3 : int(m_caret % kBytesPerRow);
                x = m_textX + m_charW * col;
            } else {
                x = m_hexX + m_charW * (DisplayColumn(m_caret) + (m_high ? 0 : 1));
            }
            // XOR with white inverts the pixels, which leaves the character under the caret
            // readable.
            p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            p.fillRect(x, y, m_charW, m_lineH - 1, Qt::white);
        }
    }
}

uint64_t CHexEditBase::NextInDisplay(uint64_t off, bool forward, bool* clamped) const
{
    *clamped = false;
    if (!m_word) {
        if (forward) {
            if (off + 1 >= m_size) { *clamped = true; return m_size - 1; }
            return off + 1;
        }
        if (off == 0) { *clamped = true; return 0; }
        return off - 1;
    }
    // Word mode: the odd byte of a pair comes first on screen.
    const bool odd = (m_buf->start + off) & 1;
    // With an even start the screen order is 1, 0, 3, 2: going forward, 1 leads to 0 by -1 and 0
    // leads to 3 by +3. Going back uses the opposite steps.
    int64_t step = forward ? (odd ? -1 : 3) : (odd ? -3 : 1);
    const int64_t next = int64_t(off) + step;
    if (next < 0) { *clamped = true; return 0; }
    if (uint64_t(next) >= m_size) {
        // The pair's other byte may be the last one shown.
        if (forward && !odd && off + 1 < m_size) return off + 1;
        *clamped = true;
        return forward ? m_size - 1 : 0;
    }
    return uint64_t(next);
}

// A step first crosses to the other nibble of the same byte and changes byte only from its outer
// nibble. At the ends the caret stops on the first high or the last low nibble.
void CHexEditBase::MoveNibble(bool right)
{
    bool clamped = false;
    if (right) {
        if (m_high) { m_high = false; return; }
        const uint64_t n = NextInDisplay(m_caret, true, &clamped);
        if (clamped) { m_caret = m_size - 1; m_high = false; return; }
        m_caret = n;
        m_high = true;
    } else {
        if (!m_high) { m_high = true; return; }
        const uint64_t n = NextInDisplay(m_caret, false, &clamped);
        if (clamped) { m_caret = 0; m_high = true; return; }
        m_caret = n;
        m_high = false;
    }
}

// Needs a non-empty buffer. A move that stays inside keeps the nibble; one that would leave stops
// at the end: in 40 bytes, 16 on from offset 30 gives offset 39, low nibble. The limits are tested
// first so that the unsigned offset cannot wrap.
void CHexEditBase::MoveBytes(int64_t delta)
{
    if (delta < 0 && uint64_t(-delta) > m_caret) {
        m_caret = 0;
        m_high = true;
    } else if (delta > 0 && m_caret + uint64_t(delta) >= m_size) {
        m_caret = m_size - 1;
        m_high = false;
    } else {
        m_caret = uint64_t(int64_t(m_caret) + delta);
    }
}

// Scrolls no more than needed: a row above becomes the top one, a row below the last whole one.
// With 7 whole rows, row 20 gives top row 14.
void CHexEditBase::EnsureCaretVisible()
{
    const uint64_t row = m_caret / kBytesPerRow;
    const uint64_t full = uint64_t(std::max(1, m_fullRows));
    if (row < m_topRow) SetTopRow(row);
    else if (row >= m_topRow + full) SetTopRow(row - full + 1);
    viewport()->update();
}

bool CHexEditBase::focusNextPrevChild(bool next) { return QAbstractScrollArea::focusNextPrevChild(next); }

void CHexEditBase::keyPressEvent(QKeyEvent* e)
{
    // Everything below may rely on m_size being at least 1, since m_size - 1 would wrap on an
    // empty buffer.
    if (!m_buf || m_size == 0) {
        QAbstractScrollArea::keyPressEvent(e);
        return;
    }
    // One row less than a screenful, so a row of the old page stays in sight: 8 whole rows move by
    // 112 bytes.
    const int64_t page = int64_t(std::max(1, m_fullRows - 1)) * kBytesPerRow;
    switch (e->key()) {
    case Qt::Key_PageUp: MoveBytes(-page); break;
    case Qt::Key_PageDown: MoveBytes(page); break;
    case Qt::Key_Home: m_caret = 0; m_high = true; break;
    case Qt::Key_End: m_caret = m_size - 1; m_high = false; break;
    case Qt::Key_Left: MoveNibble(false); break;
    case Qt::Key_Right: MoveNibble(true); break;
    case Qt::Key_Up: MoveBytes(-kBytesPerRow); break;
    case Qt::Key_Down: MoveBytes(kBytesPerRow); break;
    default:
        // Ctrl and Alt combinations are left to the base class and do not enter bytes.
        if (!e->text().isEmpty() && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            TypeChar(e->text().at(0));
            return;
        }
        QAbstractScrollArea::keyPressEvent(e);
        return;
    }
    EnsureCaretVisible();
}

void CHexEditBase::TypeChar(QChar ch)
{
    if (!m_editable || ch == QChar('\b')) return;
    // Only a byte that was on screen at the last paint takes a key.
    if (m_caret < m_paintedFrom || m_caret - m_paintedFrom >= m_paintedCount) return;
    // Taken before the caret moves on, because the signal must name the byte that was written.
    const uint64_t addr = m_buf->start + m_caret;
    uint8_t byte = 0;
    bool clamped = false;
    if (m_inText) {
        if (ch.unicode() > 0xFF) return;
        byte = uint8_t(ch.unicode());
        m_set->WriteBuf(addr, &byte, 1);
        m_caret = NextInDisplay(m_caret, true, &clamped);
    } else {
        const int d = QString(ch).toInt(nullptr, 16);
        const bool isDigit = ch.isDigit() || (ch.toLower() >= QChar('a') && ch.toLower() <= QChar('f'));
        // isDigit() also accepts digits of other scripts, hence the second test for plain ASCII.
        if (!isDigit || ch.unicode() > 0x7F) return;
        // The byte is read first so that the other nibble survives: on 0x3C, typing A in the high
        // nibble gives 0xAC, and then 5 in the low one gives 0xA5.
        m_set->ReadBuf(addr, &byte, 1);
        if (m_high) {
            byte = uint8_t(d * 16 + (byte & 0x0F));
            m_set->WriteBuf(addr, &byte, 1);
            m_high = false;
        } else {
            byte = uint8_t((byte & 0xF0) + d);
            m_set->WriteBuf(addr, &byte, 1);
            const uint64_t n = NextInDisplay(m_caret, true, &clamped);
            // When no byte follows, the caret stays on the low nibble and the next digit
            // overwrites it.
            if (!clamped) {
                m_caret = n;
                m_high = true;
            }
        }
    }
    EnsureCaretVisible();
    emit edited(addr);
}

void CHexEditBase::mousePressEvent(QMouseEvent* e)
{
    setFocus(Qt::MouseFocusReason);
    if (!m_buf || m_size == 0 || e->button() != Qt::LeftButton) return;
    // Adds half a character so that a click goes to the nearest caret position; the 5 and kMargin
    // cancel out. With 8-pixel characters and no scrolling, 104 becomes 108, which is hex column
    // 3, the high nibble of the row's second byte.
    const int x = int(e->position().x()) + horizontalScrollBar()->value() + m_charW / 2 - 5 + kMargin;
    int row = (int(e->position().y()) - kTop) / m_lineH;
    // A click on the header counts as the first visible row.
    row = std::clamp(row, 0, std::max(0, m_visRows - 1));
    const uint64_t rowOff = (m_topRow + uint64_t(row)) * kBytesPerRow;
    uint64_t off;
    bool high = true, inText = false;
    if (x < m_textX - 5) {
        // Clicks left of the hex area, on the address, go to the row's first byte.
        const int c = std::max(0, (x - m_hexX) / m_charW);
        if (!m_word) {
            off = rowOff + uint64_t(std::min(c / 3, kBytesPerRow - 1));
            high = (c % 3) == 0;
        } else {
            const int pair = std::min(c / 6, kBytesPerRow / 2 - 1);
            const int inPair = c % 6;
            // The first two characters of a pair are its odd byte.
            const uint64_t base = rowOff + uint64_t(2 * pair);
            const bool baseOdd = (m_buf->start + base) & 1;
            off = inPair < 2 ? (baseOdd ? base : base + 1) : (baseOdd ? base + 1 : base);
            high = (inPair % 2) == 0;
        }
    } else {
        inText = true;
        off = rowOff + uint64_t(std::clamp((x - m_textX) / m_charW, 0, kBytesPerRow - 1));
    }
    // Clicks beyond the data land on the last byte's low nibble, as the End key does.
    if (off >= m_size) {
        off = m_size - 1;
        high = false;
    }
    m_caret = off;
    m_high = high;
    m_inText = inText;
    viewport()->update();
}

void CHexEditBase::wheelEvent(QWheelEvent* e)
{
    // A standard wheel notch is 120 units and moves one row.
    const int notches = e->angleDelta().y() / 120;
    if (notches > 0)
        SetTopRow(m_topRow > uint64_t(notches) ? m_topRow - uint64_t(notches) : 0);
    else if (notches < 0)
        SetTopRow(m_topRow + uint64_t(-notches));
    e->accept();
}

// The caret is drawn only while the view has focus, so gaining or losing focus needs a repaint.
void CHexEditBase::focusInEvent(QFocusEvent* e)
{
    QAbstractScrollArea::focusInEvent(e);
    viewport()->update();
}

void CHexEditBase::focusOutEvent(QFocusEvent* e)
{
    QAbstractScrollArea::focusOutEvent(e);
    viewport()->update();
}
