/*
 * Runs the publishing tool from the command line: the arguments are parsed into a verb, flags and
 * named values, and main hands them to the verb's function. Validating and publishing share the
 * same steps for choosing a source tree and checking its catalogue, and publishing goes on only if
 * that check finds no errors. Results go to standard output, problems and notes to standard error.
 * The exit status is 0 for success, 1 for problems found in a catalogue or tree, 2 for
 * std::invalid_argument and 3 for other exceptions.
 */
#include "app/catalogue_format/Minisign.h"
#include "tools/publish/Publisher.h"
#include "tools/publish/SourceCatalogue.h"
#include "tools/publish/StorageTree.h"
#include "tools/publish/Tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>

namespace cf = catalogue_format;
namespace fs = std::filesystem;
using namespace tools::publish;

namespace {

// The defaults quoted here are set separately in Validate, Source and PublishVerb, so a change
// there needs one here.
constexpr const char* Usage = R"(usage:
  modshelf-publish keygen --secret-key FILE --public-key FILE [--force]
  modshelf-publish validate (--source DIR | --storage) [--catalogue PATH]
  modshelf-publish publish (--source DIR | --storage) --out DIR --secret-key FILE [--catalogue PATH]
                           [--mirror URL]... [--valid-days N] [--deltas N] [--level N] [--now SECONDS]
  modshelf-publish verify --tree DIR --public-key FILE [--public-key FILE]

keygen    makes an Ed25519 key pair in minisign's file formats. The secret key is written
          unencrypted and readable by its owner only: keep it in the publish job's secret store.
validate  reads the catalogue (default catalogue/mods.json) and the pictures and mod files it
          names from DIR, a folder laid out like the storage account, or with --storage from
          the storage account itself, with the app's settings from the environment:
          MODSHELF_APP_KEY, MODSHELF_APP_SECRET, MODSHELF_REFRESH_TOKEN (a token that may only
          read), MODSHELF_API_BASE and MODSHELF_CONTENT_BASE (default: the service's hosts).
          Prints every problem with its category and entry. Exits 1 when there is an error;
          warnings do not.
publish   validates, then writes the static tree to DIR/out: objects/ (content-addressed,
          immutable) first, head.minisig (the only file that changes) last, then removes the
          objects neither the new head nor the previous one needs. The version grows by one
          from the tree's current head; the head expires --valid-days (default 14) from now.
          --deltas N (default 5) deltas per changed shard, from the latest versions' shards.
verify    checks a tree as the app does: signature, then every object's SHA-256 and size.
)";

// Values are kept under the option's name without its dashes, in the order given. Repeatable
// options read the whole list; the others go through One.
struct Arguments {
    std::string verb;
    std::map<std::string, std::vector<std::string>> values;
    bool force = false;
    bool storage = false;

