#include "engine/platform/Language.h"

#include <SDL.h>

#include <algorithm>
#include <map>

namespace engine {

std::string LanguageNameForCode(const std::string& code) {
    static const std::map<std::string, std::string> names = {
        {"af", "Afrikaans"}, {"ar", "Arabic"},     {"eu", "Basque"},    {"be", "Belarusian"}, {"bg", "Bulgarian"},
        {"ca", "Catalan"},   {"zh", "Chinese"},    {"cs", "Czech"},     {"da", "Danish"},     {"nl", "Dutch"},
        {"en", "English"},   {"et", "Estonian"},   {"fo", "Faroese"},   {"fi", "Finnish"},    {"fr", "French"},
        {"de", "German"},    {"el", "Greek"},      {"he", "Hebrew"},    {"iw", "Hebrew"},     {"hu", "Hungarian"},
        {"is", "Icelandic"}, {"id", "Indonesian"}, {"it", "Italian"},   {"ja", "Japanese"},   {"ko", "Korean"},
        {"lv", "Latvian"},   {"lt", "Lithuanian"}, {"no", "Norwegian"}, {"nb", "Norwegian"},  {"pl", "Polish"},
        {"pt", "Portuguese"}, {"ro", "Romanian"},  {"ru", "Russian"},   {"sr", "Serbo-Croatian"}, {"sk", "Slovak"},
        {"sl", "Slovenian"}, {"es", "Spanish"},    {"sv", "Swedish"},   {"th", "Thai"},       {"tr", "Turkish"},
        {"uk", "Ukrainian"}, {"vi", "Vietnamese"}, {"hi", "Hindi"},     {"fa", "Persian"},    {"ur", "Urdu"},
    };
    std::string lower = code.substr(0, code.find_first_of("_-."));
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    auto it = names.find(lower);
    return it == names.end() ? "Unknown" : it->second;
}

std::string DeviceLanguage(const std::string& override) {
    if (!override.empty()) return override;
    std::string name = "English";
    if (SDL_Locale* locales = SDL_GetPreferredLocales()) {
        if (locales[0].language) {
            std::string found = LanguageNameForCode(locales[0].language);
            if (found != "Unknown") name = found;
        }
        SDL_free(locales);
    }
    return name;
}

}  // namespace engine
