#include "common/XmlScan.h"

#include <gtest/gtest.h>

namespace {

// The texts of every <t> of a document joined by '|', or "ERR".
std::string Texts(const std::vector<std::string>& pieces)
{
    XmlScan x;
    std::string out, text;
    for (const std::string& piece : pieces) {
        x.Continue(piece);
        XmlScan::Tag t;
        while (x.Next(t)) {
            if (t.end || t.empty || t.name != "t") continue;
            if (!x.ReadText(text)) return "ERR";
            out += (out.empty() ? "" : "|") + text;
        }
        if (x.Failed()) return "ERR";
    }
    return x.Complete() ? out : "ERR";
}

} // namespace

TEST(XmlScan, TextsEntitiesAndNesting)
{
    const struct {
        const char* xml;
        const char* want;
    } cases[] = {
        {"<a><t>x</t><b/><t> y  z </t></a>", "x| y  z "},
        {"\xEF\xBB\xBF<?xml version=\"1.0\"?><a><!-- <t>no</t> --><x:t>p</x:t></a>", "p"},
        {"<a><t>&lt;&gt;&amp;&quot;&apos;&#65;&#x4E2D;</t></a>", "<>&\"'A中"},
        {"<a><t>a<![CDATA[<b>&]]>c</t></a>", "a<b>&c"},
        {"<a><t>&unknown;</t></a>", "ERR"},
        {"<a><t>&#0;</t></a>", "ERR"},
        {"<a><t>&#xD800;</t></a>", "ERR"},
        {"<a><t>x<b/></t></a>", "ERR"},          // text elements hold no children
        {"<a><t>x</a></t>", "ERR"},              // crossed
        {"<a><t>x</t>", "ERR"},                  // unclosed
        {"<a/><b/>", "ERR"},                     // two roots
        {"<!DOCTYPE a [<!ENTITY e \"x\">]><a/>", "ERR"},
        {"<a><t attr=\"a>b\">q</t></a>", "q"},
        {"<a><t>x</t", "ERR"},
        {"<a><!-- open", "ERR"},
    };
    for (const auto& c : cases) EXPECT_EQ(Texts({c.xml}), c.want) << c.xml;
    // Stretches that end between tags read as one text.
    EXPECT_EQ(Texts({"<a><t>1</t>", "<t>2</t>", "</a>"}), "1|2");
}

TEST(XmlScan, Attributes)
{
    std::string v;
    EXPECT_TRUE(XmlScan::Attr(" r=\"A1\" t='s' x:id=\"rId&amp;1\"", "id", v));
    EXPECT_EQ(v, "rId&1");
    EXPECT_TRUE(XmlScan::Attr(" r = \"A1\"", "r", v));
    EXPECT_EQ(v, "A1");
    EXPECT_FALSE(XmlScan::Attr(" r=\"A1\"", "t", v));
    EXPECT_FALSE(XmlScan::Attr(" r=A1", "r", v));
    EXPECT_FALSE(XmlScan::Attr(" r=\"A1", "r", v));

    // Several at once read as one at a time: duplicates, entities good and
    // bad, prefixes, and a malformed attribute hiding what follows.
    const char* texts[] = {
        " r=\"A1\" t='s' x:id=\"rId&amp;1\"", " t=\"s\" r=\"B2\"", " r=\"A1\" r=\"B1\"",
        " r=\"&bad;\" r=\"B1\" t=\"&lt;\"", " t=\"n\" r=A1 id=\"x\"", " s=\"1\"", "", " a:r=\"C3\"  t = \"b\" ",
    };
    const std::string_view names[3] = {"r", "t", "id"};
    for (const char* text : texts) {
        std::string_view got[3];
        bool found[3];
        std::string scratch[3];
        XmlScan::FindAttrs(text, names, got, found, scratch, 3);
        for (int i = 0; i < 3; ++i) {
            std::string one;
            const bool has = XmlScan::Attr(text, names[i], one);
            EXPECT_EQ(found[i], has) << text << " " << names[i];
            if (has && found[i]) {
                EXPECT_EQ(std::string(got[i]), one) << text << " " << names[i];
            }
        }
    }
}

