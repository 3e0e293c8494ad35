/*
 * Shows rows of text and lets one cell at a time be edited through an edit or a combo box laid
 * over it. A double-click stores the cell in m_curRow and m_curColumn, looks up the column's
 * record and fills and shows the editor it names; ending the edit writes the text back to that
 * stored cell and then tells the owner. Painting also feeds back into the layout, because the
 * delegate reports each text it draws so that a narrow column can grow. The columns must be set
 * before rows are added or columns made editable, since those calls check against the column
 * count.
 */
#include "CListCtrlST.h"

#include "CComboBoxST.h"
#include "CListEditST.h"

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolTip>

// Draws the rows as the list wants them: a green highlight with white text
// for the selected row, black on white otherwise, texts 5 pixels in.
class CListCtrlSTDelegate : public QStyledItemDelegate {
public:
    explicit CListCtrlSTDelegate(CListCtrlST* list) : QStyledItemDelegate(list), m_list(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        // An open editor holds the focus itself, so hasFocus() is false during an edit and the row
        // turns white unless ShowSelAlways is on.
        const bool highlighted = selected && (m_list->hasFocus() || m_list->ShowSelAlways());
        const QColor back = highlighted ? QColor(90, 162, 0) : QColor(255, 255, 255);
        const QColor fore = highlighted ? QColor(255, 255, 255) : QColor(0, 0, 0);
        painter->save();
        painter->fillRect(option.rect, back);
        const QString text = index.data(Qt::DisplayRole).toString();
        // Only cells that get painted are measured here, so a long text in a row out of view
        // widens its column when it is scrolled in.
        m_list->WidenForText(index.column(), text);
        QRect r = option.rect;
        r.setLeft(r.left() + 5);
        r.setBottom(r.bottom() - 1);
        painter->setPen(fore);
        painter->setFont(option.font);
        painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        painter->restore();
    }

private:
    CListCtrlST* m_list;
};

CListCtrlST::CListCtrlST(QWidget* parent) : QTableWidget(parent)
{
    setItemDelegate(new CListCtrlSTDelegate(this));
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setShowGrid(false);
    verticalHeader()->hide();
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Until SetRowHeight is called a row is as high as its text and a little room.
    m_rowHeight = fontMetrics().height() + 4;
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(m_rowHeight);
    // Both editors are children of the viewport, so the rectangles from visualRect can be used as
    // their geometry without conversion.
    m_edit = new CListEditST(this, viewport());
    m_edit->hide();
    m_combo = new CComboBoxST(this, viewport());
    m_combo->hide();
}

// The delegate and both editors have Qt parents, which delete them; deleting them here as well
// would free them twice.
CListCtrlST::~CListCtrlST() = default;

int CListCtrlST::StringWidth(const QString& text) const { return fontMetrics().horizontalAdvance(text); }

bool CListCtrlST::SetColumns(const std::vector<CString>& headers, int format)
{
    m_columnCount = int(headers.size());
    // The alignment reaches the header items only: the delegate draws cell texts to the left
    // whatever the format.
    Qt::Alignment align = format == FormatRight    ? Qt::AlignRight
                          : format == FormatCenter ? Qt::AlignHCenter
                                                   : Qt::AlignLeft;
    for (int i = 0; i < int(headers.size()); ++i) {
        insertColumn(i);
        const QString text = QString::fromUtf8(headers[size_t(i)].GetString());
        auto* item = new QTableWidgetItem(text);
        item->setTextAlignment(align | Qt::AlignVCenter);
        setHorizontalHeaderItem(i, item);
        setColumnWidth(i, StringWidth(text) + 20);
        ColumnRecord rec;
        rec.index = i;
        m_columns.push_back(rec);
    }
    m_headers = headers;
    return true;
}

// The pointer leads into m_columns, so it must not be kept across a SetColumns call, which may
// move the records. The result is null for a column without a record.
const CListCtrlST::ColumnRecord* CListCtrlST::Column(int column) const
{
    for (const ColumnRecord& r : m_columns)
        if (r.index == column) return &r;
    return nullptr;
}

bool CListCtrlST::SetColumnEdit(int column)
{
    if (column < 0 || column >= m_columnCount) return false;
    for (ColumnRecord& r : m_columns)
        if (r.index == column) {
            r.kind = EditorEdit;
            // The column itself starts unfiltered; a decimal or hexadecimal filter comes from the
            // owner's m_editLimit answer when an edit begins.
            r.filterMode = 0;
            r.maxLength = kDefaultEditLength;
            return true;
        }
    return false;
}

bool CListCtrlST::SetColumnCombo(int column, const std::vector<CString>& items)
{
    if (column < 0 || column >= m_columnCount) return false;
    for (ColumnRecord& r : m_columns)
        if (r.index == column) {
            r.kind = EditorCombo;
            // The list keeps its own copy of the items and fills the combo box from it at each
            // double-click, so a later call takes effect at the next edit.
            r.items = items;
            return true;
        }
    return false;
}

