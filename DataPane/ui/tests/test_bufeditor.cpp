// The buffer editor on a real buffer set, offscreen: tabs of the shown
// buffers, the address fields, typing into the hex view, word mode, the
// limits of End, paging and the wheel, and the page's dialogs.
#include "DataPane/ui/CDlgBufEditor.h"
#include "DataPane/ui/CDlgBuffer.h"
#include "DataPane/ui/CDlgFillSetting.h"
#include "DataPane/ui/CDlgFind.h"
#include "DataPane/ui/CHexEdit.h"
#include "DataPane/ui/CHexEditBase.h"
#include "DataPane/ui/CMyTabCtrl.h"
#include "support/DataPaneTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<uint8_t>;

// QApplication keeps using argc and argv for as long as it lives, so all three are static rather
// than locals of the first call. The object is never deleted, and later calls return the same
// pointer.
QApplication* App()
{
    static int argc = 1;
    static char name[] = "datapane_ui_tests";
    static char* argv[] = {name, nullptr};
    // One application object per process, shared by every file of the program.
    static QApplication* app = qApp ? qApp : new QApplication(argc, argv);
    return app;
}

// Falls back to the current directory when MP_BIN_DIR is not set.
CString BinDir()
{
    const char* bin = getenv("MP_BIN_DIR");
    return CString(bin ? bin : ".");
}

// One test's buffer set with the editor over it. Members are destroyed in reverse order, so the
// dialog goes before the message list and the buffer set it points to; keep dlg declared last.
struct Editor {
    TempDir dir;
    LogCapture log{support::kDetached};
    CMultiBuf set;
    std::vector<QString> boxes;
    std::unique_ptr<CDlgBufEditor> dlg;

    // Buffers as "Name,start,end,Show,Style" map entries.
    explicit Editor(const std::string& buffers, int bufNum)
    {
        App();
        // BufNum is written from the argument, not counted from the entries, so a caller passes
        // the number of Buffer elements, hidden ones included.
        const std::string xml = "<DataPane Algo=\"1\" BufNum=\"" + std::to_string(bufNum) + "\">" + buffers +
                                "</DataPane>";
        EXPECT_EQ(set.CreateFromXmlText(&log, CString(dir.str()), CString(xml.c_str()), 0xFF), 0) << log.Text();
    }
    // May be called again in one test: the new editor is built first, then the old one is
    // destroyed, which leaves earlier pointers to its tabs, pages and views dangling.
    void Open(const char* language = "English")
    {
        // Messages of the editor land in boxes, where a test can read them, instead of stopping it
        // in a message box. The callback captures this, so the Editor must stay where it was
        // built.
        dlg = std::make_unique<CDlgBufEditor>(&set, language, BinDir(),
                                              [this](const QString& t) { boxes.push_back(t); });
        dlg->resize(800, 700);
        dlg->show();
        // Lets the show and resize events run before a test asks for anything that depends on the
        // layout, such as the number of visible rows.
        QApplication::processEvents();
    }
    CDlgBuffer* Page(int pos) { return dlg->Tabs()->PageAt(pos); }
    Bytes Read(uint64_t a, size_t n)
    {
        Bytes b(n);
        set.ReadBuf(a, b.data(), n);
        return b;
    }
    void Write(uint64_t a, const Bytes& b) { set.WriteBuf(a, b.data(), b.size()); }
};

// The range is "start,end" in hex with the end included: "0,FFF" is 4096 bytes. Further attributes
// go into extra as ready XML text.
std::string Buf(const char* name, const char* range, const char* extra = "")
{
    return std::string("<Buffer Name=\"") + name + "\" AddrRange=\"" + range + "\" " + extra + "/>";
}

// Runs `act` on the modal dialog that the next call opens.
template <typename Dlg> void OnModal(std::function<void(Dlg*)> act)
{
    // Has to be called before the call that opens the dialog, because that call blocks in the
    // dialog's own event loop, and the timer fires from there. The action must also close the
    // dialog, or the blocked call does not return.
    QTimer::singleShot(0, [act] {
        auto* d = qobject_cast<Dlg*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        act(d);
    });
}