    // The last occurrence wins: "--level 3 --level 9" gives "9". The pointer leads into `values`,
    // so it holds only while that list is unchanged.
    const std::string* One(const std::string& name) const {
        auto found = values.find(name);
        return found == values.end() ? nullptr : &found->second.back();
    }
    std::string Required(const std::string& name) const {
        if (const std::string* value = One(name)) return *value;
        throw std::invalid_argument("--" + name + " is required (see --help)");
    }
};

Arguments Parse(int argc, char** argv) {
    Arguments arguments;
    if (argc < 2) throw std::invalid_argument("a verb is required (see --help)");
    arguments.verb = argv[1];
    for (int i = 2; i < argc; ++i) {
        std::string name = argv[i];
        // The flags are matched before the general case, which would take the following argument
        // as their value.
        if (name == "--force" || name == "--storage") {
            (name == "--force" ? arguments.force : arguments.storage) = true;
            continue;
        }
        // An option in last place has no value and is refused here too. Otherwise the next
        // argument becomes the value as it stands, even if it begins with dashes.
        if (!name.starts_with("--") || i + 1 >= argc) throw std::invalid_argument("unexpected argument '" + name + "'");
        arguments.values[name.substr(2)].push_back(argv[++i]);
    }
    return arguments;
}

// The fallback is returned without a range check; only a value given by the user is held to 0 to
// `max`.
std::int64_t Number(const Arguments& arguments, const std::string& name, std::int64_t fallback, std::int64_t max) {
    const std::string* text = arguments.One(name);
    if (!text) return fallback;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    // from_chars stops at the first character that does not fit, so "14d" yields 14 without an
    // error; comparing `end` with the end of the text is what refuses it. Empty and overflowing
    // text set `error`.
    if (error != std::errc() || end != text->data() + text->size() || value < 0 || value > max)
        throw std::invalid_argument("--" + name + " wants a whole number from 0 to " + std::to_string(max));
    return value;
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::stringstream text;
    // An empty file makes this insertion set the stream's fail bit, but str() still returns an
    // empty string.
    text << in.rdbuf();
    return text.str();
}

void WriteNew(const fs::path& path, const std::string& text, mode_t mode, bool force) {
    // O_EXCL makes the test for an existing file and its creation one step. The mode passed to
    // open is cut by the umask and ignored for a file that exists, so fchmod sets it again, before
    // any key text is written.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (force ? O_TRUNC : O_EXCL);
    const int fd = ::open(path.c_str(), flags, mode);
    if (fd < 0)
        throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(errno) +
                                 (errno == EEXIST ? " (--force replaces it)" : ""));
    ::fchmod(fd, mode);
    // One write is expected to take the whole text; a short count is treated as a failure. The
    // file is closed before either failure is reported.
    const bool whole = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (::close(fd) != 0 || !whole) throw std::runtime_error("cannot write " + path.string());
}

int Keygen(const Arguments& arguments) {
    const cf::SecretKey secret = cf::SecretKey::Generate();
    // The secret key file is for its owner alone (0600), while the public one may be read by
    // everyone (0644).
    WriteNew(arguments.Required("secret-key"), secret.FileText(), 0600, arguments.force);
    WriteNew(arguments.Required("public-key"), secret.Public().FileText(), 0644, arguments.force);
    std::cout << "key " << cf::KeyIdText(secret.id) << "; the app's public key setting: " << secret.Public().Line()
              << "\n";
    return 0;
}

// Picks the tree to read from: a folder unless --storage is given, in which case --source must be
// absent.
std::unique_ptr<Tree> Source(const Arguments& arguments) {
    if (arguments.values.contains("storage")) throw std::invalid_argument("--storage takes no value");
    if (!arguments.storage) return std::make_unique<FolderTree>(arguments.Required("source"));
    if (arguments.One("source")) throw std::invalid_argument("--source and --storage are one or the other");
    // A variable that is set but empty counts as not set. A null fallback marks a required
    // variable, and the throw for it keeps the next line from building a string from null.
    auto environment = [](const char* name, const char* fallback) {
        const char* value = std::getenv(name);
        if ((!value || !*value) && !fallback) throw std::invalid_argument(std::string(name) + " is not set");
        return std::string(value && *value ? value : fallback);
    };
    // The values follow the order of the fields in Credentials. All are strings, so a swapped pair
    // would still compile.
    StorageTree::Credentials credentials{environment("MODSHELF_APP_KEY", nullptr),
                                         environment("MODSHELF_APP_SECRET", nullptr),
                                         environment("MODSHELF_REFRESH_TOKEN", nullptr),
                                         environment("MODSHELF_API_BASE", "https://api.dropboxapi.com"),
                                         environment("MODSHELF_CONTENT_BASE", "https://content.dropboxapi.com")};
    return std::make_unique<StorageTree>(std::move(credentials));
}

// Prints warnings as well as errors and leaves the decision to the caller, which asks HasErrors.
SourceCatalogue Validate(const Arguments& arguments, Tree& source) {
    const std::string* path = arguments.One("catalogue");
    SourceCatalogue catalogue = SourceCatalogue::Read(source, path ? *path : "catalogue/mods.json");
    for (const Problem& problem : catalogue.problems) std::cerr << problem.Line() << "\n";
    return catalogue;
}

