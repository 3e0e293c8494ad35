// Code-page conversion between the local code page (a setting: UTF-8 by
// default, GBK where the configured language needs it), UTF-8, UTF-16LE and
// the OEM code page, over iconv. All functions are thread-safe.
#pragma once

#include <string>

namespace cp {

// The local code page name as iconv knows it ("UTF-8", "GBK").
void SetLocalCodePage(const std::string& name);
std::string LocalCodePage();
// The OEM code page; follows the local one unless set apart.
void SetOemCodePage(const std::string& name);
std::string OemCodePage();

// Generic conversion; false on an invalid or incomplete sequence.
bool Convert(const std::string& from, const std::string& to, const std::string& in, std::string& out);
// The same, but the way the Windows conversions behave: an invalid or
// unmappable sequence becomes '?' instead of failing the whole text. False
// only when a code page is unknown.
bool ConvertReplacing(const std::string& from, const std::string& to, const std::string& in, std::string& out);

bool LocalToUtf8(const std::string& in, std::string& out);
bool Utf8ToLocal(const std::string& in, std::string& out);
bool Utf8ToOem(const std::string& in, std::string& out);
// UTF-16LE as raw bytes, two a unit, no terminator.
bool LocalToUtf16LE(const std::string& in, std::string& out);
bool Utf16LEToLocal(const std::string& in, std::string& out);

} // namespace cp
