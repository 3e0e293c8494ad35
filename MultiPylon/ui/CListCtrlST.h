// A report list with its own row drawing (green highlight, texts that widen
// their columns), cells edited in place (an edit with an optional decimal or
// hexadecimal filter, or a combo box), and three owner callbacks: a cell was
// changed, the tip text of a cell, and the limits of a cell's edit.
//
// The list owns its two editors; an editor that loses the focus ends its
// edit, which writes the text into the cell and tells the owner, even when
// the text did not change.
#pragma once

#include "common/platform/CString.h"

#include <QTableWidget>

#include <vector>

class CComboBoxST;
class CListEditST;

class CListCtrlST : public QTableWidget {
    Q_OBJECT
public:
    enum EditorKind { EditorNone = 0, EditorEdit = 1, EditorCombo = 2 };
    enum LimitQuestion { LimitMaxLength = 1, LimitFilterMode = 2 };
    // Column alignment of SetColumns.
    enum ColumnFormat { FormatLeft = 0, FormatRight = 1, FormatCenter = 2 };
    static constexpr int kTipTextMax = 79;
    static constexpr int kDefaultEditLength = 32;

    struct ColumnRecord {
        int index = 0;
        int kind = EditorNone;
        int filterMode = 0;
        int maxLength = -1;
        std::vector<CString> items;
    };

    // (user data, row, column, new text); the result is not used.
    using CellChangedFn = int (*)(void* user, int row, int column, const CString* text);
    // (user data, row, column) -> the tip text; empty shows no tip.
    using TipTextFn = CString (*)(void* user, int row, int column);
    // (user data, question, row, column) -> the answer; -1 keeps the column's own.
    using EditLimitFn = int (*)(void* user, int question, int row, int column);

    explicit CListCtrlST(QWidget* parent = nullptr);
    ~CListCtrlST() override;

    // Inserts one column per text at positions 0..n-1, each as wide as its
    // text + 20, and appends their records. TRUE.
    bool SetColumns(const std::vector<CString>& headers, int format = FormatLeft);
    // The column is edited in place (any text, at most 32 characters);
    // false for a column the list does not have.
    bool SetColumnEdit(int column);
    // The column is edited with a combo box offering the items; false for a
    // column the list does not have.
    bool SetColumnCombo(int column, const std::vector<CString>& items);
    // Row height = text height x 3 / 2.
    void SetRowHeight();
    int MeasureItem() const { return m_rowHeight; }
    // A row of one text per column after the last row; false (nothing
    // added) when the count differs from the column count.
    bool AddRow(const std::vector<CString>& texts);
    bool DeleteRow(int row);
    // Column width = the widest of its texts and its header + 20 (it may shrink).
    bool AutoSizeColumn(int column);
    CString CellText(int row, int column) const;
    int ColumnCount() const { return m_columnCount; }
    const ColumnRecord* Column(int column) const;

    // A double-click at a point of the viewport: begins the edit of the cell
    // under it as its column says. A click remembers the row under it.
    void OnDblClick(const QPoint& viewportPos);
    void OnClick(const QPoint& viewportPos);
    // Called by the editors when they lose the focus.
    virtual void EndEdit();
    virtual void EndComboEdit();

    // The tool under a viewport point: row x 1000 + column, or -1.
    int ToolHitTest(const QPoint& viewportPos) const;
    // The tip of the cell under a viewport point (at most 79 characters);
    // empty when there is none.
    QString TipText(const QPoint& viewportPos) const;

    // With it set, a selected row is highlighted also while the list has no focus.
    void SetShowSelAlways(bool on) { m_showSelAlways = on; }
    bool ShowSelAlways() const { return m_showSelAlways; }

    CListEditST* Edit() const { return m_edit; }
    CComboBoxST* Combo() const { return m_combo; }
    // The inset rectangle the edit takes over a cell.
    QRect EditRect(int row, int column) const;

    // Set by the owner.
    CellChangedFn m_cellChanged = nullptr;
    void* m_cellChangedUser = nullptr;
    TipTextFn m_tipText = nullptr;
    void* m_tipTextUser = nullptr;
    EditLimitFn m_editLimit = nullptr;
    void* m_editLimitUser = nullptr;
    // The cell being edited, or the row last clicked.
    int m_curColumn = 0;
    int m_curRow = -1;

protected:
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    bool viewportEvent(QEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    friend class CListCtrlSTDelegate;
    // A text drawn wider than its column widens the column (never narrows it).
    void WidenForText(int column, const QString& text);
    int StringWidth(const QString& text) const;

    CListEditST* m_edit = nullptr;
    CComboBoxST* m_combo = nullptr;
    std::vector<ColumnRecord> m_columns;
    std::vector<CString> m_headers;
    int m_columnCount = 0;
    int m_rowHeight = 0;
    bool m_showSelAlways = false;
    bool m_ending = false;
};
