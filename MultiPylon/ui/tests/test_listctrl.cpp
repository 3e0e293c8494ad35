// The owner-drawn list with its in-place editors, under the offscreen platform.
#include "ui/CComboBoxST.h"
#include "ui/CFontST.h"
#include "ui/CListCtrlST.h"
#include "ui/CListEditST.h"

#include <QApplication>
#include <QHeaderView>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
// Reuses a running application or makes one that is never deleted. The arguments are static
// because QApplication keeps referring to argc and argv for as long as it lives.
QApplication* App()
{
    static int argc = 1;
    static char name[] = "ui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app =
        qobject_cast<QApplication*>(QCoreApplication::instance()) ? qobject_cast<QApplication*>(QCoreApplication::instance())
                                                                  : new QApplication(argc, argv);
    return app;
}

// Records each change the list reports as "row,column=text", for example "0,1=A1". The callback is
// a plain function, so the object to record into arrives through the user pointer.
struct Changes {
    std::vector<std::string> seen;
    static int Changed(void* user, int row, int column, const CString* text)
    {
        static_cast<Changes*>(user)->seen.push_back(std::to_string(row) + "," + std::to_string(column) + "=" +
                                                     text->GetString());
        return 0;
    }
};

// Plays the owner that limits an edit: one question is answered with the length, any other with
// the filter mode. Both start at -1, which leaves the list's own defaults in force.
struct Limits {
    int length = -1;
    int mode = -1;
    static int Ask(void* user, int question, int, int)
    {
        auto* l = static_cast<Limits*>(user);
        return question == CListCtrlST::LimitMaxLength ? l->length : l->mode;
    }
};

// The application exists before the list the fixture holds.
struct AppFirst {
    AppFirst() { App(); }
};

// A shown list of two rows and two columns, of which only column 1 is editable at first. Its
// change callback records into changes, so a test can check both the cell and what the owner was
// told.
class ListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        list.resize(600, 300);
        list.SetColumns({"Alias", "Automatic Name"});
        list.SetColumnEdit(1);
        list.SetRowHeight();
        list.AddRow({"Sim01", "A1"});
        list.AddRow({"Sim02", "A2"});
        list.m_cellChanged = &Changes::Changed;
        list.m_cellChangedUser = &changes;
        list.show();
        // The tests end an edit by moving the focus back to the list, and focus only moves within
        // an active window.
        QApplication::setActiveWindow(&list);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&list));
    }
    // In viewport coordinates, so the point suits the list's click functions as well as mouse
    // events sent to the viewport.
    QPoint CellCentre(int row, int column) { return list.visualRect(list.model()->index(row, column)).center(); }
    // Types into the open edit and leaves it.
    void TypeAndLeave(const char* keys)
    {
        // Keys go to whatever selection or text the edit holds; a test that wants a fresh text
        // clears or selects it first. An empty string types nothing and only leaves the edit.
        QTest::keyClicks(list.Edit(), keys);
        list.setFocus();
        QApplication::processEvents();
    }

    // Must stay above list: members are constructed in the order they are declared, and a widget
    // cannot be made without a QApplication.
    AppFirst app;
    CListCtrlST list;
    Changes changes;
};
} // namespace

TEST_F(ListTest, RowsColumnsAndBounds)
{
    EXPECT_EQ(list.columnCount(), 2);
    EXPECT_EQ(list.columnWidth(0), list.fontMetrics().horizontalAdvance("Alias") + 20);
    // One and a half times the font height in whole pixels: a height of 17 gives 51 / 2 = 25.
    EXPECT_EQ(list.MeasureItem(), list.fontMetrics().height() * 3 / 2);
    // Too few and too many texts are both refused, and the row count below shows that nothing was
    // added halfway.
    EXPECT_FALSE(list.AddRow({"one"}));
    EXPECT_FALSE(list.AddRow({"a", "b", "c"}));
    EXPECT_EQ(list.rowCount(), 2);
    EXPECT_FALSE(list.DeleteRow(-1));
    // With two rows, index 2 is the first one past the end.
    EXPECT_FALSE(list.DeleteRow(2));
    EXPECT_EQ(list.rowCount(), 2);
    EXPECT_TRUE(list.DeleteRow(1));
    EXPECT_EQ(list.CellText(0, 1), CString("A1"));
    // A column the list does not have is not made editable.
    EXPECT_FALSE(list.SetColumnEdit(2));
    EXPECT_FALSE(list.Edit()->isVisible());

    // With no columns, a row of no texts has the matching count and is accepted.
    CListCtrlST empty;
    EXPECT_TRUE(empty.AddRow({}));
    EXPECT_EQ(empty.rowCount(), 1);
}

