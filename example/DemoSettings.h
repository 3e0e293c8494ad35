// The demo's settings: DemoCfg.ini [Config] in the program folder, five
// texts read at start and written together whenever one of them changes.
#pragma once

#include <string>

class DemoSettings {
public:
    std::string serverPath;
    std::string svc1ProjPath;
    std::string svc1SitesToConnect;
    std::string svc2ProjPath;
    std::string svc2SitesToConnect;

    static std::string FilePath(const std::string& folder) { return folder + "/DemoCfg.ini"; }
    // Missing keys read as empty texts.
    void Load(const std::string& folder);
    // The five keys in their order; stops at the first that cannot be
    // written (false).
    bool Save(const std::string& folder) const;
};
