// The TinyXML entry: texts that end inside a UTF-8 sequence are read only
// within their own bytes, shown with each input placed right before a page
// that cannot be read; files are read as TinyXML reads them.
#include "common/TinyXmlText.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The bytes end exactly where a PROT_NONE page starts: any read past them
// faults.
class GuardedBytes {
public:
    explicit GuardedBytes(const std::string& bytes)
    {
        const size_t page = size_t(::sysconf(_SC_PAGESIZE));
        const size_t dataPages = (bytes.size() + page - 1) / page + 1;
        m_size = (dataPages + 1) * page;
        void* map = ::mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED) return;
        m_map = static_cast<char*>(map);
        char* guard = m_map + dataPages * page;
        ::mprotect(guard, page, PROT_NONE);
        m_data = guard - bytes.size();
        if (!bytes.empty()) std::memcpy(m_data, bytes.data(), bytes.size());
    }
    ~GuardedBytes()
    {
        if (m_map) ::munmap(m_map, m_size);
    }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;
    const char* data() const { return m_data; }
    bool ok() const { return m_map != nullptr; }

private:
    char* m_map = nullptr;
    char* m_data = nullptr;
    size_t m_size = 0;
};

std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The fuzz corpora of the XML readers, reproducers of tail bytes included,
// and a few tails written here.
std::vector<std::string> HostileTexts()
{
    std::vector<std::string> texts = {
        "<a>\xEE", "\xEF\xBB\xBF<a>\xF0", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\xE2\x82", "<a b='\xF4",
        "<!--\xEF", "<a>x</a>\xC3", "", "\xF8",
    };
    const fs::path corpus = fs::path(MP_SOURCE_DIR) / "fuzz" / "corpus";
    for (const char* target : {"fuzz_soapreply", "fuzz_cfgxml", "fuzz_bufmap", "fuzz_alv", "fuzz_qjxml", "fuzz_scanxml"}) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(corpus / target, ec))
            if (e.is_regular_file()) texts.push_back(ReadAll(e.path()));
    }
    return texts;
}

TEST(TinyXmlText, NoReadPastTheInputWhateverItsLastBytes)
{
    const std::vector<std::string> texts = HostileTexts();
    ASSERT_GT(texts.size(), 12u);
    for (const std::string& text : texts) {
        GuardedBytes bytes(text);
        ASSERT_TRUE(bytes.ok());
        for (TiXmlEncoding enc : {TIXML_ENCODING_UNKNOWN, TIXML_ENCODING_UTF8, TIXML_ENCODING_LEGACY}) {
            TiXmlDocument doc;
            ParseXmlText(doc, bytes.data(), text.size(), enc);
        }
    }
    // A whole document still reads, and a second parse replaces the first.
    TiXmlDocument doc;
    ASSERT_TRUE(ParseXmlText(doc, std::string("<a>\xC3\xA9</a>"), TIXML_ENCODING_UTF8));
    EXPECT_STREQ(doc.RootElement()->GetText(), "\xC3\xA9");
    ASSERT_TRUE(ParseXmlText(doc, std::string("<b/>")));
    EXPECT_STREQ(doc.RootElement()->Value(), "b");
    EXPECT_EQ(doc.RootElement()->NextSiblingElement(), nullptr);
    EXPECT_FALSE(ParseXmlText(doc, std::string("<a>\xEE"), TIXML_ENCODING_UTF8));
}

// The fixture shows the fault: TinyXML handed the zero-terminated text
// itself steps over the zero into the guard page.
TEST(TinyXmlTextDeathTest, TinyXmlAloneReadsPastTheTextsZero)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string text("<a>\xEE", 5);
    GuardedBytes bytes(text);
    ASSERT_TRUE(bytes.ok());
    EXPECT_DEATH(
        {
            TiXmlDocument doc;
            doc.Parse(bytes.data(), nullptr, TIXML_ENCODING_UTF8);
        },
        "");
}

TEST(TinyXmlText, FilesReadAsTinyXmlReadsThem)
{
    support::TempDir dir{"tinyxml"};
    const std::string lines = dir.File("lines.xml", "<a>x\r\ny\rz\n</a>");
    TiXmlDocument ours, theirs;
    ASSERT_TRUE(LoadXmlFile(ours, lines.c_str()));
    ASSERT_TRUE(theirs.LoadFile(lines.c_str()));
    EXPECT_STREQ(ours.RootElement()->GetText(), theirs.RootElement()->GetText());
    EXPECT_EQ(ours.ValueStr(), lines);

    struct Case {
        std::string path;
        int error;
    } cases[] = {
        {dir / "missing.xml", TiXmlBase::TIXML_ERROR_OPENING_FILE},
        {dir.File("empty.xml", ""), TiXmlBase::TIXML_ERROR_DOCUMENT_EMPTY},
        {dir.File("tail.xml", "<a>\xEE"), -1},
    };
    for (const Case& c : cases) {
        TiXmlDocument doc;
        EXPECT_FALSE(LoadXmlFile(doc, c.path.c_str())) << c.path;
        EXPECT_TRUE(doc.Error()) << c.path;
        if (c.error >= 0) {
            EXPECT_EQ(doc.ErrorId(), c.error) << c.path;
        }
    }
}

} // namespace
