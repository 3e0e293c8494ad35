// A forward-only reader of one XML text held in memory, for the large parts
// of a workbook (worksheet, shared strings) where a document tree would cost
// many times the inflating of the part. It hands out tags one by one with
// their attributes, and element text with its entities and CDATA sections
// resolved. Every read stays inside the text; element nesting is checked
// (an end tag must close the element open), and a document type
// declaration, an unknown entity or an unclosed construct is an error.
// UTF-8 only. A large part can be read in stretches that end between tags.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class XmlScan {
public:
    struct Tag {
        std::string_view name;   // without its namespace prefix
        std::string_view attrs;  // the raw attribute text of a start tag
        bool end = false;        // </name>
        bool empty = false;      // <name/>
    };

    explicit XmlScan(std::string_view text = std::string_view());
    // Goes on with the next stretch of the same document, which must start
    // where the previous one ended between two tags (a tag is never split);
    // the open elements carry over.
    void Continue(std::string_view text);

    // The next tag (start, end or empty-element) after skipping text,
    // comments, processing instructions and CDATA; false at the end of the
    // text or on an error (see Failed).
    bool Next(Tag& tag);
    // After a start tag: the element's text up to its end tag, which is
    // consumed. False (and failed) when the element holds child elements.
    bool ReadText(std::string& out);
    // The same, appending to out.
    bool AppendText(std::string& out);
    // The same as a view: into the text itself when the element's text holds
    // no entity, CDATA, comment or processing instruction, else into scratch
    // with everything resolved. Valid until the next stretch or scratch use.
    bool TextView(std::string_view& out, std::string& scratch);
    // After a start tag, for the common form of an element that holds one
    // text element and nothing else ("<v>12</v></c>"): when what follows
    // is exactly <name>, a text without '<' or '&', </name> and the open
    // element's end tag, reads all of it and gives the text (a view into
    // the stretch). Otherwise reads nothing and returns false, and the
    // element is read as any other.
    bool SimpleChild(std::string_view name, std::string_view& out);
    // The same with the element's own start tag, for the common form of a
    // small element inside the root: when what follows (after white space)
    // is exactly <name attributes>, then <child>, a text without '<' or '&',
    // </child> and </name>, reads all of it and gives the raw attribute text
    // (as Tag::attrs) and the text. Otherwise reads nothing and returns
    // false; Next then reads the element as any other.
    bool SimpleElement(std::string_view name, std::string_view child, std::string_view& attrs, std::string_view& out);
    // After a start tag: everything up to and including its end tag.
    bool Skip();
    bool Failed() const { return m_failed; }
    // True when the whole text was read and every element closed.
    bool Complete() const { return !m_failed && m_seenRoot && m_openEnds.empty() && m_pos >= m_text.size(); }
    int Depth() const { return int(m_openEnds.size()); }

    // The value of the attribute with the local name in a start tag's
    // attribute text, entities resolved; false when absent or malformed.
    static bool Attr(std::string_view attrs, std::string_view local, std::string& value);
    // The same as a view: into the attribute text when the value holds no
    // entity, else into scratch.
    static bool Attr(std::string_view attrs, std::string_view local, std::string_view& value, std::string& scratch);
    // The values of several attributes (at most 32) in one walk, as Attr
    // gives them: views into the attribute text, or into scratch[i] when the
    // value holds an entity. found[i] false when absent, when its value does
    // not decode, or when a malformed attribute comes before it.
    static void FindAttrs(std::string_view attrs, const std::string_view* locals, std::string_view* values, bool* found,
                          std::string* scratch, size_t count);
    // Appends text with its entities resolved; false for an unknown one.
    static bool Decode(std::string_view text, std::string& out);

private:
    bool Fail();
    // Skips a comment, processing instruction or declaration at m_pos
    // ('<' followed by '!' or '?'); CDATA text goes to out when given.
    bool SkipSpecial(std::string* cdata);
    // The first '<' from the position on, or the text's size.
    size_t FindLt(size_t from) const;
    // At the position rest[at] "<name>", a plain text, "</name>" and
    // "</parent>": where that ends, with the text; 0 when it is not so.
    static size_t MatchChild(std::string_view rest, size_t at, std::string_view name, std::string_view parent,
                             std::string_view& out);
    // Where the raw value of the attribute starts and ends; false when
    // absent or malformed.
    static bool FindAttr(std::string_view attrs, std::string_view local, std::string_view& raw);
    std::string_view OpenName() const
    {
        const size_t start = m_openEnds.size() > 1 ? m_openEnds[m_openEnds.size() - 2] : 0;
        return std::string_view(m_openNames).substr(start, m_openEnds.back() - start);
    }

    std::string_view m_text;
    size_t m_pos = 0;
    bool m_failed = false;
    bool m_seenRoot = false;
    // The full names of the open elements back to back, and where each
    // ends: owned, since a stretch's text goes when the next one comes, and
    // kept in one buffer that only grows, so that an element costs no
    // allocation (the ends say how much of it is in use).
    std::string m_openNames;
    std::vector<size_t> m_openEnds;
};
