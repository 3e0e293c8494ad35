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
}
