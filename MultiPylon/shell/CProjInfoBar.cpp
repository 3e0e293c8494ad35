#include "CProjInfoBar.h"

#include "project/CProjInfo.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

CProjInfoBar::CProjInfoBar(QWidget* parent) : QFrame(parent)
{
    setObjectName("59397");
    setFrameShape(QFrame::StyledPanel);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 4, 6, 4);
    auto button = [this, row](const char* text, int id) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::number(id));
        b->setMinimumSize(72, 40);
        row->addWidget(b);
        return b;
    };
    m_project = button("Project", ID_PROJECT);
    m_file = button("File", ID_FILE);
    m_device = button("Device", ID_DEVICE);
    m_project->setEnabled(false);
    m_project->setToolTip("Project loading is not available in this build");
    m_file->setEnabled(false);
    m_device->setEnabled(false);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(2);
    const struct { int id; const char* caption; int r, c; } kFields[] = {
        {1011, "Project:", 0, 0}, {1003, "Chip:", 1, 0},      {1008, "Manufacturer:", 2, 0},
        {1005, "Adapter:", 0, 2}, {1006, "Package:", 1, 2},   {1009, "Type:", 2, 2},
        {1007, "Checksum:", 0, 4}, {1010, "File:", 1, 4},
    };
    for (const auto& f : kFields) {
        auto* caption = new QLabel(f.caption, this);
        auto* value = new QLabel(this);
        value->setObjectName(QString::number(f.id));
        value->setMinimumWidth(140);
        value->setStyleSheet("color: #0000ff;");
        grid->addWidget(caption, f.r, f.c);
        grid->addWidget(value, f.r, f.c + 1);
        m_fields[f.id] = value;
    }
    grid->setColumnStretch(5, 1);
    row->addSpacing(12);
    row->addLayout(grid, 1);
    RefreshProject();
}

void CProjInfoBar::RefreshProject()
{
    CProjInfo& proj = GProjInfo();
    QString file;
    if (proj.IsLoaded()) file = QString::fromUtf8(proj.m_strProjFilePath.GetString());
    m_fields[1011]->setText(file);
}

QString CProjInfoBar::FieldText(int id) const
{
    auto it = m_fields.find(id);
    return it == m_fields.end() ? QString() : it->second->text();
}