TEST(BufEditor, TabsFollowTheShownBuffersAndTheSelection)
{
    Editor e(Buf("Code", "0,FFF") + Buf("Hidden", "1000,1FFF", "Show=\"FALSE\"") + Buf("Data", "2000,2FFF"), 3);
    // The selection counts buffers, not tabs: buffer 2 is "Data", which sits on tab 1 because the
    // hidden buffer has no tab. Pages() still has three entries, one of them for the hidden
    // buffer.
    e.set.m_selected = 2;
    e.Open();
    CMyTabCtrl* tabs = e.dlg->Tabs();
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(1), "Data");
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_EQ(e.Page(1)->Index(), 2);
    EXPECT_EQ(tabs->Pages().size(), 3u);
    EXPECT_EQ(e.Page(0)->RangeText()->text(), "0x0-0xFFF");

    // A selection past the buffers opens the first tab.
    e.set.m_selected = 9;
    // This replaces the first editor, so the tabs are fetched again below rather than through the
    // old pointer.
    e.Open("Chinese");
    EXPECT_EQ(e.dlg->Tabs()->currentIndex(), 0);
    EXPECT_EQ(e.dlg->windowTitle(), QString::fromUtf8("缓冲区编辑器"));
    EXPECT_EQ(e.Page(0)->Group()->title(), QString::fromUtf8("缓冲区操作(只读)"));
    EXPECT_EQ(e.Page(0)->View()->HeaderText(0), QString::fromUtf8("地址"));
}

TEST(BufEditor, EmptyOrMissingSetShowsItsError)
{
    App();
    std::vector<QString> boxes;
    // A null set and a set without buffers are told apart by their messages, and both report from
    // the constructor, before anything is shown.
    CDlgBufEditor none(nullptr, "English", BinDir(), [&](const QString& t) { boxes.push_back(t); });
    CMultiBuf empty;
    CDlgBufEditor zero(&empty, "English", BinDir(), [&](const QString& t) { boxes.push_back(t); });
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], "Error: MultiBuf is empty, Check first!");
    EXPECT_EQ(boxes[1], "Error: Buffer counter is zero");
    EXPECT_EQ(none.Tabs(), nullptr);

    // After the error the editor does not open: no empty modal window is
    // left to hold its owner (one that did is closed, so the test goes on).
    for (CDlgBufEditor* editor : {&none, &zero}) {
        QWidget* opened = nullptr;
        // When exec() returns at once, this timer has not fired yet; processEvents() below runs it
        // while the local it captures by reference still exists. Only a window that did open would
        // make it fire inside exec().
        QTimer::singleShot(0, [&] {
            opened = QApplication::activeModalWidget();
            if (opened) opened->close();
        });
        EXPECT_EQ(editor->exec(), QDialog::Rejected);
        QApplication::processEvents();
        EXPECT_EQ(opened, nullptr);
        EXPECT_FALSE(editor->isVisible());
    }
}

TEST(BufEditor, AddressFieldKeepsToEightHexDigits)
{
    App();
    CHexEdit field(8);
    // The space and the "g" are dropped and the "a" becomes upper case, which leaves two digits.
    QTest::keyClicks(&field, "1a g");
    EXPECT_EQ(field.text(), "1A");
    // Six of these nine digits fit after "1A"; "123" is refused, and the digits already there are
    // not pushed out.
    QTest::keyClicks(&field, "bcdef0123");
    EXPECT_EQ(field.text(), "1ABCDEF0");
    QTest::keyClick(&field, Qt::Key_Backspace);
    EXPECT_EQ(field.text(), "1ABCDEF");
    EXPECT_EQ(field.Value(), 0x1ABCDEFu);
    // A limit of 0 means no limit: all 15 digits are kept, and the value needs more than 32 bits.
    CHexEdit unlimited(0);
    QTest::keyClicks(&unlimited, "123456789ABCDEF");
    EXPECT_EQ(unlimited.Value(), 0x123456789ABCDEFull);
}

