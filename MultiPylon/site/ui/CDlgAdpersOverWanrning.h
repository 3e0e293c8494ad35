// "Adapters over warning": the adapter-counter notification JSON as a text
// report, one block per site with a line per adapter over its threshold.
#pragma once

#include "ui/CDialog.h"

#include <string>

class QPlainTextEdit;

class CDlgAdpersOverWanrning : public CDialog {
    Q_OBJECT
public:
    explicit CDlgAdpersOverWanrning(const std::string& json, QWidget* parent = nullptr);

    // The report of a notification JSON: the three header lines, then per
    // site its line, its adapters' lines and an empty line; lines end in
    // "\r\n". A text that does not parse gives the header only. The socket
    // number of an adapter line is its SKT value.
    static std::string BuildText(const std::string& json);
    QString Text() const;

private:
    QPlainTextEdit* m_edit;
};
