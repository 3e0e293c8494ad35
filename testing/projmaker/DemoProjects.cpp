#include "DemoProjects.h"
#include "support/MemBuffer.h"

#include "project/CChipOption.h"
#include "project/CIDataAccess.h"
#include "project/CProjFile.h"
#include "common/CSerial.h"
#include "project/CSysCfg.h"
#include "project/CMCardMaker.h"
#include "project/CeMMCOption.h"
#include "DemoImage.h"
#include "project/HostLinkSetting.h"
#include "project/ProjFileFormat.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {
// Larger buffers (eMMC cards) are not summed in memory.
constexpr uint64_t kChecksumBufferLimit = 256ull << 20;
// The buffer map of a set without buffers, as the data pane serialises it.
constexpr const char* kNoBuffers = "<DataPane BufNum = \"0\">\r\n</DataPane>\r\n";
} // namespace

uint8_t DemoPattern(uint64_t address, uint64_t patternBytes)
{
    if (address >= patternBytes) return 0xFF;
    return uint8_t(address * 7 + (address >> 8) + 0x5A);
}

namespace {
bool Skipped(const DemoProjectSpec& spec, uint8_t tag)
{
    return std::find(spec.skipTags.begin(), spec.skipTags.end(), tag) != spec.skipTags.end();
}

// No programmer: the maker is asked only to build a project's eMMC options
// from an image.
class NoSites : public IMCardSites {
public:
    std::vector<Site> ConnectedSites() override { return {}; }
    int InitSiteEnvironment(CProjInfo&, void*) override { return -1; }
    int CustomDoCmd(void*, uint32_t, const uint8_t*, uint32_t) override { return -1; }
    int RegisterTagHandler(void*, uint32_t, void*, MmcTagHandler) override { return -1; }
    int UnregisterTagHandler(void*) override { return -1; }
    CLogMsg* Log() override { return nullptr; }
    void Progress(uint32_t, uint32_t) override {}
};

// The EMMCOPTION payload of a project made from the image, as the
// master-card maker builds it after making the card.
int EmmcOptionsFromImage(const CString& projectPath, const DemoProjectSpec& spec, std::vector<uint8_t>& payload,
                         CString& error)
{
    CString image = spec.emmcImage;
    if (image.IsEmpty()) {
        const std::string path = projectPath.str();
        const size_t slash = path.find_last_of('/');
        std::string why;
        const std::string written = WriteDemoCard(slash == std::string::npos ? "." : path.substr(0, slash), why);
        if (written.empty()) {
            error = why.c_str();
            return -1;
        }
        image = written.c_str();
    }
    NoSites sites;
    CMCardMaker maker(sites);
    CSerial s;
    const int rc = maker.BuildEMMCOptionTag(s, image);
    if (rc != 0) {
        error.Format("the eMMC options cannot be made from %s (%d)", image.GetString(), rc);
        return rc;
    }
    payload.assign(s.GetData(), s.GetData() + s.GetLength());
    return 0;
}

std::vector<uint8_t> Bytes(const CSerial& s)
{
    const uint8_t* p = s.GetData();
    return p ? std::vector<uint8_t>(p, p + s.GetLength()) : std::vector<uint8_t>();
}
} // namespace

bool DemoSpecByName(const CString& name, DemoProjectSpec& spec)
{
    spec = DemoProjectSpec();
    if (name == "flash") return true;
    if (name == "password") {
        spec.chipName = "AT24C02C";
        spec.adapter = "ADP-8X-SOP8-150";
        spec.password = "123456";
        spec.patternBytes = 128;
        return true;
    }
    if (name == "emmc") {
        // Of the gang models only the gang-C one is sent eMMC options.
        spec.model = "ZT4700C";
        spec.chipName = "KLMAG1JETD-B041";
        spec.adapter = "ADP-8X-BGA153-eMMC";
        spec.emmc = true;
        spec.patternBytes = 0;
        return true;
    }
    if (name == "snlegacy") {
        spec.chipOpCfgFlags = 0x8000000u;
        // Mode 1 (step): u64 start, four words, the text and the last word.
        CSerial record;
        record << uint32_t(1) << uint64_t(100) << uint32_t(1) << uint32_t(2) << uint32_t(3) << uint32_t(4)
               << CString("SN") << uint32_t(5);
        spec.extraTags.push_back({PROJ_TAG_SNCFG, Bytes(record)});
        return true;
    }
    return false;
}

