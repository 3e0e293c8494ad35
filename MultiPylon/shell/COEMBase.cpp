/*
 * Builds the version titles, contact texts, icon bytes and tool-bar pictures of the two brands.
 * Pictures, and the second brand's icon, come from a resource pack in the data folder under
 * AppDir(), looked up again at every call. The version titles have different sources: COEMQj reads
 * the ini file each time, while COEMZV formats m_buildVersion, so SetBuildVersion has to come
 * first there.
 */
#include "COEMBase.h"

#include "common/platform/AppDir.h"
#include "common/platform/IniFile.h"

namespace {
CString PackPathOf(const char* name)
{
    CString path;
    path.Format("%s/data/%s", AppDir().c_str(), name);
    return path;
}
} // namespace

CString ReadPacketBuildVersion(const CString& appDir)
{
    // Cuts at the last separator of either kind: "/opt/app/bin" becomes "/opt/app". A trailing
    // slash would itself be the cut and leave the folder unchanged.
    CString dir = appDir;
    int cut = dir.ReverseFind('/');
    int back = dir.ReverseFind('\\');
    if (back > cut) cut = back;
    if (cut >= 0) dir = dir.Left(cut);
    CString ini = dir + "/Pylon/packetcfg.ini";
    CString ver = IniGetString(ini, "Version", "BuildVer", "");
    if (ver.GetLength() > 260) ver = ver.Left(260);
    return ver;
}

CString MakeZvVersion(const CString& buildVersion)
{
    // "10.45" becomes "10.2.45"; "10" becomes "102." and an empty text "2.".
    CString v = buildVersion;
    if (v.GetLength() >= 3) v.Insert(3, "2.");
    else v += "2.";
    return v;
}

int COEMQj::GetAboutInfo(AboutInfo* info)
{
    if (!info) return 1;
    info->versionTitle = GetVersionTitle();
    info->webSite = "www.belmoric.example";
    info->supportMail = "support@belmoric.example";
    info->address = "Belmoric Programming Systems, Industrial Park 7";
    return 1;
}

CString COEMQj::GetVersionTitle()
{
    CString title;
    title.Format("MultiPylon-Belmoric Build Version %s", ReadPacketBuildVersion(AppDir().c_str()).GetString());
    return title;
}

PackBitmap COEMQj::LoadToolbarBitmap(uint32_t bitmapId, int width, int height)
{
    return LoadPackPicture(GetPackPath(), bitmapId, width, height);
}

CString COEMQj::GetPackPath() const { return PackPathOf("Belm.ares"); }

std::vector<uint8_t> COEMZV::GetIcon() { return LoadPackIcon(GetPackPath()); }

int COEMZV::GetAboutInfo(AboutInfo* info)
{
    // The result is 1 for a null info too, so it does not tell whether anything was filled.
    if (!info) return 1;
    info->versionTitle = GetVersionTitle();
    info->webSite = "www.tamsword.example";
    info->supportMail = "service@tamsword.example";
    info->address = "Tamsword Gang Programmers, Harbour Road 12";
    return 1;
}

CString COEMZV::GetVersionTitle()
{
    CString title;
    title.Format("PylonGang-Tamsword Build Version %s", MakeZvVersion(m_buildVersion).GetString());
    return title;
}

PackBitmap COEMZV::LoadToolbarBitmap(uint32_t bitmapId, int width, int height)
{
    return LoadPackPicture(GetPackPath(), bitmapId, width, height);
}

CString COEMZV::GetPackPath() const { return PackPathOf("Tams.ares"); }

COEMBase* CreateOEMObject(const CString& brandName)
{
    // With nothrow, exhausted memory gives null instead of an exception.
    if (brandName == "Tamsword") return new (std::nothrow) COEMZV();
    return new (std::nothrow) COEMQj();
}
