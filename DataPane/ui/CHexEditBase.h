// The hex view of one DataPane buffer: address column, sixteen bytes a row
// in hexadecimal and the same bytes as characters, with a caret. It holds no
// data: each paint reads only the visible rows through ReadBuf, each typed
// byte is written at once through WriteBuf. Positions are 64-bit, so a
// buffer of many gigabytes scrolls and edits like a small one.
#pragma once

#include "DataPane/CMultiBuf.h"

#include <QAbstractScrollArea>

#include <cstdint>
#include <vector>

class CHexEditBase : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kBytesPerRow = 16;
    static constexpr int kAddrDigits = 8;

    explicit CHexEditBase(QWidget* parent = nullptr);

    void Attach(CMultiBuf* set, tBufInfo* buf);
    // Scrolls the address's row into view when needed and puts the caret on
    // it, high nibble.
    void GotoAddress(uint64_t address);
    void SetWordMode(bool on);
    void SetEditable(bool on) { m_editable = on; }
    bool IsEditable() const { return m_editable; }
    // The header in the editor's language ("Address" or "地址").
    void SetChinese(bool chinese);
    bool WordMode() const { return m_word; }

    uint64_t CaretAddress() const { return m_buf ? m_buf->start + m_caret : 0; }
    bool HighNibble() const { return m_high; }
    bool CaretInText() const { return m_inText; }
    uint64_t TopRow() const { return m_topRow; }
    uint64_t MaxTopRow() const { return m_maxTopRow; }
    int VisibleRows() const { return m_fullRows; }
    // Text of a visible row as painted (address, hexadecimal and characters),
    // for tests and accessibility.
    QString RowText(int visibleRow);
    // The header of a column as painted: 0 address, 1 bytes, 2 characters.
    QString HeaderText(int column) const;

signals:
    // A byte was typed into the buffer.
    void edited(uint64_t address);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    void scrollContentsBy(int dx, int dy) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;
    bool focusNextPrevChild(bool next) override;
    void changeEvent(QEvent*) override;

private:
    void Layout();
    void UpdateScrollBars();
    uint64_t RowCount() const;
    // One byte on in display order (the odd byte of a pair first in word mode).
    uint64_t NextInDisplay(uint64_t offset, bool forward, bool* clamped) const;
    void MoveBytes(int64_t delta);
    void MoveNibble(bool right);
    void EnsureCaretVisible();
    void SetTopRow(uint64_t row);
    int DisplayColumn(uint64_t offset) const; // character column in the hex area
    void ReadRows(uint64_t firstRow, int rows, std::vector<uint8_t>& out, uint64_t& count);
    void TypeChar(QChar ch);

    CMultiBuf* m_set = nullptr;
    tBufInfo* m_buf = nullptr;
    uint64_t m_size = 0;  // bytes in the buffer
    uint64_t m_caret = 0; // offset from the buffer's start
    bool m_high = true;
    bool m_inText = false;
    bool m_editable = false;
    bool m_word = false;
    bool m_chinese = false;
    uint64_t m_topRow = 0, m_maxTopRow = 0;
    // The vertical bar is an int: above its range one step is many rows.
    uint64_t m_rowsPerStep = 1;
    bool m_settingBar = false;
    int m_charW = 8, m_lineH = 14;
    int m_fullRows = 1, m_visRows = 1;
    int m_addrX = 0, m_hexX = 0, m_textX = 0, m_totalW = 0;
    // Bytes read at the last paint: typing is accepted only among them.
    uint64_t m_paintedFrom = 0, m_paintedCount = 0;
    std::vector<uint8_t> m_rows;
};
