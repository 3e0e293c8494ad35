// The server connection dialog offscreen: a refused address saves nothing,
// pressing Connect while connected saves nothing, a server that does not
// listen keeps the dialog open with the new address saved, a server that
// answers closes it connected, and a save the settings file does not take
// is told while the client connects all the same.
#include "serial/ui/CSNConectSetting.h"

#include "common/CMultiCfg.h"
#include "common/CNetSocket.h"
#include "serial/CSNClientMng.h"
#include "support/LogCapture.h"
#include "support/MsgBoxRecorder.h"
#include "support/SNPeer.h"

#include <QApplication>
#include <QLineEdit>

#include <gtest/gtest.h>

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

struct Dialog {
    CMultiCfg cfg;
    int saves = 0;
    int saveResult = rcode::kOk;
    std::unique_ptr<CSNConectSetting> dlg;
    Dialog(const char* ip, uint32_t port)
    {
        App();
        cfg.SNNetIP = ip;
        cfg.SNNetPort = port;
        dlg = std::make_unique<CSNConectSetting>(cfg, nullptr, [this](CMultiCfg&) {
            ++saves;
            return saveResult;
        });
    }
    void Enter(const QString& ip, const QString& port)
    {
        dlg->IpEdit()->setText(ip);
        dlg->PortEdit()->setText(port);
        dlg->OnConnect();
    }
};

TEST(SNConnectDialog, ShowsTheConfiguredAddress)
{
    Dialog d("10.1.2.3", 1008);
    EXPECT_EQ(d.dlg->IpEdit()->text(), "10.1.2.3");
    EXPECT_EQ(d.dlg->PortEdit()->text(), "1008");
    EXPECT_EQ(d.dlg->windowTitle(), "Client Connect Settings");
}

TEST(SNConnectDialog, RefusedAddressesSaveNothing)
{
    struct Case {
        const char* ip;
        const char* port;
    } cases[] = {{"127.0.0.1", "0"}, {"", "1008"}, {"127.0.0.1", ""}, {"300.1.1.1", "1008"}};
    for (const Case& c : cases) {
        support::MsgBoxRecorder boxes;
        Dialog d("127.0.0.1", 1008);
        d.Enter(c.ip, c.port);
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{CSNConectSetting::kBadAddress}) << c.ip << ":" << c.port;
        EXPECT_EQ(d.saves, 0);
        EXPECT_FALSE(CSNClientMng::GetInstance().IsConnected());
    }
}

TEST(SNConnectDialog, ServerNotListeningKeepsTheDialogWithTheAddressSaved)
{
    CNetSocket holder;   // a port that is bound but never listens
    holder.Create();
    holder.Bind("127.0.0.1", 0);
    support::MsgBoxRecorder boxes;
    support::LogCapture log;
    Dialog d("127.0.0.1", 1008);
    d.Enter("127.0.0.1", QString::number(holder.GetLocalPort()));
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{CSNConectSetting::kFailed});
    EXPECT_TRUE(log.Has(CSNConectSetting::kFailed, LOG_ERROR));
    EXPECT_EQ(d.saves, 1);
    EXPECT_EQ(d.cfg.SNNetPort, uint32_t(holder.GetLocalPort()));
    EXPECT_EQ(d.dlg->result(), 0);
}

TEST(SNConnectDialog, ConnectsOnceThenRefusesWhileConnected)
{
    support::SNPeer server;
    support::MsgBoxRecorder boxes;
    support::LogCapture log;
    Dialog d("127.0.0.2", 1);
    d.Enter("127.0.0.1", QString::number(server.Port()));
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_EQ(d.dlg->result(), int(QDialog::Accepted));
    EXPECT_TRUE(CSNClientMng::GetInstance().IsConnected());
    EXPECT_TRUE(log.Has("Connect To SN-Server Successfully"));
    EXPECT_EQ(d.cfg.SNNetIP, "127.0.0.1");
    EXPECT_TRUE(server.WaitFor(GET_PARA_C2S));

    Dialog again("127.0.0.1", 1008);
    again.Enter("127.0.0.9", "2000");
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{CSNConectSetting::kConnected});
    EXPECT_EQ(again.saves, 0);
    EXPECT_EQ(again.cfg.SNNetIP, "127.0.0.1");
}

// The new address is in use although the settings file did not take it: the
// operator is told as the Settings window tells it, in its words and log
// line, and the client connects all the same.
TEST(SNConnectDialog, ASaveTheFileDoesNotTakeIsToldAndTheClientStillConnects)
{
    support::SNPeer server;
    support::MsgBoxRecorder boxes;
    support::LogCapture log;
    Dialog d("127.0.0.2", 1);
    d.saveResult = CMultiCfg::ERR_WRITE;
    d.Enter("127.0.0.1", QString::number(server.Port()));
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{CMultiCfg::kSaveFailed});
    EXPECT_TRUE(log.Has(std::string(CMultiCfg::kSaveFailed) + ": " + CMultiCfg::DefaultPath().GetString() +
                            " does not hold them",
                        LOG_ERROR))
        << log.Text();
    EXPECT_EQ(d.saves, 1);
    EXPECT_EQ(d.cfg.SNNetIP, "127.0.0.1");
    EXPECT_TRUE(CSNClientMng::GetInstance().IsConnected());
    EXPECT_EQ(d.dlg->result(), int(QDialog::Accepted));
    EXPECT_TRUE(log.Has("Connect To SN-Server Successfully"));
}

} // namespace
