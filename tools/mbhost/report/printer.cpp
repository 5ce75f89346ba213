#include "report/printer.h"

#include "report/output.h"

namespace mbhost {

void Printer::Put(std::string text)
{
    if (json_ && first_ && text.rfind("{\"type\":", 0) == 0) {
        // After the type: {"type":"read","schema":1,"time":...
        text.insert(text.find(',') + 1, "\"schema\":1,");
    }
    first_ = first_ && text.empty();
    std::fputs(text.c_str(), out_);
    std::fflush(out_);
}

int Printer::Error(const std::string& message, int exitCode)
{
    std::fprintf(err_, "mbhost: %s\n", message.c_str());
    if (json_) {
        Put(ErrorJson(message, exitCode));
    }
    errorTold_ = true;
    return exitCode;
}

} // namespace mbhost
