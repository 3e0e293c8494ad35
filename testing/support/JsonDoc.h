// A JSON document a test reads back (a report, a saved file, an event):
// parsed by the program's own reader, a text that is not one JSON value
// failing the test where it is read.
#pragma once

#include "common/JsonText.h"

#include <gtest/gtest.h>

#include <string>

namespace support {

inline Json::Value ParseJson(const std::string& text)
{
    Json::Value v;
    std::string error;
    EXPECT_TRUE(ParseJsonText(text.data(), text.size(), v, nullptr, &error)) << error << "\n" << text;
    return v;
}

} // namespace support