int MakeProject(const CString& path, const DemoProjectSpec& spec, const CString& pylonPath, CString& error)
{
    HostLinkSetting setting;
    setting.PylonPath = pylonPath;
    setting.DevType = spec.model;
    ChipRecord chip;
    CLogMsg quiet;
    int rc = GetChipInfo(setting, spec.chipName, spec.adapter, chip, &quiet);
    if (rc != 0) {
        error.Format("chip %s on %s not found in the %s database (%d)", spec.chipName.GetString(),
                     spec.adapter.GetString(), spec.model.GetString(), rc);
        return rc;
    }

    // The eMMC options first: a project is not begun that cannot be finished.
    std::vector<uint8_t> emmcOptions;
    if (spec.emmc && (rc = EmmcOptionsFromImage(path, spec, emmcOptions, error)) != 0) return rc;

    CProjFile file;
    rc = file.CreateHeader(path, projfmt::kReservedEntries, 0, spec.model, "", spec.password, 0);
    if (rc != 0) {
        error = "cannot create the project file";
        return rc;
    }
    auto write = [&](uint8_t tag, const std::vector<uint8_t>& bytes) -> int {
        if (Skipped(spec, tag)) return 0;
        return file.WriteTag(tag, bytes.data(), uint32_t(bytes.size()));
    };
    auto text = [](const CString& t) {
        std::vector<uint8_t> v(t.GetString(), t.GetString() + t.GetLength());
        v.push_back(0);
        return v;
    };

    try {
        chip.opCfgMask |= spec.chipOpCfgFlags;
        CSerial s;
        chip.Serial(s);
        if ((rc = write(PROJ_TAG_CHIPDATA, Bytes(s))) != 0) return rc;
        // The buffer map as the program writes it: the chip's buffers, none
        // for a chip without buffer (an eMMC card, whose data are its image's).
        const CString bufferMap = chip.GetBuffSize() == 0 ? CString(kNoBuffers) : chip.buffInfo;
        if (spec.writeBufferMap && !bufferMap.IsEmpty())
            if ((rc = write(PROJ_TAG_BUFFERMAP, text(bufferMap))) != 0) return rc;

        CChipOption options;
        options.InitFromChip(setting, chip);
        options.m_flags |= spec.optionFlags;
        if (spec.checksum) {
            options.m_checksum = *spec.checksum;
        } else if (!Skipped(spec, PROJ_TAG_BUFF) && chip.GetBuffSize() <= kChecksumBufferLimit) {
            // The demo buffer as the project carries it, summed by the chip's plug-in.
            support::MemBuffer buffer(chip.GetBuffSize(), 0xFF);
            const uint64_t pattern = std::min<uint64_t>(spec.patternBytes, chip.GetBuffSize());
            std::vector<uint8_t> bytes;
            bytes.resize(size_t(pattern));
            for (uint64_t i = 0; i < pattern; ++i) bytes[size_t(i)] = DemoPattern(i, spec.patternBytes);
            if (pattern) buffer.Write(0, bytes.data(), pattern);
            uint64_t sum = 0;
            // Without its plug-in the project would carry no checksum at all.
            if ((rc = options.CalcChecksumWithDll(setting, chip, nullptr, &buffer, sum)) != 0) {
                error.Format("checksum plug-in %s of chip %s not usable (%d)",
                             CChipOption::GetChecksumPluginPath(pylonPath, chip.algoFile).GetString(),
                             spec.chipName.GetString(), rc);
                return rc;
            }
            options.m_checksum = sum;
        }
        s.Clear();
        options.Serial(s);
        if ((rc = write(PROJ_TAG_OPTION, Bytes(s))) != 0) return rc;

        std::vector<uint8_t> config = spec.config;
        if (config.empty()) {
            config.resize(1024);
            for (size_t i = 0; i < config.size(); ++i) config[i] = uint8_t(i ^ 0xC3);
        }
        if ((rc = write(PROJ_TAG_CONFIG, config)) != 0) return rc;

        s.Clear();
        s << CString("MultiPylon 0.1") << CString("2024-01-01 08:00:00") << CString("projmaker")
          << CString("Demo project of ") + spec.chipName << CString("build host");
        if ((rc = write(PROJ_TAG_PROJINFO, Bytes(s))) != 0) return rc;

        CSysCfg sys;
        sys.FirmwareMin = "1.0.0";
        sys.FirmwareMax = "9.9.9";
        sys.ProjectUid = 0x0123456789ABCDEFull;
        s.Clear();
        sys.Serial(s);
        if ((rc = write(PROJ_TAG_SYSTEM, Bytes(s))) != 0) return rc;

        // A stand-in driver file, so the load has a temporary file to write.
        const std::string driver = "demo driver of " + spec.chipName.str();
        if ((rc = write(PROJ_TAG_ALOGFILE, std::vector<uint8_t>(driver.begin(), driver.end()))) != 0) return rc;
        // Likewise the programmer's application image and the FPGA image
        // the chip names: a project carries every file a site is sent.
        const std::string app = "demo application image";
        if ((rc = write(PROJ_TAG_APPFILE, std::vector<uint8_t>(app.begin(), app.end()))) != 0) return rc;
        if (!chip.fpgaFile.IsEmpty()) {
            const std::string fpga = "demo FPGA image " + chip.fpgaFile.str();
            if ((rc = write(PROJ_TAG_FPGAFILE, std::vector<uint8_t>(fpga.begin(), fpga.end()))) != 0) return rc;
        }
        // The bottom board's FPGA image of an eight-socket programmer.
        if (!chip.fpgaFile2.IsEmpty()) {
            const std::string fpga = "demo FPGA image " + chip.fpgaFile2.str();
            if ((rc = write(PROJ_TAG_FPGAFILEG8, std::vector<uint8_t>(fpga.begin(), fpga.end()))) != 0) return rc;
        }

        if (spec.emmc && (rc = write(PROJ_TAG_EMMCOPTION, emmcOptions)) != 0) return rc;
        for (const ExtraTag& t : spec.extraTags) {
            if ((rc = file.WriteTag(t.tagId, t.payload.data(), uint32_t(t.payload.size()))) != 0) return rc;
        }
    } catch (const CQJException&) {
        error = "a payload could not be built";
        return -38;
    }

    if (!Skipped(spec, PROJ_TAG_BUFF)) {
        // The buffer image in compact form, region after region; here one
        // region of the chip's size.
        const uint64_t size = chip.GetBuffSize();
        if (size > 0xFFFFFFFFull) {
            error = "buffer too large for one tag";
            return -2;
        }
        if ((rc = file.AddBufferEntry(uint32_t(size))) != 0) return rc;
        std::vector<uint8_t> piece(65536);
        for (uint64_t at = 0; at < size; at += piece.size()) {
            const uint32_t n = uint32_t(std::min<uint64_t>(piece.size(), size - at));
            for (uint32_t i = 0; i < n; ++i) piece[i] = DemoPattern(at + i, spec.patternBytes);
            if ((rc = file.AppendBufferData(piece.data(), n)) != 0) return rc;
        }
    }
    std::vector<size_t> required;
    for (size_t i = 0; i < file.GetDirectory().size(); ++i)
        for (const ExtraTag& t : spec.extraTags)
            if (t.required && t.tagId == file.GetDirectory()[i].tagId) required.push_back(i);
    rc = file.WriteDirectory();
    if (rc != 0) {
        error = "cannot finish the project file";
        return rc;
    }
    // The writer has no required flag; it is set in the finished directory
    // (bit 0 of the entry's byte 27, outside the header checksum).
    if (!required.empty()) {
        std::FILE* fp = std::fopen(path, "r+b");
        if (!fp) return -1;
        for (size_t i : required) {
            const uint8_t flag = 1;
            std::fseek(fp, long(projfmt::kHeaderSize + projfmt::kEntrySize * i + 27), SEEK_SET);
            std::fwrite(&flag, 1, 1, fp);
        }
        std::fclose(fp);
    }
    return 0;
}

