#pragma once

#include <string>

namespace engine {

// The device language by its English name ("English", "Arabic", "Hebrew", ...): the override
// when one is given, else the platform's preferred locale; "English" when the platform names
// none (as for the C locale).
std::string DeviceLanguage(const std::string& override = {});
// The English name of an ISO 639-1 code ("ar" -> "Arabic"); "Unknown" for codes not known.
std::string LanguageNameForCode(const std::string& code);

}  // namespace engine
