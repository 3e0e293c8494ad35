/*
 * Lets the user edit the first value of each driver voltage and time record, in arrays that belong
 * to the caller. The constructor fills one edit field per record, and OnOk parses the fields into
 * local arrays before it writes anything back. The caller's arrays must therefore outlive the
 * dialog, and the second and third value of each record stay as they were.
 */
#include "CDlgDrvParam.h"
#include "OptText.h"

#include "OptionPane/COptionModel.h"
#include "common/platform/MsgBoxHook.h"

#include <QDialogButtonBox>
#include <QDoubleValidator>
#include <QGridLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

CDlgDrvParam::CDlgDrvParam(uint32_t (*times)[3], uint32_t (*voltages)[3], QWidget* parent)
    : QDialog(parent), m_timeRecords(times), m_voltRecords(voltages)
{
    setWindowTitle("Driver Param Configuration");
    auto* top = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    for (int i = 0; i < 10; ++i) {
        // Voltages are stored in hundredths of a volt, so 330 is shown as "3.30".
        m_volts[i] = new QLineEdit(QString::number(m_voltRecords[i][0] / 100.0, 'f', 2), this);
        m_volts[i]->setObjectName(QString::number(1071 + i));
        grid->addWidget(new QLabel(QString(kVoltageNames[i]) + ":"), i, 0);
        grid->addWidget(m_volts[i], i, 1);
        grid->addWidget(new QLabel("V"), i, 2);
    }
    for (int i = 0; i < 11; ++i) {
        m_times[i] = new QLineEdit(QString::number(m_timeRecords[i][0]), this);
        m_times[i]->setObjectName(QString::number(2000 + i));
        grid->addWidget(new QLabel(OptText(kTimeNames[i]) + ":"), i, 3);
        grid->addWidget(m_times[i], i, 4);
        grid->addWidget(new QLabel(kTimeUnits[i]), i, 5);
    }
    top->addLayout(grid);
    top->addWidget(new QLabel("Notice: Fill zero means using default value"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CDlgDrvParam::OnOk);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    top->addWidget(buttons);
}

void CDlgDrvParam::OnOk()
{
    // Everything is collected here first: if the last time field is wrong, the voltages already
    // parsed have not reached the caller's records.
    float volts[10];
    uint32_t times[11];
    for (int i = 0; i < 10; ++i) {
        bool ok = false;
        volts[i] = m_volts[i]->text().trimmed().toFloat(&ok);
        // Empty text fails the conversion, so a default has to be typed as 0. The dialog stays
        // open with the focus on the refused field.
        if (!ok || volts[i] < 0) {
            ShowMessageBox("Please enter a number.", "Driver Param Configuration", MB_OK | MB_ICONWARNING);
            m_volts[i]->setFocus();
            return;
        }
    }
    for (int i = 0; i < 11; ++i) {
        bool ok = false;
        // A minus sign or a decimal point fails the conversion too.
        times[i] = m_times[i]->text().trimmed().toUInt(&ok);
        if (!ok) {
            ShowMessageBox("Please enter an unsigned integer.", "Driver Param Configuration", MB_OK | MB_ICONWARNING);
            m_times[i]->setFocus();
            return;
        }
    }
    // Back to hundredths: 3.30 is stored as 330.
    for (int i = 0; i < 10; ++i) m_voltRecords[i][0] = COptionModel::VoltsToUnits(volts[i]);
    for (int i = 0; i < 11; ++i) m_timeRecords[i][0] = times[i];
    accept();
}
