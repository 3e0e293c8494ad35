// The project bar under the tool bar: what the loaded project is and the
// Project button that loads one. The bar shows its fields empty and its
// buttons disabled: no project is loaded from it in this build.
#pragma once

#include <QFrame>

#include <map>

class QLabel;
class QPushButton;

class CProjInfoBar : public QFrame {
    Q_OBJECT
public:
    static constexpr int ID_PROJECT = 1001;
    static constexpr int ID_FILE = 1002;
    static constexpr int ID_DEVICE = 1012;

    explicit CProjInfoBar(QWidget* parent = nullptr);

    // Fills the fields from the project object.
    void RefreshProject();
    QString FieldText(int id) const;

private:
    std::map<int, QLabel*> m_fields;
    QPushButton* m_project;
    QPushButton* m_file;
    QPushButton* m_device;
};
