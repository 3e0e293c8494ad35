// A chip driver library for the tests and the demo: its configuration page
// holds one check box bound to bit 0 of configuration byte 0, and every call
// DrvShared makes on the page object is recorded in order
// (DrvFakeCalls: "Create,CreatePage,GetPageRect,...").
#include "DrvShared/DrvParaApi.h"
#include "common/CLogMsg.h"

#include <QCheckBox>
#include <QPointer>
#include <QWidget>

#include <string>

namespace {

// One record for the whole library, shared by all pages and kept without a lock, so calls must
// come from one thread.
std::string g_calls;

void Call(const char* name)
{
    if (!g_calls.empty()) g_calls += ",";
    g_calls += name;
}

// m_value sits between the configuration block and the check box: ShowPara and GetPara exchange it
// with the block, UpdatePage with the box. A change thus reaches the block only through
// UpdatePage(1) and then GetPara.
class FakePage : public IDrvCfgDlg {
public:
    // CreatePage expects this word back and records a mismatch as a bad word.
    FakePage() { m_pageWord = 0x5EED; }
    // The QPointer turns null if the parent widget has already deleted the page, so it is not
    // deleted twice.
    ~FakePage() override { delete m_widget.data(); }
    void ShowPara(DrvPara* para) override
    {
        Call("ShowPara");
        m_value = para->config[0] & 1;
    }
    int GetPara(DrvPara* para) override
    {
        Call("GetPara");
        // Only bit 0 is replaced: 0x5A with the option on becomes 0x5B.
        para->config[0] = uint8_t((para->config[0] & ~1) | (m_value ? 1 : 0));
        return 1;
    }
    int LoadDefaultPara(DrvPara* para) override
    {
        Call("LoadDefaultPara");
        // Changes the block alone; m_value follows at the next ShowPara. Bit 0 of 0x5B is set, so
        // the default is on.
        para->config[0] = 0x5B;
        return 1;
    }
    void DumpPara(DrvPara* para) override
    {
        Call("DumpPara");
        if (para->logger) para->logger->PrintLog(LOG_NORMAL, "Fake option=%d", m_value ? 1 : 0);
    }
    int EnableEdit(DrvPara*, int state) override
    {
        Call("EnableEdit");
        if (m_box) m_box->setEnabled(state != 0);
        return 1;
    }
    int SelectAllPara(DrvPara*, int state) override
    {
        Call("SelectAllPara");
        // The box shows this only after UpdatePage(0).
        m_value = state != 0;
        return 1;
    }
    int SelectOppositePara(DrvPara*) override
    {
        Call("SelectOppositePara");
        m_value = !m_value;
        return 1;
    }
    int CreatePage(intptr_t word, QWidget* parent) override
    {
        Call(word == 0x5EED ? "CreatePage" : "CreatePage(bad word)");
        m_widget = new QWidget(parent);
        m_box = new QCheckBox("Fake option", m_widget);
        m_box->setGeometry(10, 10, 200, 24);
        return 1;
    }
    void GetPageRect(PageRect* rect) override
    {
        Call("GetPageRect");
        *rect = {40, 40, 340, 160};
    }
    void MovePage(const PageRect* rect, int) override
    {
        Call("MovePage");
        // Right and bottom are edges, not sizes: left 40 and right 340 give a width of 300.
        if (m_widget) m_widget->setGeometry(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
    }
    void ShowPage(int show) override
    {
        Call("ShowPage");
        if (m_widget) m_widget->setVisible(show != 0);
    }
    int UpdatePage(int save) override
    {
        Call(save ? "UpdatePage(1)" : "UpdatePage(0)");
        // Without a box, m_value stays as it is.
        if (!m_box) return 1;
        if (save)
            m_value = m_box->isChecked();
        else
            m_box->setChecked(m_value);
        return 1;
    }

    QPointer<QWidget> m_widget;
    QPointer<QCheckBox> m_box;
    bool m_value = false;
};

} // namespace

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

FAKE_EXPORT IDrvCfgDlg* CreateCfgDlg(DrvPara*)
{
    Call("Create");
    return new FakePage;
}

// Pages are allocated in this library, so they are deleted here too.
FAKE_EXPORT void DeleteCfgDlg(DrvPara*, IDrvCfgDlg* page)
{
    Call("Delete");
    delete page;
}

// The pointer is into g_calls; copy the text before the next recorded call or reset.
FAKE_EXPORT const char* DrvFakeCalls()
{
    return g_calls.c_str();
}

FAKE_EXPORT void DrvFakeReset()
{
    g_calls.clear();
}
