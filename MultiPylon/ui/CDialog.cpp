/*
 * Checks the thread before QDialog is constructed, through the comma operator, and before showing.
 */
#include "CDialog.h"

#include "GuiThreadCheck.h"

CDialog::CDialog(QWidget* parent, Qt::WindowFlags flags) : QDialog((CheckGuiThread("A dialog"), parent), flags) {}

void CDialog::setVisible(bool visible)
{
    if (visible) CheckGuiThread(metaObject()->className());
    QDialog::setVisible(visible);
}
