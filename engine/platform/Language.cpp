/*
 * Translates between language codes, English language names and the device's preferred locale. The
 * table in NamesByCode is the one source for all of it: the name list, the spelling lookup and the
 * warning are derived from it, so a new language needs only a new entry. DeviceLanguage feeds the
 * platform's code through LanguageNameForCode and recognises a miss by the literal "Unknown".
 */
#include "engine/platform/Language.h"

#include <SDL.h>

#include <algorithm>
#include <map>

namespace engine {

namespace {

// Several codes may share a name, as "he" and "iw" do for Hebrew. Keys must be lower case, since
// lookups lower the code first.
const std::map<std::string, std::string>& NamesByCode() {
    static const std::map<std::string, std::string> names = {
        {"af", "Afrikaans"},  {"ar", "Arabic"},     {"eu", "Basque"},    {"be", "Belarusian"},     {"bg", "Bulgarian"},
        {"ca", "Catalan"},    {"zh", "Chinese"},    {"cs", "Czech"},     {"da", "Danish"},         {"nl", "Dutch"},
        {"en", "English"},    {"et", "Estonian"},   {"fo", "Faroese"},   {"fi", "Finnish"},        {"fr", "French"},
        {"de", "German"},     {"el", "Greek"},      {"he", "Hebrew"},    {"iw", "Hebrew"},         {"hu", "Hungarian"},
        {"is", "Icelandic"},  {"id", "Indonesian"}, {"it", "Italian"},   {"ja", "Japanese"},       {"ko", "Korean"},
        {"lv", "Latvian"},    {"lt", "Lithuanian"}, {"no", "Norwegian"}, {"nb", "Norwegian"},      {"pl", "Polish"},
        {"pt", "Portuguese"}, {"ro", "Romanian"},   {"ru", "Russian"},   {"sr", "Serbo-Croatian"}, {"sk", "Slovak"},
        {"sl", "Slovenian"},  {"es", "Spanish"},    {"sv", "Swedish"},   {"th", "Thai"},           {"tr", "Turkish"},
        {"uk", "Ukrainian"},  {"vi", "Vietnamese"}, {"hi", "Hindi"},     {"fa", "Persian"},        {"ur", "Urdu"},
    };
    return names;
}

// The parameter is unsigned char because tolower is undefined for negative values, which a plain
// char can hold for non-ASCII bytes.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

}  // namespace

std::vector<std::string> KnownLanguageNames() {
    std::vector<std::string> out;
    for (const auto& [code, name] : NamesByCode()) out.push_back(name);
    std::sort(out.begin(), out.end());
    // unique drops only neighbouring duplicates, so it relies on the sort above.
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::string KnownLanguageName(const std::string& name) {
    for (const std::string& known : KnownLanguageNames())
        if (Lower(known) == Lower(name)) return known;
    return {};
}

std::string UnknownLanguageWarning(const std::string& name) {
    if (name.empty() || !KnownLanguageName(name).empty()) return {};
    std::string names;
    for (const std::string& known : KnownLanguageNames()) names += (names.empty() ? "" : ", ") + known;
    return "Unknown language \"" + name + "\"; the known ones are " + names;
}

std::string LanguageNameForCode(const std::string& code) {
    const auto& names = NamesByCode();
    // Region and script parts are cut off: "pt_BR" becomes "pt" and "zh-Hans" becomes "zh".
    // Without a separator the whole code is kept.
    std::string lower = code.substr(0, code.find_first_of("_-."));
    lower = Lower(lower);
    auto it = names.find(lower);
    return it == names.end() ? "Unknown" : it->second;
}

// The override is returned as given, without a check against the table.
std::string DeviceLanguage(const std::string& override) {
    if (!override.empty()) return override;
    std::string name = "English";
    // Only the first, most preferred locale is looked at; if the table lacks it, the answer stays
    // English even when a later one is known. The name is copied into a string before the list is
    // freed.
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
