// A builder wired to an in-process simulated card through the same
// programmer record the host hands to the plug-in.
#pragma once

#include "MmcBuilder/CMakeDetail.h"
#include "progsim/SimEmmcCard.h"
#include "support/TempDir.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

// The builder and the programmer record hold plain pointers to this object, so a rig must stay at
// the address where it was built. Separate rigs share nothing, which is why tests create a new one
// for each scenario.
struct MmcTestRig {
    support::TempDir dir{"mmc"};
    progsim::SimEmmcCard card;
    CMakeDetail detail;
    std::vector<std::string> lines;
    std::vector<std::pair<uint32_t, uint32_t>> progress;
    // Each value pairs the context pointer with the handler, in that order.
    std::map<uint32_t, std::pair<void*, MmcTagHandler>> handlers;
    MmcIProg prog{};

    // The record is filled in before SetIProg hands it over. The device pointer is how the static
    // functions find their rig again.
    MmcTestRig()
    {
        prog.customCommand = &Command;
        prog.registerTagHandler = &Register;
        prog.device = this;
        detail.SetIProg(&prog);
        detail.SetLog([](void* p, const char* t) { static_cast<MmcTestRig*>(p)->lines.emplace_back(t); }, this);
        detail.SetProgress([](void* p, uint32_t c, uint32_t t) { static_cast<MmcTestRig*>(p)->progress.emplace_back(c, t); },
                           this);
        detail.SetLibraryFolder(dir.str());
    }

    static int Command(MmcIProg* rec, uint32_t tag, uint32_t length, const uint8_t* data)
    {
        auto* self = static_cast<MmcTestRig*>(rec->device);
        return self->card.Command(tag, data, length, [&](uint32_t t, const std::vector<uint8_t>& d) {
            auto it = self->handlers.find(t);
            // A tag that nobody registered for is answered with 1.
            if (it == self->handlers.end()) return 1;
            return it->second.second(rec->device, it->second.first, t, uint32_t(d.size()), d.data());
        });
    }
    static int Register(MmcIProg* rec, uint32_t tag, void* ctx, MmcTagHandler handler)
    {
        // Registering a tag again replaces its earlier handler.
        static_cast<MmcTestRig*>(rec->device)->handlers[tag] = {ctx, handler};
        return 0;
    }

    // Has to run before the make, as it writes the settings under the same folder that was given
    // as the library folder.
    void Settings(int intelMake, int erase = 1, int makePos = 1)
    {
        dir.File("data/eMMCCfg.ini", "[Config]\nIntelMake=" + std::to_string(intelMake) +
                                         "\nEraseEnWhenIntelMakeDisable=" + std::to_string(erase) +
                                         "\nMakePos=" + std::to_string(makePos) + "\n");
    }
    std::string File(const std::string& name, const std::string& bytes) { return dir.File(name, bytes); }
    // Values are pasted in without escaping, so a quote or backslash in a path would break the
    // JSON. The extra text follows the closing bracket of the file list and must bring its own
    // leading comma.
    static std::string Job(const std::vector<std::tuple<std::string, std::string, std::string>>& files,
                           const std::string& extra = "")
    {
        std::string j = "{\"Platform\":\"SeperatedBin\",\"Files\":[";
        for (size_t i = 0; i < files.size(); ++i) {
            if (i) j += ",";
            j += "{\"FilePath\":\"" + std::get<0>(files[i]) + "\",\"LoadAddr\":\"" + std::get<1>(files[i]) +
                 "\",\"Partition\":\"" + std::get<2>(files[i]) + "\"}";
        }
        return j + "]" + extra + "}";
    }
    // Finds the text anywhere in any line so far, so it shows neither order nor number.
    bool Logged(const std::string& text) const
    {
        for (const auto& l : lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    // Lists commands in the order they reached the card, failed ones included.
    std::vector<uint32_t> Tags() const
    {
        std::vector<uint32_t> t;
        for (const auto& c : card.Record()) t.push_back(c.tag);
        return t;
    }
};