int PublishVerb(const Arguments& arguments) {
    // The output path and the key are dealt with before the source, so a missing option or an
    // unreadable key file stops the run before the catalogue is read.
    const fs::path outPath = arguments.Required("out");
    const cf::SecretKey key = cf::SecretKey::Parse(ReadText(arguments.Required("secret-key")));
    std::unique_ptr<Tree> source = Source(arguments);
    const SourceCatalogue catalogue = Validate(arguments, *source);
    // Returning here, before the output folder is created, leaves an existing tree as it was.
    if (catalogue.HasErrors()) {
        std::cerr << "modshelf-publish: nothing published: the catalogue has errors\n";
        return 1;
    }
    PublishOptions options;
    // Takes the full list, since One would give just the last mirror.
    if (auto found = arguments.values.find("mirror"); found != arguments.values.end()) options.mirrors = found->second;
    for (const std::string& mirror : options.mirrors)
        if (!mirror.starts_with("https://") && !mirror.starts_with("http://"))
            throw std::invalid_argument("--mirror wants an http(s) address, not '" + mirror + "'");
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // --now replaces the system clock, in seconds since the epoch. The 4LL makes the limit a
    // 64-bit product, 8589934588, which would overflow an int.
    options.now = Number(arguments, "now", std::chrono::duration_cast<std::chrono::seconds>(now).count(), INT32_MAX * 4LL);
    // Days become seconds: the default 14 gives 1209600.
    options.validFor = Number(arguments, "valid-days", 14, 3650) * 24 * 3600;
    options.deltaBases = static_cast<std::size_t>(Number(arguments, "deltas", 5, 50));
    options.level = static_cast<int>(Number(arguments, "level", 19, 22));
    fs::create_directories(outPath);
    FolderTree out(outPath);
    const PublishReport report = Publish(catalogue, *source, out, key, options);
    for (const std::string& note : report.notes) std::cerr << "note: " << note << "\n";
    std::size_t entries = 0;
    // Each shard is one category, so the sum is the number of entries in the whole catalogue.
    for (const cf::ShardRef& shard : report.head.shards) entries += shard.entries;
    std::cout << "published version " << report.head.version << ": " << report.head.shards.size() << " categories, "
              << entries << " entries; " << report.written << " objects written, " << report.removed
              << " removed\n";
    return 0;
}

int Verify(Arguments& arguments) {
    std::vector<cf::PublicKey> keys;
    // The lookup adds an empty list when no key was given, which is why `arguments` is not const
    // here; the check below then reports the missing option.
    for (const std::string& path : arguments.values["public-key"]) keys.push_back(cf::PublicKey::Parse(ReadText(path)));
    if (keys.empty()) throw std::invalid_argument("--public-key is required (see --help)");
    FolderTree tree(arguments.Required("tree"));
    const std::vector<std::string> problems = VerifyTree(tree, keys);
    for (const std::string& problem : problems) std::cerr << "error: " << problem << "\n";
    if (problems.empty()) std::cout << "the tree is whole and signed\n";
    return problems.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Looked for in first place only and before Parse, which would take it for the verb.
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::cout << Usage;
        return 0;
    }
    try {
        Arguments arguments = Parse(argc, argv);
        if (arguments.verb == "keygen") return Keygen(arguments);
        // The temporary pointer returned by Source lives until the end of this whole expression,
        // so the tree exists for as long as Validate reads from it.
        if (arguments.verb == "validate") return Validate(arguments, *Source(arguments)).HasErrors() ? 1 : 0;
        if (arguments.verb == "publish") return PublishVerb(arguments);
        if (arguments.verb == "verify") return Verify(arguments);
        // Thrown inside the try block, so an unknown verb ends with status 2 like other wrong
        // arguments.
        throw std::invalid_argument("unknown verb '" + arguments.verb + "' (see --help)");
    } catch (const std::invalid_argument& error) {
        std::cerr << "modshelf-publish: " << error.what() << "\n";
        return 2;
    } catch (const std::exception& error) {
        std::cerr << "modshelf-publish: " << error.what() << "\n";
        return 3;
    }
}
