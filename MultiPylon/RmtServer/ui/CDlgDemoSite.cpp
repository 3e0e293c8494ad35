/*
 * Builds one site's panel from the demo model and keeps the two in step. Construction copies each
 * existing socket's choice into its list, later edits go back through SetChoice, and RefreshEnable
 * pulls only the enabled state.
 */
#include "CDlgDemoSite.h"

#include "RmtServer/CDemoModel.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>

CDlgDemoSite::CDlgDemoSite(CDemoModel& model, int site, QWidget* parent)
    : QGroupBox(parent), m_model(model), m_site(site)
{
    setTitle(QString::fromStdString(model.Alias(site).str()));
    auto* grid = new QGridLayout(this);
    for (int k = 0; k < 8; ++k) {
        m_labels[size_t(k)] = new QLabel(QString("SKT%1:").arg(k + 1), this);
        auto* list = new QComboBox(this);
        list->addItems({"OK", "NG"});
        m_lists[size_t(k)] = list;
        grid->addWidget(m_labels[size_t(k)], k, 0);
        grid->addWidget(list, k, 1);
        if (!model.Exists(site, k)) {
            m_labels[size_t(k)]->hide();
            list->hide();
            continue;
        }
        const int choice = model.Choice(site, k);
        // A choice that is neither OK nor NG leaves the list blank (-1).
        list->setCurrentIndex(choice == CDemoModel::kNG ? 1 : choice == CDemoModel::kOK ? 0 : -1);
        // Connected only after the index is set, so filling the list does not write back to the
        // model.
        connect(list, &QComboBox::currentIndexChanged, this, [this, k](int index) {
            m_model.SetChoice(m_site, k, index == 0 ? CDemoModel::kOK : index == 1 ? CDemoModel::kNG : CDemoModel::kNone);
        });
    }
    RefreshEnable();
    // Fixed now because the window reads the panel's size straight after construction to place it.
    setFixedSize(sizeHint());
}

int CDlgDemoSite::RefreshEnable()
{
    for (int k = 0; k < 8; ++k)
        if (m_model.Exists(m_site, k)) m_lists[size_t(k)]->setEnabled(m_model.Enabled(m_site, k));
    return 0;
}