TEST(BufEditor, TypingNibblesNeedsEditEnable)
{
    // 0x1000 to 0x1013 is 20 bytes, a full row of 16 and a second row of 4, so End has to stop
    // inside a row.
    Editor e(Buf("Code", "1000,1013", "OrgValue=\"0\""), 1);
    e.Write(0x1000, Bytes(20, 0));
    e.Open();
    CDlgBuffer* page = e.Page(0);
    CHexEditBase* v = page->View();
    v->setFocus();
    // Keys typed while the page is read-only change no byte and do not move the caret either, as
    // the next typing still starts at 0x1000.
    QTest::keyClicks(v, "5a");
    EXPECT_EQ(e.Read(0x1000, 1), Bytes{0});

    QTest::mouseClick(page->EditButton(), Qt::LeftButton);
    EXPECT_EQ(page->EditButton()->text(), "Disable Edit");
    EXPECT_EQ(page->Group()->title(), "Buffer operation (Write enable)");
    EXPECT_TRUE(e.log.Has("Code : Buffer edit enabled", 0));
    v->viewport()->repaint();
    // "5" sets the high nibble and "A" the low one, after which the caret stands on the high
    // nibble of the next byte.
    QTest::keyClicks(v, "5A");
    EXPECT_EQ(e.Read(0x1000, 2), (Bytes{0x5A, 0x00}));
    EXPECT_EQ(v->CaretAddress(), 0x1001u);
    EXPECT_TRUE(v->HighNibble());

    // Two rows; End is the low nibble of the last byte.
    EXPECT_EQ(v->RowText(0).left(8), "00001000");
    EXPECT_EQ(v->RowText(1).left(8), "00001010");
    QTest::keyClick(v, Qt::Key_End);
    EXPECT_EQ(v->CaretAddress(), 0x1013u);
    EXPECT_FALSE(v->HighNibble());
    // At the last nibble Right has no effect, and below Left has none at the first; the caret does
    // not wrap round.
    QTest::keyClick(v, Qt::Key_Right);
    EXPECT_EQ(v->CaretAddress(), 0x1013u);
    QTest::keyClick(v, Qt::Key_Home);
    QTest::keyClick(v, Qt::Key_Left);
    EXPECT_EQ(v->CaretAddress(), 0x1000u);
    EXPECT_TRUE(v->HighNibble());
}

TEST(BufEditor, WordModeShowsPairsOddByteFirst)
{
    Editor e(Buf("Code", "0,FF", "Style=\"Word\""), 1);
    e.Write(0, {0x11, 0x22, 0x33, 0x44});
    e.Open();
    CHexEditBase* v = e.Page(0)->View();
    EXPECT_TRUE(v->WordMode());
    // The byte at the odd address is printed first: bytes 11 22 at addresses 0 and 1 read as 2211.
    EXPECT_TRUE(v->RowText(0).startsWith("00000000 2211  4433  "));
    EXPECT_TRUE(v->RowText(1).startsWith("00000008 ")); // row 0x10 as a word address
    // From the first byte Right walks display order: 0, then 3, 2 of the next pair.
    v->setFocus();
    // Each byte takes two Right presses, one per nibble. Byte 0 is the right half of the first
    // word, so the next byte on screen is 3, then 2, then 5.
    const uint64_t order[] = {0, 3, 2, 5};
    for (uint64_t want : order) {
        EXPECT_EQ(v->CaretAddress(), want);
        QTest::keyClick(v, Qt::Key_Right);
        QTest::keyClick(v, Qt::Key_Right);
    }
    // 8Bits/16Bits goes back to bytes and the buffer keeps the choice.
    e.Page(0)->On8Bits16Bits();
    EXPECT_FALSE(v->WordMode());
    EXPECT_EQ(e.set.m_buffers[0]->view16, 0);
    EXPECT_TRUE(v->RowText(0).startsWith("00000000 11 22 33 44 "));
}

