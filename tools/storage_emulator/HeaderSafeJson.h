#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace tools::storage_emulator {

// JSON text that can stand in an HTTP header: DEL and every non-ASCII character as \uXXXX,
// characters outside the Basic Multilingual Plane as surrogate pairs.
std::string HeaderSafeJson(const nlohmann::json& value);

}  // namespace tools::storage_emulator
