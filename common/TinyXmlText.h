// The one way into TinyXML. TinyXML 2.6.2 takes a character's length from
// its first byte and steps over that many bytes without looking: a text
// that ends inside a UTF-8 sequence (any text read as UTF-8: with a BOM, an
// encoding="UTF-8" declaration, or UTF-8 asked for) makes it step over the
// terminating zero and read on past the end of its buffer. Here the parser
// gets a copy of the text followed by enough zeros that every step from the
// last byte still lands on a zero, and files are read by the same path.
#pragma once

#include <tinyxml.h>

#include <cstddef>
#include <string>

// Parses [text, text + length) into doc (cleared first); true when TinyXML
// reported no error. As with TinyXML itself, the text ends at its first zero.
bool ParseXmlText(TiXmlDocument& doc, const char* text, size_t length,
                  TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING);
inline bool ParseXmlText(TiXmlDocument& doc, const std::string& text, TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING)
{
    return ParseXmlText(doc, text.data(), text.size(), encoding);
}
// Reads the file and parses it as TiXmlDocument::LoadFile does (line ends
// CR LF and CR become LF; an empty or unreadable file is an error on doc);
// true when it was read and parsed without error.
bool LoadXmlFile(TiXmlDocument& doc, const char* path, TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING);