TEST(BufEditor, WheelAndPagingStopAtTheLimits)
{
    // 1 MiB at 16 bytes a row gives the 0x10000 rows used in the limit below.
    Editor e(Buf("Code", "0,FFFFF"), 1);
    e.Open();
    CHexEditBase* v = e.Page(0)->View();
    v->setFocus();
    const QPoint at(50, 50);
    // A wheel notch is 120 units, so -240 is two notches down, and the view moves one row for
    // each.
    QWheelEvent down(at, v->mapToGlobal(at), QPoint(), QPoint(0, -240), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(v->viewport(), &down);
    EXPECT_EQ(v->TopRow(), 2u);
    QTest::keyClick(v, Qt::Key_End);
    EXPECT_EQ(v->TopRow(), v->MaxTopRow());
    EXPECT_EQ(v->MaxTopRow(), 0x10000u - uint64_t(v->VisibleRows()));
    // sendEvent() does not take ownership, so the same event object can be sent again. With the
    // last row already in view it must change nothing.
    QApplication::sendEvent(v->viewport(), &down);
    EXPECT_EQ(v->TopRow(), v->MaxTopRow());
    QTest::keyClick(v, Qt::Key_PageDown);
    EXPECT_EQ(v->CaretAddress(), 0xFFFFFu);
    QTest::keyClick(v, Qt::Key_Home);
    EXPECT_EQ(v->TopRow(), 0u);
    QTest::keyClick(v, Qt::Key_PageDown);
    // A page is one row less than the view: with 20 visible rows the caret goes from 0 to 19 * 16
    // = 0x130.
    EXPECT_EQ(v->CaretAddress(), uint64_t(v->VisibleRows() - 1) * 16);
}

TEST(BufEditor, HugeBufferEditsUnderTheCaretAbove4GiB)
{
    // The range ends at 0x1FFFFFFFF, so offsets need 33 bits and addresses are printed with nine
    // digits.
    Editor e(Buf("Big", "0,1FFFFFFFF"), 1); // 8 GiB, sparse
    e.Open();
    CDlgBuffer* page = e.Page(0);
    CHexEditBase* v = page->View();
    page->OnEditEnable();
    v->GotoAddress(0x123456789ull);
    v->viewport()->repaint();
    QTest::keyClicks(v, "c3");
    EXPECT_EQ(e.Read(0x123456789ull, 1), Bytes{0xC3});
    // 0x23456789 is what remains of 0x123456789 when the address is cut to 32 bits; a write
    // through a truncated offset would show up here.
    EXPECT_EQ(e.Read(0x23456789ull, 1), Bytes{0x00}); // not at the 32-bit wrap
    QTest::keyClick(v, Qt::Key_End);
    EXPECT_EQ(v->CaretAddress(), 0x1FFFFFFFFull);
    EXPECT_EQ(v->TopRow(), v->MaxTopRow());
    EXPECT_TRUE(v->RowText(v->VisibleRows() - 1).startsWith("1FFFFFFF0 ") ||
                v->RowText(v->VisibleRows() - 1).startsWith("1FFFFFFF0"));
}

TEST(BufEditor, GotoSwapAndClearThroughTheirDialogs)
{
    Editor e(Buf("Code", "0,1FF", "Style=\"Word\" OrgValue=\"FF\""), 1);
    e.Write(0x100, {1, 2, 3, 4});
    e.Open();
    CDlgBuffer* page = e.Page(0);
    OnModal<QDialog>([](QDialog* d) {
        auto* f = d->findChild<CHexEdit*>("9013");
        f->clear();
        // In word mode the field takes a word address, so 80 leads to byte 0x100.
        QTest::keyClicks(f, "80");
        d->accept();
    });
    page->OnGoto();
    EXPECT_EQ(page->View()->CaretAddress(), 0x100u);

    OnModal<QDialog>([](QDialog* d) {
        // This choice turns the bytes round in groups of four, 1 2 3 4 into 4 3 2 1, and the
        // buffer remembers it as swapKind 3.
        d->findChild<QAbstractButton*>("9009")->setChecked(true);
        d->accept();
    });
    page->OnSwap();
    EXPECT_EQ(e.Read(0x100, 4), (Bytes{4, 3, 2, 1}));
    EXPECT_EQ(e.set.m_buffers[0]->swapKind, 3);

    OnModal<QDialog>([&](QDialog* d) {
        auto* f = d->findChild<CHexEdit*>("9013");
        f->clear();
        QTest::keyClicks(f, "100"); // byte 0x200: past the end
        d->accept();
        // A refused address leaves the dialog open, so the action has to reject it for OnGoto() to
        // return.
        EXPECT_TRUE(d->isVisible());
        d->reject();
    });
    page->OnGoto();
    ASSERT_FALSE(e.boxes.empty());
    EXPECT_EQ(e.boxes.back(), "Address is out of buffer range");

    // Clearing writes the buffer's OrgValue, FF here, and not zero.
    page->OnClear();
    EXPECT_EQ(e.Read(0x100, 4), Bytes(4, 0xFF));
}

TEST(BufEditor, FindAndFillDialogsMoveTheViewAndFill)
{
    Editor e(Buf("Code", "0,FFFF"), 1);
    e.Write(0x4321, {0xDE, 0xAD});
    e.Open();
    CDlgBuffer* page = e.Page(0);
    // The find and fill dialogs do not block: OnFind() and OnFill() return with the dialog shown,
    // and the test works on it directly, without OnModal.
    page->OnFind();
    CDlgFind* f = page->FindDlg();
    EXPECT_TRUE(f->isVisible());
    f->m_end->SetValue(0xFFFF);
    // Lower-case hex digits are accepted and stand for the bytes DE AD.
    f->m_data->setText("dead");
    f->OnFind();
    EXPECT_TRUE(e.boxes.empty());
    EXPECT_EQ(page->View()->CaretAddress(), 0x4321u);

    page->OnFill();
    CDlgFillSetting* fill = page->FillDlg();
    fill->m_start->SetValue(0x100);
    // The end is included, so five bytes are filled. The two-byte pattern repeats and is cut off:
    // 1 2 1 2 1, and the sixth byte keeps its 0.
    fill->m_end->SetValue(0x104);
    fill->m_data->setText("0102");
    fill->accept();
    EXPECT_EQ(e.Read(0x100, 6), (Bytes{1, 2, 1, 2, 1, 0}));
    EXPECT_FALSE(fill->isVisible());

    // The page shows the same fill dialog again, so the pointer taken above stays valid.
    page->OnFill();
    fill->m_random->setChecked(true);
    EXPECT_FALSE(fill->m_data->isEnabled());
    fill->m_start->SetValue(0);
    // The end works out as 34463, 0x869F, so this random fill also overwrites the match at 0x4321;
    // the findPos check at the end concerns the remembered position, not the bytes there.
    fill->m_end->SetValue(99999 % 0x10000);
    fill->accept();
    EXPECT_EQ(page->Progress()->value(), page->Progress()->maximum());

    // Next past the last match stays on it.
    f->OnNext();
    EXPECT_EQ(e.set.m_buffers[0]->findPos, 0x4321u);
}

TEST(BufEditor, ChecksumShowsTheResultAndFixesIt)
{
    Editor e(Buf("Code", "0,FFF"), 1);
    e.Write(0, {1, 2, 3});
    e.Open();
    CDlgBuffer* page = e.Page(0);
    OnModal<QDialog>([](QDialog* d) {
        auto* kinds = d->findChild<QComboBox*>("9033");
        ASSERT_EQ(kinds->count(), 3);
        EXPECT_EQ(kinds->currentText(), "Sum8");
        auto* end = d->findChild<CHexEdit*>("9015");
        // The end is included: bytes 0 to 2 add up to 1 + 2 + 3 = 6, and the stored size becomes
        // 3.
        end->SetValue(2);
        d->accept();
    });
    page->OnChecksum();
    EXPECT_EQ(page->ChecksumResult()->text(), "0x06");
    EXPECT_EQ(page->ChecksumLabel()->text(), "[0-2]-Sum8");
    page->OnFixChecksum();
    EXPECT_EQ(e.boxes.back(), "Save Checksum Information Successfully!");
    EXPECT_EQ(e.set.m_buffers[0]->chkSize, 3u);
    EXPECT_STREQ(e.set.m_buffers[0]->chkName, "Sum8");

    // A range past the end fails; Cancel clears the result.
    OnModal<QDialog>([](QDialog* d) {
        // The last address is 0xFFF, so 0x1000 is the first end that is out of range.
        d->findChild<CHexEdit*>("9015")->SetValue(0x1000);
        d->accept();
    });
    page->OnChecksum();
    EXPECT_EQ(e.boxes.back(), "Get Checksum Failed");
    OnModal<QDialog>([](QDialog* d) { d->reject(); });
    page->OnChecksum();
    EXPECT_TRUE(page->ChecksumResult()->text().isEmpty());
    EXPECT_TRUE(page->ChecksumLabel()->text().isEmpty());
    // With the result cleared by Cancel, saving again resets the stored size from 3 to 0.
    page->OnFixChecksum();
    EXPECT_EQ(e.set.m_buffers[0]->chkSize, 0u);
}

} // namespace
