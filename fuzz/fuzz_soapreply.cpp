// Reply bodies of the MES web service through PelkorLink's SOAP reader: any
// body gives a result text or none, never a crash; a text found is made of
// the body's own characters (never longer than the body).
#include "PelkorLink/CSoapClient.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    const std::string body(reinterpret_cast<const char*>(data), size);
    std::string text;
    if (CSoapClient::ResultText(body, text) && text.size() > body.size()) std::abort();
    if (!CSoapClient::ResultText(body, text) && !text.empty()) std::abort();
    return 0;
}
