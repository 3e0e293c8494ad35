/*
 * Runs the dialog that collects the texts and paths and writes the report configuration.
 * Construction builds the widgets, connects the three buttons and then fills the two path entries
 * from the saved settings. The pickers update both the settings object and the matching entry,
 * then save; generating instead reads the entries as they stand, so a path typed by hand counts
 * for that run without being stored. Generation stops at the first problem, and the target file is
 * not touched before the last step.
 */
#include "CTavonToolDlg.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <ctime>
#include <filesystem>

namespace {
std::string Text(const QLineEdit* e) { return e->text().toStdString(); }
} // namespace

CTavonToolDlg::CTavonToolDlg(const std::string& toolDir, QWidget* parent) : QDialog(parent), m_config(toolDir)
{
    setWindowTitle("TavonTool");
    auto* grid = new QGridLayout(this);
    auto edit = [&](int row, const char* label, int id) {
        grid->addWidget(new QLabel(QString::fromUtf8(label)), row, 0);
        auto* e = new QLineEdit;
        // The object name is how code outside the class finds an entry, as in findChild with
        // "edit1002"; changing an id breaks such lookups.
        e->setObjectName(QString("edit%1").arg(id));
        e->setMinimumWidth(320);
        grid->addWidget(e, row, 1);
        return e;
    };
    // Unlike edit, this leaves the button out of the grid; the caller places it, which also gives
    // it the dialog as its parent.
    auto button = [&](const char* text, int id) {
        auto* b = new QPushButton(QString::fromUtf8(text));
        b->setObjectName(QString("button%1").arg(id));
        return b;
    };
    m_program = edit(0, "MultiPylon路径:", 1000);
    QPushButton* pickProgram = button("...", 1001);
    grid->addWidget(pickProgram, 0, 2);
    m_material = edit(1, "料号:", 1002);
    m_fileVersion = edit(2, "烧录档案的版本:", 1003);
    m_workOrder = edit(3, "任务令:", 1004);
    m_operator = edit(4, "操作员ID:", 1005);
    m_ext1 = edit(5, "预留项1:", 1006);
    m_ext2 = edit(6, "预留项2:", 1007);
    m_csvFolder = edit(7, "CSV文件生成路径:", 1008);
    QPushButton* pickFolder = button("...", 1009);
    grid->addWidget(pickFolder, 7, 2);
    QPushButton* generate = button("生成配置文件", 1010);
    grid->addWidget(generate, 8, 1, 1, 2, Qt::AlignRight);
    // The lambdas run at click time, after construction, so the virtual pickers and message boxes
    // called from these actions reach a derived class's overrides.
    connect(pickProgram, &QPushButton::clicked, this, [this] { OnPickProgram(); });
    connect(pickFolder, &QPushButton::clicked, this, [this] { OnPickCsvFolder(); });
    connect(generate, &QPushButton::clicked, this, [this] { OnGenerate(); });

    // Must come after the entries are created, because ShowValues writes into them.
    m_config.LoadSettings();
    ShowValues();
}

void CTavonToolDlg::ShowValues()
{
    m_program->setText(QString::fromStdString(m_config.multiPath));
    m_csvFolder->setText(QString::fromStdString(m_config.reportSavePath));
}

TavonFields CTavonToolDlg::Fields() const
{
    // The order must follow the member declarations of TavonFields. All six are strings, so two
    // swapped values would still compile and end up under each other's JSON keys.
    return {Text(m_material), Text(m_fileVersion), Text(m_workOrder), Text(m_operator), Text(m_ext1), Text(m_ext2)};
}

QString CTavonToolDlg::PickProgram()
{
    return QFileDialog::getOpenFileName(this, QString(), QString(), "MultiPylon (MultiPylon)");
}

QString CTavonToolDlg::PickFolder(const QString& title) { return QFileDialog::getExistingDirectory(this, title); }

void CTavonToolDlg::Inform(const QString& text) { QMessageBox::information(this, windowTitle(), text); }

bool CTavonToolDlg::AskOk(const QString& text)
{
    // Closing the box with Escape counts as Cancel, so it gives false.
    return QMessageBox::question(this, windowTitle(), text, QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}

void CTavonToolDlg::OnPickProgram()
{
    const std::string path = PickProgram().toStdString();
    // A cancelled pick arrives as an empty path, fails this test and shows the same message as a
    // wrong file. The earlier path stays, both in the settings and in the entry.
    if (!CTavonConfig::IsMultiPylonPath(path)) {
        Inform(QString::fromUtf8("请选择MultiPylon.exe"));
        return;
    }
    m_config.multiPath = path;
    m_program->setText(QString::fromStdString(path));
    m_config.SaveSettings();
}

void CTavonToolDlg::OnPickCsvFolder()
{
    const QString folder = PickFolder(QString::fromUtf8("请选择CSV报告保存文件夹"));
    if (!folder.isEmpty()) m_config.reportSavePath = folder.toStdString();
    // Runs after a cancelled pick too, so a folder typed by hand but never picked is replaced by
    // the remembered one.
    m_csvFolder->setText(QString::fromStdString(m_config.reportSavePath));
    m_config.SaveSettings();
}

void CTavonToolDlg::OnGenerate()
{
    const std::string program = Text(m_program), csv = Text(m_csvFolder);
    if (program.empty()) {
        Inform(QString::fromUtf8("请正确选择MultiPylon.exe的路径"));
        return;
    }
    std::error_code ec;
    // The error_code overload makes an unreadable path count as no directory instead of throwing.
    if (csv.empty() || !std::filesystem::is_directory(csv, ec)) {
        Inform(QString::fromUtf8("请正确选择CSV文件保存的路径"));
        return;
    }
    const TavonFields f = Fields();
    // The CSV folder is checked with the six texts because it goes into the configuration as well.
    for (const std::string* t : {&f.materialNo, &f.fileSoftwareVersion, &f.workOrder, &f.operatorId, &f.extItem1,
                                 &f.extItem2, &csv}) {
        if (!CTavonConfig::IsCsvSafe(*t)) {
            Inform(QString::fromUtf8("输入内容不能包含逗号或换行符，请修改后重试"));
            return;
        }
    }
    // The time stamp is taken here, before the overwrite question, so a long wait for the answer
    // does not move it.
    const std::string text = CTavonConfig::StyledText(CTavonConfig::Build(f, csv, std::time(nullptr)));
    const std::string folder = CTavonConfig::ReportLibFolder(program);
    // An existing folder is no error. The result is not looked at here: if the folder could not be
    // created, the write below fails and reports it. The folder stays even when the user then
    // declines to overwrite.
    std::filesystem::create_directories(folder, ec);
    const std::string target = folder + "/ReportConfig.json";
    // The question appears only when the target exists; declining returns without a message and
    // keeps the old file.
    if (std::filesystem::exists(target, ec) &&
        !AskOk(QString::fromUtf8("ReportConfig.json文件已存在，确定是否要覆盖掉？")))
        return;
    // The old file is replaced in one step only once the new one is whole.
    if (!CTavonConfig::WriteFile(target, text)) {
        Inform(QString::fromUtf8("创建配置文件失败，请重试"));
        return;
    }
    Inform(QString::fromUtf8("成功生成配置文件"));
}
