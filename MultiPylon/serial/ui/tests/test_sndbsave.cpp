// "SNDB Save" offscreen: Cancel and Generate refuse while the worker has not
// prepared, a generator failure answers "init failed, please check it", an
// unwritable path shows its failure, a prepared batch is written with the
// UID setting stored, and a save the settings file does not take is told
// while the batch is written all the same.
#include "serial/ui/CDlgGenerateSNDB.h"

#include "common/CMultiCfg.h"
#include "common/platform/AppDir.h"
#include "serial/CMultiChipSN.h"
#include "sngen/SnPlugTestBlob.h"
#include "support/LogCapture.h"
#include "support/MsgBoxRecorder.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

QApplication* App()
{
    static int argc = 1;
    static char name[] = "serial_ui_tests";
    static char* argv[] = {name, nullptr};
    // One application object per process, shared by every file of the program.
    static QApplication* app = qApp ? qApp : new QApplication(argc, argv);
    return app;
}

struct Batch {
    CMultiChipSN host;
    CMultiCfg cfg;
    int saves = 0;
    int saveResult = rcode::kOk;
    support::TempDir dir{"sndbsave"};
    explicit Batch(const sngen::TestBlob& blob = sngen::TestBlob())
    {
        App();
        const char* bin = std::getenv("MP_BIN_DIR");
        if (bin) SetAppDir(bin);
        const auto bytes = blob.Bytes();
        EXPECT_EQ(host.LoadSNGenerator("SnPlugTest"), 1);
        EXPECT_EQ(host.SetSettingsBlob(bytes.data(), uint32_t(bytes.size())), 1);
        EXPECT_EQ(host.PrepareWindowless(""), 0);
        EXPECT_TRUE(host.SetRange(1, 100, 1));
    }
    std::unique_ptr<CDlgGenerateSNDB> Dialog(uint32_t last)
    {
        return std::make_unique<CDlgGenerateSNDB>(host, last, cfg, nullptr, [this](CMultiCfg&) {
            ++saves;
            return saveResult;
        });
    }
};

TEST(SNDBSaveDialog, RefusesWhilePreparing)
{
    Batch b;
    support::MsgBoxRecorder boxes;
    auto dlg = b.Dialog(4);
    dlg->reject();
    dlg->OnGenerate();
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{CDlgGenerateSNDB::kWaitCancel, CDlgGenerateSNDB::kWaitGenerate}));
    EXPECT_EQ(dlg->result(), 0);
    EXPECT_EQ(b.saves, 0);
    dlg->StartPreparation();
    dlg->WaitPrepared();
    dlg->reject();
    EXPECT_EQ(dlg->result(), int(QDialog::Rejected));
    EXPECT_EQ(boxes.Count(), 2u);
}

TEST(SNDBSaveDialog, GeneratorFailureBlocksGenerate)
{
    sngen::TestBlob blob;
    blob.failCount = 1;
    blob.fail[0] = 3;
    Batch b(blob);
    support::MsgBoxRecorder boxes;
    auto dlg = b.Dialog(8);
    dlg->StartPreparation();
    dlg->WaitPrepared();
    EXPECT_EQ(dlg->State(), 0);
    dlg->OnGenerate();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{CDlgGenerateSNDB::kInitFailed});
    EXPECT_EQ(b.saves, 0);
}

TEST(SNDBSaveDialog, WritesTheBatchAndShowsFailures)
{
    Batch b;
    support::MsgBoxRecorder boxes;
    auto dlg = b.Dialog(4);
    dlg->StartPreparation();
    dlg->WaitPrepared();
    dlg->UIDBox()->setChecked(true);
    dlg->PathEdit()->setText(QString::fromStdString(b.dir / "batch"));
    dlg->OnGenerate();
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_EQ(b.cfg.UIDEn, 1);
    EXPECT_EQ(b.saves, 1);
    EXPECT_TRUE(std::filesystem::exists(b.dir / "batch.snbin"));
    EXPECT_TRUE(std::filesystem::exists(b.dir / "batch.db"));
    EXPECT_EQ(dlg->result(), int(QDialog::Accepted));

    auto again = b.Dialog(4);
    again->StartPreparation();
    again->WaitPrepared();
    again->PathEdit()->setText(QString::fromStdString(b.dir / "no/such/folder/batch"));
    again->OnGenerate();
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_FALSE(std::filesystem::exists(b.dir / "no"));
}

// The UID setting is in use for the batch although the settings file did not
// take it: the operator is told as the Settings window tells it, in its words
// and log line, and the batch is written all the same.
TEST(SNDBSaveDialog, ASaveTheFileDoesNotTakeIsToldAndTheBatchIsStillWritten)
{
    Batch b;
    b.saveResult = CMultiCfg::ERR_WRITE;
    support::MsgBoxRecorder boxes;
    support::LogCapture log;
    auto dlg = b.Dialog(4);
    dlg->StartPreparation();
    dlg->WaitPrepared();
    dlg->UIDBox()->setChecked(true);
    dlg->PathEdit()->setText(QString::fromStdString(b.dir / "batch"));
    dlg->OnGenerate();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{CMultiCfg::kSaveFailed});
    EXPECT_TRUE(log.Has(std::string(CMultiCfg::kSaveFailed) + ": " + CMultiCfg::DefaultPath().GetString() +
                            " does not hold them",
                        LOG_ERROR))
        << log.Text();
    EXPECT_EQ(b.saves, 1);
    EXPECT_EQ(b.cfg.UIDEn, 1);
    EXPECT_TRUE(std::filesystem::exists(b.dir / "batch.snbin"));
    EXPECT_TRUE(std::filesystem::exists(b.dir / "batch.db"));
    EXPECT_EQ(dlg->result(), int(QDialog::Accepted));
}

} // namespace
