#include "CTextTranslator.h"

#include <QMutexLocker>

#include <algorithm>

namespace {
// One printf conversion, flags, width, precision and length included.
const QRegularExpression& Conversion()
{
    static const QRegularExpression re(R"(%(%|[-+ #0]*(\d+|\*)?(\.(\d+|\*))?(hh|h|ll|l|L|z|j|t|I64|I32|q)?[diouxXeEfgGcsSp]))");
    return re;
}

// The flags and the width of one conversion ("%-8d": "-" and 8; no width: 0).
void FlagsAndWidth(const QRegularExpressionMatch& m, QString* flags, int* width)
{
    const QString spec = m.captured(1);
    int i = 0;
    while (i < spec.size() && QStringLiteral("-+ #0").contains(spec[i])) ++i;
    *flags = spec.left(i);
    *width = m.captured(2) == "*" ? 0 : m.captured(2).toInt();
}

// What one conversion's value may look like: numbers stay numbers, so a
// format such as "Site%02d" never takes a word such as "SiteSN". A value
// padded to a width ("%-8d") is taken without its blanks.
QString ValuePattern(const QRegularExpressionMatch& m)
{
    QString value;
    switch (m.captured(0).back().toLatin1()) {
    case 'd': case 'i': case 'u': value = R"(([-+]?\d+))"; break;
    case 'o': value = "([0-7]+)"; break;
    case 'x': case 'X': value = "([0-9A-Fa-f]+)"; break;
    case 'e': case 'E': case 'f': case 'g': case 'G': value = R"(([-+]?[0-9.]+(?:[eE][-+]?\d+)?|[-+]?inf|nan))"; break;
    case 'c': value = "(.)"; break;
    case 'p': value = R"((\S+))"; break;
    default: value = "(.*?)"; break;
    }
    QString flags;
    int width = 0;
    FlagsAndWidth(m, &flags, &width);
    if (width == 0 || flags.contains('0')) return value;
    return flags.contains('-') ? value + " *" : " *" + value;
}

// The format as a pattern whose groups take the values; the number of values.
QString PatternOf(const QString& format, int* values)
{
    QString pattern = "^";
    int at = 0;
    *values = 0;
    for (auto it = Conversion().globalMatch(format); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        pattern += QRegularExpression::escape(format.mid(at, m.capturedStart() - at));
        if (m.captured(1) == "%") pattern += "%";
        else {
            pattern += ValuePattern(m);
            ++*values;
        }
        at = m.capturedEnd();
    }
    return pattern + QRegularExpression::escape(format.mid(at)) + "$";
}

// The translated format with the values put in, in their order, each padded
// to its conversion's width.
QString Fill(const QString& format, const QStringList& values)
{
    QString out;
    int at = 0, next = 0;
    for (auto it = Conversion().globalMatch(format); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += format.mid(at, m.capturedStart() - at);
        if (m.captured(1) == "%") {
            out += "%";
        } else {
            QString flags;
            int width = 0;
            FlagsAndWidth(m, &flags, &width);
            const QString v = values.value(next++);
            if (flags.contains('-')) out += v.leftJustified(width);
            else out += v.rightJustified(width, flags.contains('0') ? QChar('0') : QChar(' '));
        }
        at = m.capturedEnd();
    }
    return out + format.mid(at);
}
} // namespace

bool CTextTranslator::LoadFile(const QString& path)
{
    if (!load(path)) return false;
    m_formats.clear();
    const QString list = QTranslator::translate(kContext, "@formats");
    for (const QString& source : list.split('\n', Qt::SkipEmptyParts)) {
        const QString target = QTranslator::translate(kContext, source.toUtf8().constData());
        QString literal = source;
        literal.remove(Conversion());
        // A format of values alone ("%s: %d") would take any text.
        if (target.isEmpty() || std::count_if(literal.begin(), literal.end(), [](QChar c) { return c.isLetter(); }) < 3)
            continue;
        Format f;
        f.pattern = QRegularExpression(PatternOf(source, &f.values), QRegularExpression::DotMatchesEverythingOption);
        int targetValues = 0;
        PatternOf(target, &targetValues);
        // A translation that drops or adds a value cannot be filled.
        if (f.values == 0 || targetValues != f.values || !f.pattern.isValid()) continue;
        f.target = target;
        m_formats.push_back(std::move(f));
    }
    // The longest literal first: "%s Connected" must not take what "%d %s Connected" fits.
    std::stable_sort(m_formats.begin(), m_formats.end(), [](const Format& a, const Format& b) {
        return a.pattern.pattern().size() - a.values > b.pattern.pattern().size() - b.values;
    });
    QMutexLocker l(&m_lock);
    m_byFormat.clear();
    return true;
}

QString CTextTranslator::translate(const char* context, const char* sourceText, const char* disambiguation, int n) const
{
    // Qt's translation keeps these under the file dialog's context, where Qt 5 asked.
    if (m_qt && qstrcmp(context, "QAbstractFileIconProvider") == 0)
        return m_qt->translate("QFileDialog", sourceText, disambiguation, n);
    QString exact = QTranslator::translate(context, sourceText, disambiguation, n);
    if (!exact.isEmpty() || m_formats.empty() || !sourceText || !*sourceText || qstrcmp(context, kContext) != 0)
        return exact;
    return ByFormat(QString::fromUtf8(sourceText));
}

QString CTextTranslator::ByFormat(const QString& text) const
{
    {
        QMutexLocker l(&m_lock);
        auto it = m_byFormat.constFind(text);
        if (it != m_byFormat.constEnd()) return *it;
    }
    QString result;
    for (const Format& f : m_formats) {
        const QRegularExpressionMatch m = f.pattern.match(text);
        if (!m.hasMatch()) continue;
        QStringList values;
        for (int i = 1; i <= f.values; ++i) {
            // A value that is itself a text of the program ("Sites") is
            // translated too, and a sentence built from another format ("Site
            // type mismatch, ..." as the reason of "Download Project Failed:
            // %s") by that format. A word is not: "Site01" is a name.
            const QString v = m.captured(i);
            const QByteArray key = v.toUtf8();
            QString t = v.isEmpty() ? QString() : QTranslator::translate(kContext, key.constData());
            if (t.isEmpty() && v.contains(' ')) t = ByFormat(v);
            values << (t.isEmpty() ? v : t);
        }
        result = Fill(f.target, values);
        break;
    }
    QMutexLocker l(&m_lock);
    // Texts shown again and again (numbers, names) are looked at once.
    if (m_byFormat.size() > 8192) m_byFormat.clear();
    m_byFormat.insert(text, result);
    return result;
}
