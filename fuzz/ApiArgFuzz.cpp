// The "Dropbox-API-Arg" writer: for any storage path that is valid UTF-8 the header value is
// printable ASCII and reads back as {"path": "/" + path}; any other path gives std::invalid_argument.

#include "app/catalogue/DropboxHelper.h"
#include "fuzz/Finding.h"

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view path(reinterpret_cast<const char*>(data), size);
    const bool validUtf8 = simdjson::validate_utf8(path);
    std::string arg;
    try {
        arg = DropboxHelper::ApiArgForPath(path);
    } catch (const std::invalid_argument&) {
        fuzz::Require(!validUtf8, "a valid UTF-8 path was refused");
        return 0;
    }
    fuzz::Require(validUtf8, "a path that is not valid UTF-8 was accepted");
    fuzz::Require(fuzz::IsPrintableAscii(arg), "the header value is not printable ASCII");

    const nlohmann::json parsed = nlohmann::json::parse(arg, nullptr, false);
    fuzz::Require(!parsed.is_discarded(), "the header value is not JSON");
    fuzz::Require(parsed.is_object() && parsed.size() == 1 && parsed.contains("path") && parsed["path"].is_string(),
                  "the header value is not an object with one string member \"path\"");
    fuzz::Require(parsed["path"].get<std::string>() == "/" + std::string(path), "the header names another path");
    return 0;
}
