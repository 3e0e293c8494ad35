// The editor's address field: hexadecimal digits only (a-f become A-F),
// Backspace, copy and paste; a length limit unless made with 0.
#pragma once

#include <QLineEdit>

#include <cstdint>

class CHexEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CHexEdit(int limit = 8, QWidget* parent = nullptr);
    uint64_t Value() const;
    void SetValue(uint64_t value);

protected:
    void keyPressEvent(QKeyEvent* e) override;
};
