#include "tools/storage_emulator/HeaderSafeJson.h"

#include <nlohmann/json.hpp>

namespace tools::storage_emulator {

std::string HeaderSafeJson(const nlohmann::json& value) {
    // ensure_ascii escapes everything above 0x7F (with surrogate pairs) but leaves DEL,
    // which can only occur inside strings, so it is safe to escape afterwards.
    std::string text = value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    std::string safe;
    safe.reserve(text.size());
    for (char c : text) {
        if (c == '\x7f')
            safe += "\\u007f";
        else
            safe += c;
    }
    return safe;
}

}  // namespace tools::storage_emulator
