// projmaker [--pylon <folder>] [--fuzz-seeds] <folder>: writes the demo
// projects flash.pyj, password.pyj (password "123456"), emmc.pyj and
// snlegacy.pyj (an old-style serial-number record) into the folder, from
// the demo chip databases (default: <program folder>/../Pylon; a relative
// --pylon is taken from the working folder, as any path on a command line),
// with the flash template, the demo eMMC card (demo.emimg and the files
// boot.bin and system.img it was made from, which emmc.pyj is made from in
// turn) and a demo programmer firmware (demo.fwm). The output folder is made
// when it is not there; each file written is listed. A project whose chip or
// checksum plug-in is not in that folder is not written: the tool says why
// and ends with 1.
// With --fuzz-seeds it writes the seed corpus of the project reader's fuzz
// target instead: small projects carrying every tag the reader knows, each
// behind the fuzz target's mode byte.
#include "common/platform/AppDir.h"
#include "DemoImage.h"
#include "DemoProjects.h"
#include "support/TempDir.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {
std::vector<uint8_t> Text(const std::string& s)
{
    std::vector<uint8_t> v(s.begin(), s.end());
    v.push_back(0);
    return v;
}

int WriteFuzzSeeds(const std::string& out, const std::string& pylon)
{
    struct Seed {
        const char* name;
        uint8_t mode;
        DemoProjectSpec spec;
    };
    std::vector<Seed> seeds;
    DemoProjectSpec small;
    DemoSpecByName("password", small);
    small.password.Empty();
    // Two projects share the tags: a directory has room for 25.
    DemoProjectSpec all = small;
    DemoProjectSpec more = small;
    const uint8_t snc[] = {3, 0, 0, 0};
    std::vector<uint8_t> factory(36, 0x11);
    std::vector<uint8_t> patches = {1, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0xDE, 0xAD, 0xBE};
    std::vector<ExtraTag> tags = {
        {16, {1, 2}}, {17, {3}}, {18, {4}}, {26, {5, 6}}, {25, {'A', 'L', 'V', 'F', 0, 0, 0, 0}},
        {27, std::vector<uint8_t>(snc, snc + 4)}, {28, {1, 0, 0, 0, 0, 0}}, {29, {2, 0, 0, 0}},
        {31, factory}, {33, {0, 0, 0, 0}}, {35, Text("VCC=3.3V\n*comment\n")}, {37, patches},
        {40, {1, 2, 3}}, {41, Text("<Remap/>")}, {99, {1, 0}}, {100, Text("a.bin")}, {101, Text("W25Q")},
        {102, Text("{\"ChecksumToShow\":[]}")}, {104, Text("{\"Platform\":\"X\",\"NandFileImports\":[]}")},
        {105, Text("{\"SelectDestPath\":\"a.snc\"}")}, {106, Text("{\"UIDSupport\":1}")},
        {77, {9}, true},
    };
    for (size_t k = 0; k < tags.size(); ++k) (k < tags.size() / 2 ? all : more).extraTags.push_back(tags[k]);
    DemoProjectSpec emmc;
    DemoSpecByName("emmc", emmc);
    // The card the eMMC seed is made from stays out of the seed folder.
    support::TempDir card("projmaker_card");
    std::string why;
    emmc.emmcImage = WriteDemoCard(card.str(), why).c_str();
    if (emmc.emmcImage.IsEmpty()) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    DemoProjectSpec password;
    DemoSpecByName("password", password);
    // Every JSON tag nested deeper than the parser allows (the SN tag puts
    // the SNC reader in its mode).
    DemoProjectSpec deep = small;
    const std::string nested(1004, '[');
    deep.extraTags = {{27, std::vector<uint8_t>(snc, snc + 4)}, {99, {1, 0}},  {102, Text(nested)},
                      {104, Text(nested)},                     {105, Text(nested)}, {106, Text(nested)}};
    seeds.push_back({"small", 3, small});
    seeds.push_back({"tags1", 3, all});
    seeds.push_back({"tags2", 3, more});
    seeds.push_back({"emmc", 3, emmc});
    seeds.push_back({"password", 7, password});
    seeds.push_back({"deepjson", 3, deep});
    const std::string tmp = out + "/.seed.pyj";
    for (const Seed& s : seeds) {
        CString error;
        if (MakeProject(CString(tmp), s.spec, CString(pylon), error) != 0) {
            std::fprintf(stderr, "%s: %s\n", s.name, error.GetString());
            return 1;
        }
        std::FILE* in = std::fopen(tmp.c_str(), "rb");
        std::FILE* o = std::fopen((out + "/" + s.name).c_str(), "wb");
        if (!in || !o) return 1;
        std::fputc(s.mode, o);
        int c;
        while ((c = std::fgetc(in)) != EOF) std::fputc(c, o);
        std::fclose(in);
        std::fclose(o);
    }
    std::remove(tmp.c_str());
    return 0;
}
// Writes the file and names it; false (told) when it cannot be written.
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::FILE* fp = std::fopen(path.c_str(), "wb");
    const bool ok = fp && std::fwrite(bytes.data(), 1, bytes.size(), fp) == bytes.size();
    if (fp && std::fclose(fp) != 0) return false;
    if (!ok) {
        std::fprintf(stderr, "%s: cannot write\n", path.c_str());
        return false;
    }
    std::printf("%s\n", path.c_str());
    return true;
}

