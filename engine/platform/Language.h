#pragma once

#include <string>
#include <vector>

namespace engine {

// The English names LanguageNameForCode knows, sorted, each once.
std::vector<std::string> KnownLanguageNames();
// `name` spelt as a known language ("arabic" -> "Arabic"), or empty when it is none.
std::string KnownLanguageName(const std::string& name);
// The device language by its English name ("English", "Arabic", "Hebrew", ...): the override
// when one is given, else the platform's preferred locale; "English" when the platform names
// none (as for the C locale).
// The warning for a --language that is no known name, listing the known ones; empty for a
// known name or none.
std::string UnknownLanguageWarning(const std::string& name);
std::string DeviceLanguage(const std::string& override = {});
// The English name of an ISO 639-1 code ("ar" -> "Arabic"); "Unknown" for codes not known.
std::string LanguageNameForCode(const std::string& code);

}  // namespace engine