// The one-step read of <v>text</v></c> takes exactly that form; anything
// else leaves the scanner where it was, for the element to be read in full.
TEST(XmlScan, SimpleChildTakesOnlyItsExactForm)
{
    const struct {
        const char* xml;
        const char* text; // nullptr: not taken
    } cases[] = {
        {"<c><v>12</v></c>", "12"},
        {"<x:c><v></v></x:c>", ""},
        {"<c><v>a>b</v></c>", "a>b"},
        {"<c> <v>12</v></c>", nullptr},
        {"<c><v>12</v> </c>", nullptr},
        {"<c><v>1&amp;2</v></c>", nullptr},
        {"<c><v a=\"1\">12</v></c>", nullptr},
        {"<c><x:v>12</x:v></c>", nullptr},
        {"<c><v>12</w></c>", nullptr},
        {"<c><v>12</v><f>1</f></c>", nullptr},
        {"<c><v>12</v></d></c>", nullptr},
        {"<c><vv>12</vv></c>", nullptr},
        {"<c><v>12</v>", nullptr},
    };
    for (const auto& c : cases) {
        XmlScan x(c.xml);
        XmlScan::Tag t;
        ASSERT_TRUE(x.Next(t)) << c.xml;
        std::string_view text;
        const bool taken = x.SimpleChild("v", text);
        EXPECT_EQ(taken, c.text != nullptr) << c.xml;
        if (taken) {
            EXPECT_EQ(text, c.text) << c.xml;
            EXPECT_EQ(x.Depth(), 0) << c.xml;
            EXPECT_TRUE(x.Complete()) << c.xml;
        } else {
            // Untouched: the next tag is the child's start tag.
            EXPECT_EQ(x.Depth(), 1) << c.xml;
            ASSERT_TRUE(x.Next(t)) << c.xml;
            EXPECT_FALSE(t.end) << c.xml;
            EXPECT_EQ(x.Depth(), 2) << c.xml;
        }
    }
}

// The same with the start tag: only <c attributes><v>text</v></c> inside the
// root, after white space at most; the attributes come as Next gives them.
TEST(XmlScan, SimpleElementTakesOnlyItsExactForm)
{
    const struct {
        const char* xml;
        const char* attrs; // nullptr: not taken
        const char* text;
    } cases[] = {
        {"<c><v>12</v></c>", "", "12"},
        {"\n <c r=\"A1\" t='s'><v>0</v></c>", " r=\"A1\" t='s'", "0"},
        {"<c a=\"1>2\" ><v></v></c>", " a=\"1>2\" ", ""},
        {"<c/>", nullptr, nullptr},
        {"<c r=\"A1\"/>", nullptr, nullptr},
        {"<cc><v>1</v></cc>", nullptr, nullptr},
        {"<x:c><v>1</v></x:c>", nullptr, nullptr},
        {"x<c><v>1</v></c>", nullptr, nullptr},
        {"<c a=\"1\"<v>1</v></c>", nullptr, nullptr},
        {"<c><v>1</v><f>2</f></c>", nullptr, nullptr},
        {"<c><v>1&amp;</v></c>", nullptr, nullptr},
        {"<c><v>1</v></c >", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        const std::string xml = std::string("<r>") + c.xml + "</r>";
        XmlScan x(xml);
        XmlScan::Tag t;
        ASSERT_TRUE(x.Next(t)) << c.xml;
        std::string_view attrs, text;
        const bool taken = x.SimpleElement("c", "v", attrs, text);
        EXPECT_EQ(taken, c.attrs != nullptr) << c.xml;
        if (taken) {
            EXPECT_EQ(attrs, c.attrs) << c.xml;
            EXPECT_EQ(text, c.text) << c.xml;
            EXPECT_EQ(x.Depth(), 1) << c.xml;
            ASSERT_TRUE(x.Next(t)) << c.xml;
            EXPECT_TRUE(t.end && t.name == "r") << c.xml;
        } else {
            // Untouched: Next reads from where it stood.
            EXPECT_EQ(x.Depth(), 1) << c.xml;
            EXPECT_FALSE(x.Failed()) << c.xml;
        }
    }
    // Not at the root.
    XmlScan x("<c><v>1</v></c>");
    std::string_view attrs, text;
    EXPECT_FALSE(x.SimpleElement("c", "v", attrs, text));
}