// The 32-byte header of a programmer firmware ("ZIDE": version, build
// date, model family) and 256 KiB of image.
std::vector<uint8_t> DemoFirmware()
{
    std::vector<uint8_t> bytes(256 * 1024);
    for (size_t i = 32; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 13 + (i >> 10));
    std::memset(bytes.data(), 0, 32);
    std::memcpy(bytes.data(), "ZIDE", 4);
    bytes[8] = 1;      // version 2.1
    bytes[9] = 2;
    bytes[12] = 15;    // 2026-01-15
    bytes[13] = 1;
    bytes[14] = 126;
    std::memcpy(bytes.data() + 18, "ZT4700", 7);
    return bytes;
}

void Usage(std::FILE* to)
{
    std::fprintf(to,
                 "usage: projmaker [--pylon <folder>] [--fuzz-seeds] <output folder>\n"
                 "  writes the demo projects (flash.pyj, password.pyj, emmc.pyj, snlegacy.pyj),\n"
                 "  flash_template.pjt, demo.emimg (with boot.bin and system.img) and demo.fwm\n"
                 "  into the output folder (made when missing), listing each file written\n"
                 "  --pylon <folder>  program data folder with the chip databases and the chips'\n"
                 "                    files (default: <program folder>/../Pylon)\n"
                 "  --fuzz-seeds      write the project reader's fuzz seeds instead\n"
                 "  -h, --help        show this text\n");
}
} // namespace

int main(int argc, char** argv)
{
    std::string pylon = AppDir() + "/../Pylon";
    std::string out;
    bool seeds = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            Usage(stdout);
            return 0;
        }
        if (a == "--pylon" && i + 1 < argc) {
            pylon = argv[++i];
        } else if (a == "--fuzz-seeds") {
            seeds = true;
        } else if (!a.empty() && a[0] != '-' && out.empty()) {
            out = a;
        } else {
            if (a == "--pylon") std::fprintf(stderr, "projmaker: --pylon needs a folder\n");
            else std::fprintf(stderr, "projmaker: unexpected argument %s\n", a.c_str());
            Usage(stderr);
            return 2;
        }
    }
    if (out.empty()) {
        Usage(stderr);
        return 2;
    }
    // The program takes a relative data folder from its own folder; this
    // tool's user means the working folder.
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(pylon, ec);
    if (ec) {
        std::fprintf(stderr, "projmaker: %s: %s\n", pylon.c_str(), ec.message().c_str());
        return 2;
    }
    pylon = absolute.lexically_normal().string();
    // emmc.pyj names the image it was made from: by its full path, so that
    // the project finds it whatever folder it is opened from.
    const std::filesystem::path outAbsolute = std::filesystem::absolute(out, ec);
    if (ec) {
        std::fprintf(stderr, "projmaker: %s: %s\n", out.c_str(), ec.message().c_str());
        return 2;
    }
    out = outAbsolute.lexically_normal().string();
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    std::filesystem::create_directories(out, ec);
    if (ec) {
        std::fprintf(stderr, "projmaker: %s: %s\n", out.c_str(), ec.message().c_str());
        return 1;
    }
    if (seeds) return WriteFuzzSeeds(out, pylon);
    int failures = 0;
    // The demo card: its files and its image, which emmc.pyj is made from.
    std::string why;
    const std::string card = WriteDemoCard(out, why);
    if (card.empty()) {
        std::fprintf(stderr, "%s\n", why.c_str());
        ++failures;
    } else {
        for (const DemoCardFile& f : DemoCardFiles()) std::printf("%s/%s\n", out.c_str(), f.name.c_str());
        std::printf("%s\n", card.c_str());
    }
    for (const char* name : {"flash", "password", "emmc", "snlegacy"}) {
        DemoProjectSpec spec;
        DemoSpecByName(name, spec);
        const std::string path = out + "/" + name + ".pyj";
        CString error;
        if (spec.emmc && card.empty()) {
            std::fprintf(stderr, "%s: no demo card to make it from\n", path.c_str());
            ++failures;
            continue;
        }
        spec.emmcImage = card.c_str();
        if (MakeProject(CString(path), spec, CString(pylon), error) != 0) {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), error.GetString());
            ++failures;
        } else {
            std::printf("%s\n", path.c_str());
        }
    }
    // The template of the flash chip, carrying the chip's own checksum plug-in.
    DemoTemplateSpec tspec;
    DemoSpecByName("flash", tspec.project);
    const std::string plugin = pylon + "/bin/spinor_zt.chk";
    if (std::FILE* fp = std::fopen(plugin.c_str(), "rb")) {
        uint8_t piece[65536];
        size_t n = 0;
        while ((n = std::fread(piece, 1, sizeof piece, fp)) > 0) tspec.checksumPlugin.insert(tspec.checksumPlugin.end(), piece, piece + n);
        std::fclose(fp);
    }
    tspec.patches.push_back({0x10, {0xCA, 0xFE}});
    CString error;
    const std::string tpath = out + "/flash_template.pjt";
    if (tspec.checksumPlugin.empty()) {
        std::fprintf(stderr, "%s: checksum plug-in %s of chip %s cannot be read\n", tpath.c_str(), plugin.c_str(),
                     tspec.project.chipName.GetString());
        ++failures;
    } else if (MakeTemplate(CString(tpath), tspec, CString(pylon), error) != 0) {
        std::fprintf(stderr, "%s: %s\n", tpath.c_str(), error.GetString());
        ++failures;
    } else {
        std::printf("%s\n", tpath.c_str());
    }
    // A programmer firmware for the demo programmers (model family ZT4700,
    // built 2026-01-15, newer than theirs), for Utilities > Firmware Update.
    if (!WriteBytes(out + "/demo.fwm", DemoFirmware())) ++failures;
    return failures ? 1 : 0;
}
