// The guides reader: any bytes either give a guides model or a one-line std::runtime_error.

#include "app/catalogue/GuidesModel.h"
#include "fuzz/Finding.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string json(reinterpret_cast<const char*>(data), size);
    try {
        GuidesModel::DeserializeObject(json);
    } catch (const std::runtime_error& error) {
        const std::string_view message = error.what();
        fuzz::Require(message.starts_with("guides document: "), "the message does not say it is about the guides");
        fuzz::Require(fuzz::IsOneLine(message), "the message is not one line");
    }
    return 0;
}
