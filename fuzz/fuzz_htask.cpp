// Handler task files from any bytes: a file that parses loads into the
// record and gives a command text; nothing may throw or read outside the
// copy (it has no terminator after it).
#include "automation/HandlerTaskFile.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<char> text(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size);
    HandlerTaskFile task;
    if (task.Parse(text.data(), text.size()) == 0) {
        (void)task.GetTaskCommand();
        (void)task.FindUnsendableField();
        HandlerTaskFile again;
        const std::string json = task.ToJson();
        (void)again.Parse(json.data(), json.size());
    }
    return 0;
}
