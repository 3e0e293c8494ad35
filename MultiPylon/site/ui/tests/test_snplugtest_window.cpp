// The test generator's settings window inside a host window on the offscreen
// platform: the generator host attaches it, the controls show the settings
// blob, edits go back into the blob and so into the records, a value that
// does not parse leaves the settings unsaved, and unloading takes the
// window away (also after its parent is gone).
#include "common/CSerial.h"
#include "common/platform/AppDir.h"
#include "serial/CMultiChipSN.h"
#include "sngen/SnPlugTestBlob.h"
#include "support/ShellTestSupport.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

using namespace shelltest;

namespace {

sngen::TestBlob BlobOf(CMultiChipSN& host)
{
    sngen::TestBlob b;
    b.magic = 0;
    if (host.Context().Blob && host.Context().Length >= sizeof b) std::memcpy(&b, host.Context().Blob, sizeof b);
    return b;
}

TEST(SnPlugTestWindow, EditsTheSettingsBlobThroughItsControls)
{
    App();
    const char* bin = std::getenv("MP_BIN_DIR");
    ASSERT_TRUE(bin);
    SetAppDir(bin);
    auto parent = std::make_unique<QWidget>();
    CMultiChipSN host;
    ASSERT_EQ(host.LoadSNGenerator("SnPlugTest"), 1);
    sngen::TestBlob blob;
    blob.address = 0x300;
    blob.size = 6;
    blob.reuse = 0;
    const auto bytes = blob.Bytes();
    ASSERT_EQ(host.SetSettingsBlob(bytes.data(), uint32_t(bytes.size())), 1);
    ASSERT_TRUE(host.SetRange(1, 10, 1));
    ASSERT_EQ(host.AttachWindow(parent.get()), 1);
    EXPECT_EQ(host.Context().Width, 320);
    EXPECT_EQ(host.Context().Height, 200);

    auto* window = parent->findChild<QWidget*>("SnPlugTestSettings");
    auto* address = parent->findChild<QLineEdit*>("address");
    auto* size = parent->findChild<QSpinBox*>("size");
    auto* reuse = parent->findChild<QCheckBox*>("reuse");
    ASSERT_TRUE(window && address && size && reuse);
    EXPECT_TRUE(window->isVisibleTo(parent.get()));
    EXPECT_EQ(address->text(), "300");
    EXPECT_EQ(size->value(), 6);
    EXPECT_FALSE(reuse->isChecked());

    address->setText("1a0");
    size->setValue(4);
    reuse->setChecked(true);
    ASSERT_EQ(host.SaveSNGerCtrlsValue(), 1);
    sngen::TestBlob saved = BlobOf(host);
    EXPECT_EQ(saved.magic, sngen::TestBlob::kMagic);
    EXPECT_EQ(saved.address, 0x1A0u);
    EXPECT_EQ(saved.size, 4u);
    EXPECT_EQ(saved.reuse, 1u);
    CSerial record;
    ASSERT_EQ(host.QuerySN(7, record), 4 + 12 + 4);
    const uint8_t* r = record.GetData();
    EXPECT_EQ(r[4] | r[5] << 8, 0x1A0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + 16), 4), "0007");

    // A value that does not parse: nothing saved, the blob stays.
    address->setText("xyz");
    EXPECT_EQ(host.SaveSNGerCtrlsValue(), 0);
    EXPECT_EQ(BlobOf(host).address, 0x1A0u);

    host.UnloadSNGenerator();
    EXPECT_EQ(parent->findChild<QWidget*>("SnPlugTestSettings"), nullptr);

    // The host's window closed first: unloading afterwards is safe.
    ASSERT_EQ(host.LoadSNGenerator("SnPlugTest"), 1);
    ASSERT_EQ(host.AttachWindow(parent.get()), 1);
    parent.reset();
    EXPECT_EQ(host.UnloadSNGenerator(), 1);
}

} // namespace
