// The brand the program ships under. Everything that differs between the two
// brands (name, icon, version title, contact texts, tool-bar pictures) comes
// from one brand object, created at start-up from the configured brand name
// and kept for the whole run. Plain C++: pictures come back as pixel blocks
// that the window layer turns into its own images.
#pragma once

#include "common/platform/CString.h"
#include "ResPack.h"

#include <cstdint>
#include <vector>

struct AboutInfo {
    CString versionTitle;
    CString webSite;
    CString supportMail;
    CString address;
};

class COEMBase {
public:
    explicit COEMBase(const CString& brandName) : m_brandName(brandName) {}
    virtual ~COEMBase() = default;
    COEMBase(const COEMBase&) = delete;
    COEMBase& operator=(const COEMBase&) = delete;

    // The bytes of the brand's icon file; empty means the program's own icon.
    virtual std::vector<uint8_t> GetIcon() = 0;
    virtual CString GetBrandName() { return m_brandName; }
    virtual int GetAboutInfo(AboutInfo* info) = 0;
    virtual CString GetBuildVersion() { return m_buildVersion; }
    virtual CString GetVersionTitle() = 0;
    // A tool-bar picture scaled to width x height; null when the pack or the
    // entry cannot be read (the operator has been told).
    virtual PackBitmap LoadToolbarBitmap(uint32_t bitmapId, int width, int height) = 0;

    void SetBuildVersion(const CString& version) { m_buildVersion = version; }
    // Full path of the brand's resource pack.
    virtual CString GetPackPath() const = 0;

protected:
    CString m_brandName;
    CString m_buildVersion;
};

class COEMQj : public COEMBase {
public:
    COEMQj() : COEMBase("Belmoric") {}
    std::vector<uint8_t> GetIcon() override { return {}; }
    int GetAboutInfo(AboutInfo* info) override;
    CString GetVersionTitle() override;
    PackBitmap LoadToolbarBitmap(uint32_t bitmapId, int width, int height) override;
    CString GetPackPath() const override;
};

class COEMZV : public COEMBase {
public:
    COEMZV() : COEMBase("Tamsword") {}
    std::vector<uint8_t> GetIcon() override;
    int GetAboutInfo(AboutInfo* info) override;
    CString GetVersionTitle() override;
    PackBitmap LoadToolbarBitmap(uint32_t bitmapId, int width, int height) override;
    CString GetPackPath() const override;
};

// "Tamsword" (exactly) gives the second brand; every other name, an unknown
// one included, the first, so that a brand always exists. The caller owns it.
COEMBase* CreateOEMObject(const CString& brandName);

// The build number the first brand shows: [Version] BuildVer of
// Pylon/packetcfg.ini beside the program folder.
CString ReadPacketBuildVersion(const CString& appDir);
// The second brand's version text: "2." inserted at position 3 (at the end
// when the text is shorter).
CString MakeZvVersion(const CString& buildVersion);
