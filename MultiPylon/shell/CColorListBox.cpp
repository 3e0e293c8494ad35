/*
 * Shows single-line texts whose colours travel with the items. AppendString stores them in an
 * item's foreground and background roles, and the delegate set in the constructor reads those
 * roles at each paint, so there is no separate colour table to keep in step when DeleteFirst drops
 * a row.
 */
#include "CColorListBox.h"

#include "common/CLogMsg.h"

#include <QPainter>
#include <QStyledItemDelegate>

namespace {
// Draws a line in its own colours, swapped while selected, 5 pixels in.
class ColorLineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QColor text = index.data(Qt::ForegroundRole).value<QBrush>().color();
        QColor back = index.data(Qt::BackgroundRole).value<QBrush>().color();
        if (!back.isValid()) back = Qt::white;
        if (option.state & QStyle::State_Selected) std::swap(text, back);
        // The view paints its other rows with the same painter, so pen and font are put back
        // afterwards.
        painter->save();
        painter->fillRect(option.rect, back);
        painter->setPen(text);
        painter->setFont(option.font);
        QRect r = option.rect.adjusted(5, 0, 0, 0);
        painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, index.data(Qt::DisplayRole).toString());
        painter->restore();
    }
};
} // namespace

CColorListBox::CColorListBox(QWidget* parent) : QListWidget(parent)
{
    QFont f("Courier New", 10);
    f.setStyleHint(QFont::TypeWriter);
    setFont(f);
    // Lets the view measure one row for all, which holds while every line is a single line in the
    // one font.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setItemDelegate(new ColorLineDelegate(this));
}

// A COLORREF has red in its lowest byte, the reverse of the usual RGB order: 0x00FF8000 gives red
// 0, green 128, blue 255.
QColor CColorListBox::FromColorRef(uint32_t c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

void CColorListBox::AppendString(const QString& text, uint32_t colorref)
{
    auto* item = new QListWidgetItem(text);
    item->setForeground(FromColorRef(colorref));
    item->setBackground(QColor(Qt::white));
    addItem(item);
    if (item->listWidget() != this) DebugPrint("CColorListBox::AppendString Error: AddString Return %d\n", -1);
}

void CColorListBox::DeleteFirst()
{
    // takeItem hands the item over to the caller, so it has to be deleted here; an empty list is
    // left alone.
    if (count() > 0) delete takeItem(0);
}

QColor CColorListBox::LineColor(int row) const
{
    const QListWidgetItem* it = item(row);
    // A row outside the list has no item and answers an invalid colour.
    return it ? it->foreground().color() : QColor();
}
