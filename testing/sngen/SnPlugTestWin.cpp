// The settings window of SnPlugTest: the record's address and size, the
// group count, whether failed numbers come back and whether scan mode needs
// each chip's UID.
#include "SnPlugTestWin.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPointer>
#include <QSpinBox>
#include <QString>
#include <QWidget>

// Builds a settings form as a child of the host's widget and moves values between it and a blob.
// Create returns an opaque handle, a heap record of the controls, which the other calls take back
// and Destroy frees. Fill and Read are opposites, and both do nothing once the parent has deleted
// the form.
#define SNPT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
constexpr int kWidth = 320;
constexpr int kHeight = 200;

// The parent may be gone before the generator is unloaded (it takes its
// children with it): every use goes through the guarded window.
struct Controls {
    // Becomes null by itself when Qt deletes the widget. The plain pointers below are its
    // children, so they may be used only while this one is set.
    QPointer<QWidget> window;
    QLineEdit* address;
    QSpinBox* size;
    QSpinBox* groups;
    QCheckBox* reuse;
    QCheckBox* needUID;
};

Controls* Of(void* window) { return static_cast<Controls*>(window); }
} // namespace

SNPT_EXPORT void SnptWinFill(void* window, const sngen::TestBlob* blob);

SNPT_EXPORT void* SnptWinCreate(void* parent, const sngen::TestBlob* blob, int* width, int* height)
{
    if (!parent) return nullptr;
    auto* c = new Controls;
    c->window = new QWidget(static_cast<QWidget*>(parent));
    c->window->setObjectName("SnPlugTestSettings");
    auto* form = new QFormLayout(c->window);
    c->address = new QLineEdit(c->window);
    c->address->setObjectName("address");
    c->size = new QSpinBox(c->window);
    c->size->setObjectName("size");
    // The range also limits what Fill can show: a blob size of 5000 becomes 4096 here, and Read
    // then returns 4096.
    c->size->setRange(0, 4096);
    c->groups = new QSpinBox(c->window);
    c->groups->setObjectName("groups");
    c->groups->setRange(0, 16);
    c->reuse = new QCheckBox("Failed numbers are programmed again", c->window);
    c->reuse->setObjectName("reuse");
    c->needUID = new QCheckBox("Scan mode needs each chip's UID", c->window);
    c->needUID->setObjectName("needUID");
    form->addRow("Address (hex)", c->address);
    form->addRow("Bytes per group", c->size);
    form->addRow("Groups", c->groups);
    form->addRow(c->reuse);
    form->addRow(c->needUID);
    c->window->setFixedSize(kWidth, kHeight);
    if (width) *width = kWidth;
    if (height) *height = kHeight;
    if (blob) SnptWinFill(c, blob);
    return c;
}

SNPT_EXPORT void SnptWinFill(void* window, const sngen::TestBlob* blob)
{
    Controls* c = Of(window);
    if (!c || !c->window || !blob) return;
    // Upper-case hex without a prefix, so 0x100 shows as 100; Read parses it in base 16.
    c->address->setText(QString::number(qulonglong(blob->address), 16).toUpper());
    c->size->setValue(int(blob->size));
    c->groups->setValue(int(blob->groups));
    c->reuse->setChecked(blob->reuse != 0);
    c->needUID->setChecked(blob->needUID != 0);
}

SNPT_EXPORT int SnptWinRead(void* window, sngen::TestBlob* blob)
{
    Controls* c = Of(window);
    if (!c || !c->window || !blob) return 0;
    bool ok = false;
    const qulonglong address = c->address->text().trimmed().toULongLong(&ok, 16);
    // Checked before the first write, so a bad address, including an empty one, leaves the whole
    // blob as it was. On success the fields without a control keep the caller's values.
    if (!ok) return 0;
    blob->address = address;
    blob->size = uint32_t(c->size->value());
    blob->groups = uint32_t(c->groups->value());
    blob->reuse = c->reuse->isChecked() ? 1 : 0;
    blob->needUID = c->needUID->isChecked() ? 1 : 0;
    return 1;
}

SNPT_EXPORT void SnptWinShow(void* window, int show)
{
    Controls* c = Of(window);
    if (c && c->window) c->window->setVisible(show != 0);
}

SNPT_EXPORT void SnptWinDestroy(void* window)
{
    Controls* c = Of(window);
    if (!c) return;
    // Null if the parent already took the form, and deleting null does nothing; the record itself
    // still has to be freed.
    delete c->window.data();
    delete c;
}