TEST_F(ListTest, EditEndsIntoTheCellAndTellsTheOwner)
{
    // Empty space below the rows starts nothing and keeps the current row.
    list.OnClick(CellCentre(1, 0));
    EXPECT_EQ(list.m_curRow, 1);
    // Three pixels above the bottom of the viewport, well below the two rows.
    list.OnDblClick(QPoint(10, list.viewport()->height() - 3));
    EXPECT_EQ(list.m_curRow, 1);
    EXPECT_FALSE(list.Edit()->isVisible());

    // A column that is not editable: no editor.
    list.OnDblClick(CellCentre(0, 0));
    EXPECT_FALSE(list.Edit()->isVisible());

    // A real mouse event, to cover the way from the viewport to the editor; other edits here call
    // OnDblClick directly.
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, CellCentre(0, 1));
    ASSERT_TRUE(list.Edit()->isVisible());
    EXPECT_EQ(list.Edit()->geometry(), list.EditRect(0, 1));
    EXPECT_EQ(list.Edit()->text(), "A1");
    // The old text opens fully selected, so typing would replace it.
    EXPECT_EQ(list.Edit()->selectedText(), "A1");
    list.setFocus();
    QApplication::processEvents();
    // Leaving without a change still tells the owner, and sizes the column
    // to its widest text (here the header).
    ASSERT_EQ(changes.seen.size(), 1u);
    EXPECT_EQ(changes.seen[0], "0,1=A1");
    EXPECT_FALSE(list.Edit()->isVisible());
    EXPECT_EQ(list.columnWidth(1), list.fontMetrics().horizontalAdvance("Automatic Name") + 20);

    list.OnDblClick(CellCentre(1, 1));
    list.Edit()->selectAll();
    TypeAndLeave("Line 7 & more");
    EXPECT_EQ(list.CellText(1, 1), CString("Line 7 & more"));
    EXPECT_EQ(changes.seen.back(), "1,1=Line 7 & more");
}

