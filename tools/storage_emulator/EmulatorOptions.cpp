/*
 * Turns the command line of the emulator into an options value and holds its help text. Arguments
 * are read from left to right, each option taking its value from the same argument or the next
 * one, and the required ones are checked once all are read. Every error is thrown as
 * std::invalid_argument. Fault rules are only collected here as text, in the order given.
 */
#include "tools/storage_emulator/EmulatorOptions.h"

#include <charconv>
#include <stdexcept>

namespace tools::storage_emulator {

namespace {

// Accepts a whole decimal number within low and high, both included. The option name is used only
// for the error message.
int ParseNumber(const std::string& option, const std::string& text, int low, int high) {
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars skips no blanks and takes no plus sign, so " 80" and "+80" fail. "80x" parses as
    // 80 but stops before the end of the text, so it fails too. Empty text and numbers too large
    // for an int come back as an error code.
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high)
        throw std::invalid_argument(option + " needs a number from " + std::to_string(low) + " to " +
                                    std::to_string(high) + ", got '" + text + "'");
    return value;
}

}  // namespace

EmulatorOptions EmulatorOptions::Parse(int argc, const char* const* argv) {
    EmulatorOptions options;
    // Starts at 1 because argv[0] is the program name.
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        std::optional<std::string> inlineValue;
        // Splits at the first equals sign only, since values may hold more of them:
        // "--fault=match=/a,status=503" gives the option "--fault" and the value
        // "match=/a,status=503". Arguments without the leading "--" are left whole.
        if (auto equals = option.find('='); option.rfind("--", 0) == 0 && equals != std::string::npos) {
            inlineValue = option.substr(equals + 1);
            // From here on the option is the bare name, which the comparisons below need. It also
            // keeps an inline value out of the unknown option message.
            option.resize(equals);
        }
        // Call this at most once per option, and only for options that take a value: without an
        // inline value it moves i forward, so a second call would swallow the next argument. The
        // next argument is taken as it stands, even when it begins with a dash.
        auto value = [&]() -> std::string {
            if (inlineValue) return *inlineValue;
            if (i + 1 >= argc) throw std::invalid_argument(option + " needs a value");
            return argv[++i];
        };

        // A repeated option overwrites its earlier value, except --fault, which adds to the list.
        // The test for a leading dash must stay after the known names, or it would catch them all.
        if (option == "--help" || option == "-h")
            options.help = true;
        else if (option == "--root")
            options.root = value();
        else if (option == "--port")
            options.port = ParseNumber(option, value(), 0, 65535);
        else if (option == "--app-key")
            options.appKey = value();
        else if (option == "--app-secret")
            options.appSecret = value();
        else if (option == "--refresh-token")
            options.refreshToken = value();
        else if (option == "--token-ttl")
            options.tokenTtlSeconds = ParseNumber(option, value(), 1, 100'000'000);
        else if (option == "--fault")
            options.faults.push_back(value());
        else if (option == "--collector-log")
            options.collectorLog = value();
        else if (option.rfind("-", 0) == 0)
            throw std::invalid_argument("unknown option '" + option + "' (see --help)");
        else
            // Not echoed: a misplaced argument may well be one of the secrets.
            throw std::invalid_argument("unexpected argument " + std::to_string(i) + " (see --help)");
    }
    // Help is returned before the required options are checked, so "--help" alone works. Errors
    // thrown in the loop above still come first.
    if (options.help) return options;
    if (options.root.empty()) throw std::invalid_argument("--root is required");
    // An option given with an empty value counts as missing.
    if (options.appKey.empty() || options.appSecret.empty() || options.refreshToken.empty())
        throw std::invalid_argument("--app-key, --app-secret and --refresh-token are required");
    return options;
}

// The text repeats facts kept elsewhere: the defaults for port and token lifetime are those of the
// struct's fields, and the option names are those compared in Parse. Change them together. The raw
// string ends at the first closing parenthesis directly followed by a double quote, so the text
// must not contain that pair.
std::string EmulatorOptions::HelpText() {
    return R"(usage: modshelf-storage --root DIR --app-key K --app-secret S --refresh-token T [options]

Serves the storage service's token and download endpoints from a folder, on 127.0.0.1 only,
for development and tests. Storage path "/a/b" is the file DIR/a/b. The first line written to
stdout is "listening on http://127.0.0.1:PORT".

  --root DIR             folder to serve
  --port N               port to listen on; 0 (the default) picks a free one
  --app-key K            client id the token endpoint accepts
  --app-secret S         client secret the token endpoint accepts
  --refresh-token T      refresh token the token endpoint accepts
  --token-ttl SECONDS    lifetime of access tokens (default 14400)
  --collector-log FILE   append each accepted record of POST /collector/events to FILE
                         as one JSON line (ids already in FILE count as seen)
  --fault RULE           inject a fault (repeatable; see below)
  --help                 show this text

Endpoints:
  POST /oauth2/token                 refresh-token grant; credentials as HTTP Basic, as
                                     client_id/client_secret in the form body, or all
                                     parameters in the query string
  POST|GET /2/files/download         "Authorization: Bearer TOKEN", "Dropbox-API-Arg: {"path": "/..."}"
  POST /collector/events             one ad-revenue record: {"id", "source", "revenue", "currency", ...}

Fault RULE: comma-separated key=value pairs; the same keys are the members of the JSON form.
  match=GLOB        required; fnmatch glob ("*" also crosses "/") on the storage path of a
                    download, or on the endpoint path ("/oauth2/token", "/collector/events")
  status=CODE       answer CODE instead, with the service's body for it where it has one
  retry_after=N     answer 429 with "Retry-After: N" and the too_many_requests body
  delay_ms=MS       wait MS milliseconds before answering
  cut_after=BYTES   close the connection after BYTES bytes of the body
  stall_ms=MS       after the headers (and cut_after bytes, if given) send nothing for MS
                    milliseconds, then close the connection
  short_by=BYTES    declare a Content-Length BYTES larger than the body, send the body, close
  count=K           apply to the next K matching requests only (default: every one)
  body=TEXT         body of the injected status instead of the service's
Rules are tried in the order given; the first that matches applies. Body faults apply to
whatever answer is sent: a collector record is taken before its acknowledgement is cut.
Example: --fault 'match=/mods/*,status=503,count=2' --fault 'match=/pictures/*,delay_ms=500'

Control API (loopback, never faulted or counted):
  POST   /_emulator/faults          add one rule (JSON object) or several (JSON array)
  GET    /_emulator/faults          the rules in force
  DELETE /_emulator/faults          drop every rule; requests waiting in a delay go on at
                                    once and stalled ones are closed
  POST   /_emulator/expire-tokens   every access token issued so far is expired now
  GET    /_emulator/stats           requests per path, current and maximum concurrent
                                    downloads, collector and token counts
  DELETE /_emulator/stats           start the counts again
)";
}

}  // namespace tools::storage_emulator
