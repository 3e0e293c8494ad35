// The program's translation file: exact texts first, then the printf-style
// formats the file lists, so that a text built from a format ("%d %s
// Connected") is translated as its format is, with the same values put back.
// The file names its formats in the message "@formats" (one per line).
#pragma once

#include "ui/UiText.h"

#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QTranslator>

#include <vector>

class CTextTranslator : public QTranslator {
public:
    // The context every text of the program is kept under.
    static constexpr const char* kContext = kUiTextContext;

    bool LoadFile(const QString& path);
    // Qt's own translation, asked for the file type names ("Folder",
    // "Drive") that Qt 6 looks up under a context its translation does not
    // have yet; none: those stay English.
    void SetQtTexts(const QTranslator* qt) { m_qt = qt; }
    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;
    bool isEmpty() const override { return QTranslator::isEmpty(); }

private:
    struct Format {
        QRegularExpression pattern;  // the source format with its values captured
        QString target;              // the translated format
        int values = 0;
    };
    QString ByFormat(const QString& text) const;

    std::vector<Format> m_formats;
    const QTranslator* m_qt = nullptr;
    mutable QMutex m_lock;
    mutable QHash<QString, QString> m_byFormat;  // texts already matched (empty: no format fits)
};
