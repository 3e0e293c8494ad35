/*
 * Turns a binary option record into a map from step id to list of steps, and answers lookups by
 * operation code from it. Take must succeed before Steps has anything to return, and each new Take
 * replaces the earlier lists. MainStep links the two numberings: Steps translates an operation
 * code through it and uses the result as the map key.
 */
#include "SimSequence.h"

#include "common/CQJException.h"
#include "common/CSerial.h"

#include <cstdio>

namespace progsim {

bool SimSequence::Take(const std::vector<uint8_t>& record, std::string* why)
{
    // Cleared up front and filled only after the whole record has parsed, so a failed Take leaves
    // no steps behind, old or partial.
    m_steps.clear();
    std::map<uint32_t, std::vector<uint32_t>> steps;
    try {
        CSerial in;
        if (!record.empty()) in.SerialInBuff(uint32_t(record.size()), record.data());
        uint32_t word = 0, count = 0;
        uint64_t wide = 0;
        in >> word >> word >> wide >> wide >> word >> wide >> word >> wide >> word >> count;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t id = 0, stepCount = 0;
            CString name;
            in >> id >> word >> word;
            in.ReadTextField(name);
            in >> stepCount;
            // Step by step: a forged count runs into the end of the record.
            std::vector<uint32_t> list;
            for (uint32_t k = 0; k < stepCount; ++k) {
                in >> word;
                list.push_back(word);
            }
            steps.emplace(id, std::move(list));   // the first entry of an id counts
        }
        // Whatever is still unread here means the entries and their count do not match the
        // record's length.
        if (in.GetLength() != 0) {
            if (why) *why = std::to_string(in.GetLength()) + " bytes after the last operation entry";
            return false;
        }
    } catch (const CQJException&) {
        if (why) *why = "the record of " + std::to_string(record.size()) + " bytes ends inside a field";
        return false;
    }
    m_steps = std::move(steps);
    return true;
}

// For operation 66 this looks up 0x8004; a missing entry gives an empty list.
std::vector<uint32_t> SimSequence::Steps(uint32_t op) const
{
    const auto it = m_steps.find(MainStep(op));
    return it == m_steps.end() ? std::vector<uint32_t>{} : it->second;
}

uint32_t SimSequence::MainStep(uint32_t op)
{
    switch (op) {
    case 53: return kBlank;
    case 61: return kRead;
    case 63: return kSecure;
    case 65: return kErase;
    case 66: return kProgram;
    case 67: return kVerify;
    case 68: return kIllegal;
    default: return 0;
    }
}

std::string SimSequence::StepName(uint32_t step)
{
    switch (step) {
    case kErase: return "Erase";
    case kProgram: return "Program";
    case kRead: return "Read";
    case kVerify: return "Verify";
    case kBlank: return "Blank Check";
    case kSecure: return "Secure";
    case kChecksum: return "Checksum Compare";
    case kHighVerify: return "High Verify";
    case kLowVerify: return "Low Verify";
    case kProtect: return "Protect";
    case kUnprotect: return "Unprotect";
    case kIllegal: return "Illegal";
    case kEraseIfBlankFails: return "Erase if blank check failed";
    default: {
        // Room enough for the longest case, "Step 0xFFFFFFFF", which takes 16 bytes with its
        // closing zero.
        char text[24];
        std::snprintf(text, sizeof text, "Step 0x%X", step);
        return text;
    }
    }
}

} // namespace progsim
