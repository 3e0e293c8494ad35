// A minimal reader for the XML texts of the scanner service: it walks the
// text once per record, filling a caller's table of elements with their
// listed attributes and their text content, and never reads outside the
// text it was given. Entities and comments are not interpreted.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct ScanXmlValue {
    const char* pos = nullptr;   // inside the text; null when absent
    size_t len = 0;
    std::string str() const { return pos ? std::string(pos, len) : std::string(); }
};

struct ScanXmlElement {
    static constexpr int kMaxAttributes = 5;
    const char* name = nullptr;
    const char* attributes[kMaxAttributes] = {};   // a null name ends the list
    ScanXmlValue values[kMaxAttributes];
    ScanXmlValue content;
    bool seen = false;   // content taken in this pass (possibly without text)
    int depth = 0;
};

class ScanXmlReader {
public:
    // The text is not owned and must outlive the reader's use of it.
    ScanXmlReader(const char* text, size_t length) : m_text(text), m_len(text ? length : 0) {}

    void Prepare(ScanXmlElement* table, int count);
    // Clears every element's attribute values and content.
    void ResetValues();
    // Reads from pos (the text's start when null) until an element of the
    // table starts again after its content was taken: that element's '<'
    // (where the next record starts), or null at the end of the text.
    const char* NextRecord(const char* pos);
    // Every "0x" followed by two hex digits becomes one UTF-16 unit; the
    // result ends with a zero unit. Null for no text.
    const char16_t* HexListToText(const char* text, size_t length);
    void Clear();

private:
    ScanXmlElement* FindElement(const char* p);
    const char* ReadAttributes(ScanXmlElement* el, const char* p);
    const char* SkipBlanks(const char* p) const;

    const char* m_text;
    size_t m_len;
    ScanXmlElement* m_table = nullptr;
    int m_count = 0;
    int m_depth = -1;
    std::vector<char16_t> m_result;
};