void CListCtrlST::SetRowHeight()
{
    // Whole-number arithmetic rounds down: a text height of 15 gives 45 / 2 = 22. The font is
    // measured now, so a later font change needs another call.
    m_rowHeight = fontMetrics().height() * 3 / 2;
    verticalHeader()->setDefaultSectionSize(m_rowHeight);
    for (int r = 0; r < rowCount(); ++r) setRowHeight(r, m_rowHeight);
}

bool CListCtrlST::AddRow(const std::vector<CString>& texts)
{
    // Checked before insertRow, so a refused call leaves no half-filled row, and the loop below
    // can index texts by column.
    if (int(texts.size()) != m_columnCount) return false;
    const int row = rowCount();
    insertRow(row);
    setRowHeight(row, m_rowHeight);
    for (int c = 0; c < m_columnCount; ++c) setItem(row, c, new QTableWidgetItem(QString::fromUtf8(texts[size_t(c)].GetString())));
    return true;
}

bool CListCtrlST::DeleteRow(int row)
{
    if (row < 0 || row >= rowCount()) return false;
    removeRow(row);
    return true;
}

CString CListCtrlST::CellText(int row, int column) const
{
    // A cell that never got an item reads as an empty text, just like a cell whose text is empty.
    const QTableWidgetItem* it = item(row, column);
    return it ? CString(it->text().toUtf8().constData()) : CString();
}

bool CListCtrlST::AutoSizeColumn(int column)
{
    // Measures every row, so the cost grows with the list. With a widest text of 70 and a header
    // of 50 the column becomes 90 wide.
    int widest = 0;
    for (int r = 0; r < rowCount(); ++r)
        if (const QTableWidgetItem* it = item(r, column)) widest = std::max(widest, StringWidth(it->text()));
    if (column >= 0 && column < int(m_headers.size()))
        widest = std::max(widest, StringWidth(QString::fromUtf8(m_headers[size_t(column)].GetString())));
    setColumnWidth(column, widest + 20);
    return true;
}

void CListCtrlST::WidenForText(int column, const QString& text)
{
    const int width = StringWidth(text);
    if (width <= columnWidth(column)) return;
    // Not while the row is being painted: the header lays itself out anew.
    QMetaObject::invokeMethod(
        this,
        [this, column, width] {
            // Compared again because several cells of one paint may have queued a call. In a
            // column 80 wide, texts of 120 and 100 both queue; the first makes it 140, and the
            // second must then not shrink it to 120.
            if (width > columnWidth(column)) setColumnWidth(column, width + 20);
        },
        Qt::QueuedConnection);
}

QRect CListCtrlST::EditRect(int row, int column) const
{
    const QRect cell = visualRect(model()->index(row, column));
    // Both corners belong to the rectangle. A cell from left 100, top 20 to bottom 41 in a column
    // 80 wide gives (104, 24) to (176, 37), which is 73 by 14.
    return QRect(QPoint(cell.left() + 4, cell.top() + 4), QPoint(cell.left() + columnWidth(column) - 4, cell.bottom() - 4));
}

void CListCtrlST::OnDblClick(const QPoint& viewportPos)
{
    const QModelIndex hit = indexAt(viewportPos);
    if (!hit.isValid()) return;
    // Stored before the column kind is looked at, so a double-click on a column without an editor
    // still moves the current cell.
    m_curRow = hit.row();
    m_curColumn = hit.column();
    const QRect cell = visualRect(hit);
    const QString text = hit.data(Qt::DisplayRole).toString();
    const ColumnRecord* rec = Column(m_curColumn);
    const int kind = rec ? rec->kind : EditorNone;

    if (kind == EditorEdit) {
        int maxLength = rec->maxLength;
        int mode = rec->filterMode;
        if (m_editLimit) {
            // The owner can only lower the limit: -1 keeps the column's.
            const unsigned asked = unsigned(m_editLimit(m_editLimitUser, LimitMaxLength, m_curRow, m_curColumn));
            maxLength = int(std::min(asked, unsigned(rec->maxLength)));
            const int askedMode = m_editLimit(m_editLimitUser, LimitFilterMode, m_curRow, m_curColumn);
            if (askedMode != -1) mode = askedMode;
        }
        m_edit->m_maxLength = maxLength;
        // 32767 is QLineEdit's own default and stands for no limit. A cell text longer than the
        // limit is cut when it is loaded below, and the cut text is what EndEdit writes back.
        m_edit->setMaxLength(maxLength < 0 ? 32767 : maxLength);
        m_edit->m_filterMode = mode;
        m_edit->setGeometry(EditRect(m_curRow, m_curColumn));
        m_edit->setText(text);
        m_edit->show();
        m_edit->selectAll();
        // The edit ends by losing the focus, so it has to get it first; without this line EndEdit
        // would not be reached by clicking elsewhere.
        m_edit->setFocus(Qt::MouseFocusReason);
    } else if (kind == EditorCombo) {
        // One combo box serves all combo columns, so the items of the previous edit must go first.
        m_combo->clear();
        int widest = 0;
        for (const CString& s : rec->items) {
            const QString t = QString::fromUtf8(s.GetString());
            m_combo->addItem(t);
            widest = std::max(widest, StringWidth(t));
        }
        // Done before setGeometry, which reads the new column width: a widest item of 90 needs a
        // column of at least 130. Widening leaves the cell's left and top edges, taken earlier, in
        // place.
        if (widest + 40 > columnWidth(m_curColumn)) setColumnWidth(m_curColumn, widest + 40);
        m_combo->setGeometry(cell.left(), cell.top(), columnWidth(m_curColumn), std::max(cell.height(), m_combo->sizeHint().height()));
        // A cell text that is not among the items selects the first one, and ending the edit then
        // writes that item into the cell even if the user chose nothing.
        const int at = m_combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
        m_combo->setCurrentIndex(at >= 0 ? at : 0);
        m_combo->show();
        m_combo->setFocus(Qt::MouseFocusReason);
    }
    viewport()->update();
}

