// Automatic eMMC master-card making: a remote client asks for a project of
// an eMMC chip; the program makes a master card on a connected programmer
// with the MmcBuilder plug-in, writes the card's eMMC image and builds the
// project from that image. CMCardMaker is the working object of one run.
#pragma once

#include "IMCardSites.h"
#include "eMMCImageTypes.h"
#include "ChipRecord.h"
#include "common/abi/MmcBuilderApi.h"
#include "common/platform/CString.h"
#include "common/platform/DynLib.h"

#include <cstdint>
#include <vector>

class CLogMsg;
class CProjInfo;
class CSerial;
class CreateProjParam;
class TiXmlElement;

class CMCardMaker {
public:
    static constexpr uint32_t kVerifyBytes = 56;

    explicit CMCardMaker(IMCardSites& sites);
    ~CMCardMaker();
    CMCardMaker(const CMCardMaker&) = delete;
    CMCardMaker& operator=(const CMCardMaker&) = delete;

    int PrepareMmcBuilder(void* link, CProjInfo& project, const CreateProjParam& request);
    int LoadMmcBuilder(const CString& path);
    // 1 read, 0 failed.
    int ReadCardExtCSD(void* link);
    int ConfigExtCSDFromDatabase(const CString& folder);
    // 0 done or nothing to do; -1 with the error text.
    int ConfigExtCSDFromQJXML(const CString& path, CString& error);
    int ParseQJXML(const CString& path, CString& error);
    int ParseQJXMLText(const char* text, CString& error);
    int ApplyQJXMLExtCSD();
    int LoadConfigToProgrammer(void* link);
    int MakeMasterCard(const CString& jobJson, const CString& imagePath);
    int CreateProjectFromImage(CProjInfo& project, const CString& imagePath, const CString& projectPath,
                               const CreateProjParam& request);
    int BuildEMMCOptionTag(CSerial& out, const CString& imagePath);
    static uint32_t SumVerifyChecksums(const uint8_t verify[kVerifyBytes]);
    // The chip-information text for the builder.
    CString ChipInfoJson() const;

    void SetLog(CLogMsg* log) { m_log = log; }

    uint32_t MakePos = 1;
    int ExtCSDRead = 0;
    int Ready = 0;
    ChipRecord Chip;
    eMMCBaseConfig BaseConfig;
    eMMCMakeConfig MakeConfig;
    eMMCDriverParam DriverParam;
    uint8_t RpmbKey[32] = {};
    uint8_t Verify[kVerifyBytes] = {};
    uint32_t VerifySum = 0;
    struct PartitionSize {
        CString name;
        uint32_t sizeKB = 0;
    };
    struct Reg {
        CString addr, value, name;
    };
    std::vector<PartitionSize> PartitionSizes;
    std::vector<Reg> Registers;

private:
    static void OnLog(void* param, const char* text);
    static void OnProgress(void* param, uint32_t current, uint32_t total);
    static int OnCustomDoCmd(MmcIProg* record, uint32_t tag, uint32_t length, const uint8_t* data);
    static int OnRegisterTagHandler(MmcIProg* record, uint32_t tag, void* context, MmcTagHandler handler);
    static int OnCardExtCSD(void* link, void* context, uint32_t tag, uint32_t length, const uint8_t* data);
    int ParseQJXMLExtCSD(TiXmlElement* element, CString& error);
    void Line(int level, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

    IMCardSites& m_sites;
    CLogMsg* m_log = nullptr;
    // The third word of the builder's programmer record: the port and the link.
    struct LinkContext {
        IMCardSites* sites = nullptr;
        void* link = nullptr;
    } m_linkContext;
    MmcIProg m_prog{};
    HMODULE m_module = nullptr;
    QJ_SeteMMCLog_t m_setLog = nullptr;
    QJ_SetChipInfo_t m_setChipInfo = nullptr;
    QJ_SeteMMCProgress_t m_setProgress = nullptr;
    QJ_SetIProg_t m_setIProg = nullptr;
    QJ_MMake_t m_make = nullptr;
};

// The alias of the site that makes the card ([Config] SiteToMakeMCard of
// data/eMMCCfg.ini under the folder, "Site01" by default).
CString GetSiteToMakeMCard(const CString& programFolder);
// The whole run for an eMMC chip: 0; -301 settings or parameters missing;
// -1 no site, no card or no builder; else the failing step's code. The
// image goes to "MCardAuto.emimg" in the project object's own folder under
// the program folder's tmp (CChipCfgFiles::OwnFolder); an old one is
// removed first, so that a project is never built from a stale image.
int AutoCreateeMMCProject(CProjInfo& project, IMCardSites& sites, const CString& projectPath,
                          const CreateProjParam& request);
