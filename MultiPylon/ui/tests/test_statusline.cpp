// The status field keeps the start of a text too long for it, under the
// offscreen platform.
#include "ui/CStatusLine.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace {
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
} // namespace

TEST(StatusLine, ALongTextKeepsItsStartAndShowsAllWhenThereIsRoom)
{
    App();
    const QString text = "Program failed, the programmer is not connected";
    CStatusLine line;
    line.resize(120, 24);
    line.show();
    line.SetText(text);
    EXPECT_EQ(line.Text(), text);
    EXPECT_TRUE(line.text().startsWith("Program f")) << line.text().toStdString();
    EXPECT_TRUE(line.text().endsWith(QChar(0x2026))) << line.text().toStdString();
    EXPECT_LT(line.text().size(), text.size());
    EXPECT_EQ(line.cursorPosition(), 0);
    EXPECT_EQ(line.toolTip(), text);

    // Room for all of it: the whole text, no tool tip; narrow again: cut again.
    line.resize(line.fontMetrics().horizontalAdvance(text) + 40, 24);
    EXPECT_EQ(line.text(), text);
    EXPECT_TRUE(line.toolTip().isEmpty());
    line.resize(120, 24);
    EXPECT_TRUE(line.text().endsWith(QChar(0x2026)));

    // A short text replaces the long one whole.
    line.SetText("End Program");
    EXPECT_EQ(line.text(), "End Program");
    EXPECT_TRUE(line.toolTip().isEmpty());
}