void CListCtrlST::OnClick(const QPoint& viewportPos)
{
    const QModelIndex hit = indexAt(viewportPos);
    // Only the row changes; the column stays that of the last double-click. A click beside the
    // rows keeps the old row.
    if (hit.isValid()) m_curRow = hit.row();
}

void CListCtrlST::EndEdit()
{
    // Hiding the edit or the owner's callback can move the focus and lead back here. The flag,
    // shared with EndComboEdit, makes such a nested call return at once.
    if (m_ending) return;
    m_ending = true;
    const CString text(m_edit->text().toUtf8().constData());
    // The row may have been deleted while its edit was open. Then nothing is written, but the
    // owner is still called with the stored numbers.
    if (m_curRow >= 0 && m_curRow < rowCount()) {
        QTableWidgetItem* it = item(m_curRow, m_curColumn);
        if (!it) setItem(m_curRow, m_curColumn, it = new QTableWidgetItem);
        it->setText(QString::fromUtf8(text.GetString()));
        AutoSizeColumn(m_curColumn);
    }
    m_edit->hide();
    // The text is a local, so the pointer is good only during the call; an owner that wants to
    // keep it must copy it.
    if (m_cellChanged) m_cellChanged(m_cellChangedUser, m_curRow, m_curColumn, &text);
    m_ending = false;
}

void CListCtrlST::EndComboEdit()
{
    if (m_ending) return;
    m_ending = true;
    const CString text(m_combo->currentText().toUtf8().constData());
    if (m_curRow >= 0 && m_curRow < rowCount()) {
        QTableWidgetItem* it = item(m_curRow, m_curColumn);
        if (!it) setItem(m_curRow, m_curColumn, it = new QTableWidgetItem);
        it->setText(QString::fromUtf8(text.GetString()));
    }
    // Unlike EndEdit this does not fit the column again: OnDblClick has already made it wide
    // enough for every item.
    m_combo->hide();
    if (m_cellChanged) m_cellChanged(m_cellChangedUser, m_curRow, m_curColumn, &text);
    m_ending = false;
}

int CListCtrlST::ToolHitTest(const QPoint& viewportPos) const
{
    const QModelIndex hit = indexAt(viewportPos);
    if (!hit.isValid()) return -1;
    // Row 3, column 2 gives 3002. The numbers stay distinct as long as there are fewer than 1001
    // columns.
    return hit.row() * 1000 + hit.column();
}

QString CListCtrlST::TipText(const QPoint& viewportPos) const
{
    const QModelIndex hit = indexAt(viewportPos);
    if (!hit.isValid() || !m_tipText) return QString();
    const CString text = m_tipText(m_tipTextUser, hit.row(), hit.column());
    return QString::fromUtf8(text.Left(kTipTextMax).GetString());
}

void CListCtrlST::mouseDoubleClickEvent(QMouseEvent* e)
{
    // The base class finishes its own handling first, so that nothing it does comes after the
    // editor has been shown and focused.
    QTableWidget::mouseDoubleClickEvent(e);
    OnDblClick(e->position().toPoint());
}

void CListCtrlST::mousePressEvent(QMouseEvent* e)
{
    // Selection signals are sent from inside this call, so their slots still see the previous
    // m_curRow.
    QTableWidget::mousePressEvent(e);
    OnClick(e->position().toPoint());
}

bool CListCtrlST::viewportEvent(QEvent* e)
{
    // Every tip comes from the owner's callback; the items' own never show.
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        const QString tip = TipText(help->pos());
        if (tip.isEmpty()) {
            QToolTip::hideText();
            e->ignore();
        } else {
            // Given the cell's rectangle, Qt hides the tip once the mouse leaves that cell, and
            // the next cell can ask for its own.
            QToolTip::showText(help->globalPos(), tip, viewport(), visualRect(indexAt(help->pos())));
        }
        return true;
    }
    return QTableWidget::viewportEvent(e);
}

void CListCtrlST::scrollContentsBy(int dx, int dy)
{
    QTableWidget::scrollContentsBy(dx, dy);
    // No sideways movement, or no row chosen yet, leaves the editors nothing to follow.
    if (dx == 0 || m_curRow < 0) return;
    // The editors follow their cell sideways; up and down they stay.
    if (m_combo->isVisible()) m_combo->move(visualRect(model()->index(m_curRow, m_curColumn)).topLeft());
    m_edit->setGeometry(EditRect(m_curRow, m_curColumn));
}
