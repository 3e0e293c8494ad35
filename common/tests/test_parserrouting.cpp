// JsonCpp throws on deep nesting and TinyXML reads past a text that ends
// inside a UTF-8 sequence: every parse of the program, its libraries, tools
// and stand-ins goes through the helpers that guard against both. These
// rules read the source tree so that a new reader cannot go around them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Rule {
    const char* what;
    std::regex pattern;
    std::vector<std::string> allowed;   // relative paths that may match
};

bool Skipped(const fs::path& rel)
{
    const std::string first = rel.begin()->string();
    if (first.rfind("build", 0) == 0 || first[0] == '.') return true;
    // Tests look at what the code wrote with whatever parser they like.
    for (const auto& part : rel)
        if (part == "tests") return true;
    return false;
}

TEST(ParserRouting, JsonAndXmlAreParsedOnlyThroughTheSharedHelpers)
{
    const fs::path root(MP_SOURCE_DIR);
    const std::vector<Rule> rules = {
        {"a JsonCpp reader", std::regex(R"(Json::(CharReaderBuilder|Reader\b|parseFromStream))"), {"common/JsonText.cpp"}},
        {"TinyXML's own header", std::regex(R"(#include\s*<tinyxml\.h>)"), {"common/TinyXmlText.h"}},
        {"a TinyXML parse", std::regex(R"((\.|->)(Parse|LoadFile)\s*\()"), {"common/TinyXmlText.cpp"}},
    };
    std::vector<std::string> found;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path rel = fs::relative(it->path(), root);
        if (it->is_directory()) {
            if (Skipped(rel)) it.disable_recursion_pending();
            continue;
        }
        const std::string ext = it->path().extension().string();
        if (ext != ".cpp" && ext != ".h") continue;
        std::ifstream in(it->path());
        std::stringstream text;
        text << in.rdbuf();
        const std::string body = text.str();
        const bool usesXml = body.find("TinyXmlText.h") != std::string::npos || body.find("tinyxml.h") != std::string::npos;
        for (const Rule& rule : rules) {
            // Other classes have methods named Parse; only TinyXML readers count.
            if (std::string(rule.what) == "a TinyXML parse" && !usesXml) continue;
            if (!std::regex_search(body, rule.pattern)) continue;
            bool ok = false;
            for (const std::string& a : rule.allowed) ok = ok || rel == fs::path(a);
            if (!ok) found.push_back(rel.string() + ": " + rule.what);
        }
    }
    EXPECT_TRUE(found.empty()) << [&] {
        std::string all;
        for (const auto& f : found) all += f + "\n";
        return all;
    }();
}

} // namespace
