// The road of one operator load, as plain steps: what the Project button
// does by the MES settings, and the load the project bar's worker runs
// (countdown question, the load with the password inputer, the sites'
// project marks, the bar's refresh, the MES first-boot operation). The bar
// supplies the steps that touch windows; the order lives here.
#pragma once

#include "common/platform/CString.h"

#include <cstdint>
#include <functional>

class CMESBase;
class CMultiCfg;

class CProjLoadFlow {
public:
    enum class ButtonAction {
        FileDialog,         // MES off, or "Standard MES"
        DravoLoader,
        ExcelLoader,
        PelkorScan,         // message 0x51F to the main window
        Unsupported,        // "Sorry, MES is enable, but the Manufacturer is not support"
    };
    static constexpr const char* kUnsupportedMES = "Sorry, MES is enable, but the Manufacturer is not support";
    static constexpr const char* kLoading = "Project is loading, Please try again later";

    // What the Project button does by [MES] MESEn and the manufacturer.
    static ButtonAction ProjectButtonAction(const CMultiCfg& cfg);
    // The manufacturer while MESEn is 1, else empty.
    static CString MESManufacturer(const CMultiCfg& cfg);

    // The Project button with MESEn 1: the work-order break point is resumed
    // (true) when MESBkEn is 1, it loads, names the current MES type, that
    // type is not "Standard MES" and its countdown is not finished; the bar
    // then loads record.GetShowText at once. Otherwise the record's type
    // becomes the current type and the type's selection runs. A break point
    // that loaded has replaced the record and MESFirstBoot either way.
    static bool ResumeBreakpoint(CMESBase& record, CMultiCfg& cfg);

    // The command of the MES first-boot operation: "Program" 32786,
    // "Verify" 32776, "Erase" 32780; 0 for any other text.
    static uint32_t FirstBootCommand(const CString& operation);
    // Manufacturers whose load is followed by the first-boot operation.
    static bool RunsFirstBoot(const CString& manufacturer);

    struct Steps {
        // 0 when a countdown is pending and the operator declines to go on.
        std::function<int()> confirmCountdown;
        // The load of the path, with the password inputer held by the project.
        std::function<int(const CString& path)> loadProject;
        std::function<void()> resetSitesProject;
        // The bar refreshes on the GUI thread; returns when it has.
        std::function<void()> loadDone;
        // The Pelkor product information after a load: 1 OK, 0 anything
        // else, -1 not shown (no site, no connector or not asked for).
        std::function<int()> pelkorProductInfo;
        // Runs a command of the main window; returns when it has ended.
        std::function<void(uint32_t command)> runCommand;
        // Lines through the device manager's logger, and its message box.
        std::function<void(int level, const CString& text)> log;
        std::function<void(const CString& text)> msgBox;
    };
    // The worker's load of the path; the load's result, or 1 when the
    // operator declined the countdown question and nothing was loaded.
    static int Run(const CString& path, const CString& manufacturer, const CString& firstBoot, Steps& steps);
};