int MakeTemplate(const CString& path, const DemoTemplateSpec& spec, const CString& pylonPath, CString& error)
{
    DemoProjectSpec project = spec.project;
    project.skipTags.push_back(PROJ_TAG_BUFF);
    auto text = [](const std::string& t) {
        std::vector<uint8_t> v(t.begin(), t.end());
        v.push_back(0);
        return v;
    };
    if (!spec.patches.empty()) {
        CSerial s;
        s << uint32_t(spec.patches.size());
        for (const BufferPatch& p : spec.patches) {
            s << p.address << uint32_t(p.bytes.size());
            s.SerialInBuff(uint32_t(p.bytes.size()), p.bytes.data());
        }
        project.extraTags.push_back({PROJ_TAG_BUFFPATCH, Bytes(s), false});
    }
    if (!spec.checksumPlugin.empty()) project.extraTags.push_back({PROJ_TAG_CHKPLUGIN, spec.checksumPlugin, false});
    if (!spec.extData.empty())
        project.extraTags.push_back({PROJ_TAG_DRVEXTFILE, std::vector<uint8_t>(spec.extData.begin(), spec.extData.end()), false});
    if (!spec.remapXml.empty()) project.extraTags.push_back({PROJ_TAG_REMAPXML, text(spec.remapXml), false});
    if (spec.driverExtText) project.extraTags.push_back({PROJ_TAG_DRVEXTTEXT, text("{\n   \"UIDSupport\" : 0\n}\n"), false});
    int rc = MakeProject(path, project, pylonPath, error);
    if (rc != 0) return rc;
    // The template magic, with the header checksum made again.
    std::FILE* fp = std::fopen(path, "r+b");
    if (!fp) {
        error = "cannot reopen the template";
        return -1;
    }
    uint8_t raw[projfmt::kHeaderSize];
    bool ok = std::fread(raw, 1, sizeof raw, fp) == sizeof raw;
    if (ok) {
        ProjFileHeader header = ProjFileHeader::Decode(raw);
        std::memcpy(header.magic, projfmt::kMagicTemplate, 4);
        header.UpdateChecksum();
        header.Encode(raw);
        ok = std::fseek(fp, 0, SEEK_SET) == 0 && std::fwrite(raw, 1, sizeof raw, fp) == sizeof raw;
    }
    ok = std::fclose(fp) == 0 && ok;
    if (!ok) error = "cannot write the template header";
    return ok ? 0 : -1;
}