TEST_F(ListTest, FiltersAndLimits)
{
    // Each case gives the filter, the keys typed and the text that must reach the cell. Hex
    // letters are stored in upper case and other characters dropped one by one: "xyz0aB" loses x,
    // y and z and becomes "0AB".
    struct Case { int mode; const char* typed; const char* kept; } cases[] = {
        {CListEditST::FilterDecimal, "12a", "12"},
        {CListEditST::FilterHex, "1f", "1F"},
        {CListEditST::FilterHex, "xyz0aB", "0AB"},
        {CListEditST::FilterAny, "1f-x", "1f-x"},
    };
    Limits limits;
    list.m_editLimit = &Limits::Ask;
    list.m_editLimitUser = &limits;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Set before the edit is opened, so that the list finds the case's mode whenever it asks.
        limits.mode = c.mode;
        list.OnDblClick(CellCentre(0, 1));
        ASSERT_TRUE(list.Edit()->isVisible());
        list.Edit()->clear();
        TypeAndLeave(c.typed);
        EXPECT_EQ(list.CellText(0, 1), CString(c.kept));
    }
    // Backspace works in a filtered edit; Ctrl+A does nothing there.
    limits.mode = CListEditST::FilterDecimal;
    list.OnDblClick(CellCentre(0, 1));
    list.Edit()->clear();
    QTest::keyClicks(list.Edit(), "123");
    QTest::keyClick(list.Edit(), Qt::Key_Backspace);
    QTest::keyClick(list.Edit(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(list.Edit(), "4");
    TypeAndLeave("");
    // "123" loses its 3 to Backspace, and the 4 is appended to "12". Had Ctrl+A selected the text,
    // the 4 would have replaced it and left "4".
    EXPECT_EQ(list.CellText(0, 1), CString("124"));

    // The owner may lower the column's 32 characters, never raise them; -1 keeps them.
    struct Limit { int asked; int kept; } lengths[] = {{8, 8}, {40, 32}, {-1, 32}};
    limits.mode = -1;
    for (const Limit& l : lengths) {
        limits.length = l.asked;
        list.OnDblClick(CellCentre(0, 1));
        EXPECT_EQ(list.Edit()->maxLength(), l.kept) << l.asked;
        // A mode of -1 from the owner means no filter.
        EXPECT_EQ(list.Edit()->m_filterMode, CListEditST::FilterAny);
        list.setFocus();
        QApplication::processEvents();
    }
    limits.length = 8;
    list.OnDblClick(CellCentre(0, 1));
    list.Edit()->clear();
    TypeAndLeave("0123456789ABC");
    // Thirteen characters were typed; the first eight stay and the rest are refused, not shifted
    // in.
    EXPECT_EQ(list.CellText(0, 1), CString("01234567"));
}

TEST_F(ListTest, ComboEditAndTips)
{
    // Column 0 had no editor until now; the combo makes it editable.
    ASSERT_TRUE(list.SetColumnCombo(0, {"Sim01", "Sim02", "A much longer alias of a site"}));
    list.OnDblClick(CellCentre(1, 0));
    ASSERT_TRUE(list.Combo()->isVisible());
    EXPECT_EQ(list.Combo()->currentText(), "Sim02");
    // The column must have room for the longest item, not just for the texts in its cells.
    EXPECT_GE(list.columnWidth(0), list.fontMetrics().horizontalAdvance("A much longer alias of a site") + 40);
    list.Combo()->setCurrentIndex(0);
    list.setFocus();
    QApplication::processEvents();
    EXPECT_FALSE(list.Combo()->isVisible());
    EXPECT_EQ(list.CellText(1, 0), CString("Sim01"));
    EXPECT_EQ(changes.seen.back(), "1,0=Sim01");
    // A text no item holds: the first item is offered.
    list.item(1, 0)->setText("gone");
    list.OnDblClick(CellCentre(1, 0));
    EXPECT_EQ(list.Combo()->currentIndex(), 0);
    list.setFocus();
    QApplication::processEvents();

    // Tips come only from the owner: none without a callback; cut to 79 characters.
    EXPECT_EQ(list.ToolHitTest(CellCentre(1, 1)), 1001);
    EXPECT_EQ(list.ToolHitTest(QPoint(5, list.viewport()->height() - 2)), -1);
    EXPECT_TRUE(list.TipText(CellCentre(1, 1)).isEmpty());
    // Captures nothing, so it converts to the plain function pointer the callback needs. It has a
    // text for one cell only; the empty one it returns elsewhere must give no tip.
    list.m_tipText = [](void*, int row, int column) {
        return row == 1 && column == 1 ? CString(std::string(100, 't').c_str()) : CString();
    };
    EXPECT_EQ(list.TipText(CellCentre(1, 1)), QString(79, 't'));
    EXPECT_TRUE(list.TipText(CellCentre(0, 1)).isEmpty());
}

TEST_F(ListTest, RowsDrawnGreenAndColumnsWiden)
{
    list.SetShowSelAlways(true);
    list.selectRow(1);
    QApplication::processEvents();
    // The grab has the viewport's coordinates, so the rectangles from visualRect can index its
    // pixels directly.
    QImage shot = list.viewport()->grab().toImage();
    const QRect selected = list.visualRect(list.model()->index(1, 0));
    const QRect plain = list.visualRect(list.model()->index(0, 0));
    // A pixel just inside the top right corner stands for the cell's background.
    EXPECT_EQ(QColor(shot.pixel(selected.right() - 2, selected.top() + 2)), QColor(90, 162, 0));
    EXPECT_EQ(QColor(shot.pixel(plain.right() - 2, plain.top() + 2)), QColor(255, 255, 255));
    // Without the style and without the focus the selection is not shown.
    list.SetShowSelAlways(false);
    list.clearFocus();
    shot = list.viewport()->grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(selected.right() - 2, selected.top() + 2)), QColor(255, 255, 255));

    // A text wider than its column widens it once its row is drawn.
    const QString wide(60, 'W');
    list.item(0, 0)->setText(wide);
    // Grabbing forces the row to be drawn, which is what triggers the widening; the events are
    // then run so that anything queued while drawing is done before the width is read.
    list.viewport()->grab();
    QApplication::processEvents();
    EXPECT_EQ(list.columnWidth(0), list.fontMetrics().horizontalAdvance(wide) + 20);
}

TEST(FontST, PointFont)
{
    CFontST font;
    // A size of 0 is refused.
    EXPECT_FALSE(font.CreatePointFont(0, "Sans"));
    ASSERT_TRUE(font.CreatePointFont(100, "Courier New"));
    // The size is given in tenths of a point: 100 makes 10.0.
    EXPECT_DOUBLE_EQ(font.pointSizeF(), 10.0);
    EXPECT_EQ(font.family(), "Courier New");
}
