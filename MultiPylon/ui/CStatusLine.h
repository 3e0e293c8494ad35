// A one-line status field (read-only, framed as an edit field) that always
// shows the start of its text: a text too long for the field ends in "…" and
// the whole of it is the field's tool tip. A line edit alone would scroll to
// the end of a long text and cut its start off.
#pragma once

#include <QLineEdit>

class CStatusLine : public QLineEdit {
    Q_OBJECT
public:
    explicit CStatusLine(QWidget* parent = nullptr);

    void SetText(const QString& text);
    // The whole text, not only what fits.
    QString Text() const { return m_text; }

protected:
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void Fit();

    QString m_text;
};
