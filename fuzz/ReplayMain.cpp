// The driver that stands in for libFuzzer in the ordinary build: replays the seed files and then
// a fixed number of deterministic mutations of them through the target. A sanitizer report, an
// abort or an escaping exception writes the input to crash-<target>-<hash> before the process dies.

#include "fuzz/Mutator.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <typeinfo>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// Weak, so the program links without a sanitizer runtime; the address is then null and main must
// test it before calling.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

// UBSan ends the process without the death callback; made to abort, it reaches OnAbort.
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1:abort_on_error=1"; }

namespace fs = std::filesystem;
using fuzz::Mutator;

namespace {

// With the default of zero mutations only the given files are replayed.
struct Options {
    std::uint64_t mutations = 0;
    std::uint64_t seed = 1;
    std::size_t maxLength = 4096;
    std::vector<fs::path> dictionaries;
    fs::path crashDir = ".";
    std::vector<fs::path> inputs;
};

// Read by the crash handlers, which may only use what is already in memory.
const std::string* currentInput = nullptr;
const char* currentLabel = "";
// Filled in by main before the handlers are installed, so that no path has to be formatted while
// the process is dying.
char crashPrefix[4096];

// Reached from the sanitizer's death callback and from OnAbort, possibly both for one failure;
// clearing currentInput at the end makes the second call do nothing. It keeps to plain system
// calls and stack buffers, because the heap or stdio may be broken or locked at that point.
void WriteCrashFile() {
    const std::string* input = currentInput;
    if (input == nullptr) return;
    // 64-bit FNV-1a over the input. The same bytes give the same file name, so a repeated failure
    // overwrites its file instead of adding another.
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : *input) hash = (hash ^ c) * 1099511628211ull;
    // Room for the 16 hash digits and the closing NUL after the longest possible prefix.
    char path[sizeof crashPrefix + 17];
    std::size_t length = std::strlen(crashPrefix);
    std::memcpy(path, crashPrefix, length);
    for (int i = 15; i >= 0; --i) path[length++] = "0123456789abcdef"[(hash >> (4 * i)) & 15];
    path[length] = '\0';
    int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    const char* data = input->data();
    std::size_t left = input->size();
    while (left > 0) {
        // A write may take fewer bytes than asked, so the loop goes on from where it stopped; zero
        // or an error ends it.
        ssize_t written = ::write(fd, data, left);
        if (written <= 0) break;
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    ::close(fd);
    static const char Note[] = " failed; the input was written to ";
    [[maybe_unused]] auto label = ::write(2, currentLabel, std::strlen(currentLabel));
    [[maybe_unused]] auto a = ::write(2, Note, sizeof Note - 1);
    [[maybe_unused]] auto b = ::write(2, path, length);
    [[maybe_unused]] auto c = ::write(2, "\n", 1);
    currentInput = nullptr;
}

void OnAbort(int signal) {
    WriteCrashFile();
    // With the default action restored, the second raise kills the process with the same signal,
    // so the caller still sees an abort. Otherwise it would enter this handler again.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void RunOne(const std::string& input, const std::string& label) {
    // The handlers get bare pointers, so the input and label must outlive the call to the target.
    currentInput = &input;
    currentLabel = label.c_str();
    try {
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "FINDING: %s escaped the target on %s: %s\n", typeid(error).name(), label.c_str(),
                     error.what());
        std::abort();
    } catch (...) {
        std::fprintf(stderr, "FINDING: a non-standard exception escaped the target on %s\n", label.c_str());
        std::abort();
    }
    // A death after this point, such as a leak report at exit, is not blamed on this input.
    // currentLabel may now point to a destroyed string, but WriteCrashFile returns on the null
    // input before reading it.
    currentInput = nullptr;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

[[noreturn]] void Usage(const char* program, int status) {
    std::fprintf(status == 0 ? stdout : stderr,
                 "usage: %s [--mutations N] [--seed N] [--max-len N] [--dict FILE]... [--crash-dir DIR] PATH...\n"
                 "Runs every file given, and every file in every folder given, through the target, then N\n"
                 "mutations of them drawn from a generator seeded with --seed (default 1), each at most\n"
                 "--max-len bytes (default 4096) unless its seed is longer.\n",
                 program);
    std::exit(status);
}

Options ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        // Takes the next argument and moves i past it, so the loop does not read it as an option
        // or a path. A missing value ends the program with the usage text.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) Usage(argv[0], 2);
            return argv[++i];
        };
        try {
            if (argument == "--mutations")
                options.mutations = std::stoull(value());
            else if (argument == "--seed")
                options.seed = std::stoull(value());
            else if (argument == "--max-len")
                options.maxLength = std::stoull(value());
            else if (argument == "--dict")
                options.dictionaries.push_back(value());
            else if (argument == "--crash-dir")
                options.crashDir = value();
            else if (argument == "--help")
                Usage(argv[0], 0);
            else if (argument.starts_with("--"))
                Usage(argv[0], 2);
            else
                options.inputs.push_back(argument);
        } catch (const std::logic_error&) {
            // std::stoull throws std::invalid_argument for text without a number and
            // std::out_of_range for one too large; both are std::logic_error.
            std::fprintf(stderr, "%s: %s needs a number\n", argv[0], argument.c_str());
            std::exit(2);
        }
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    Options options = ParseOptions(argc, argv);
    const std::string name = fs::path(argv[0]).filename().string();
    std::snprintf(crashPrefix, sizeof crashPrefix, "%s/crash-%s-", options.crashDir.c_str(), name.c_str());
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(WriteCrashFile);
    std::signal(SIGABRT, OnAbort);

    std::vector<std::pair<std::string, std::string>> seeds;  // label, bytes
    Mutator mutator(options.seed);
    try {
        for (const auto& input : options.inputs) {
            std::vector<fs::path> files;
            if (fs::is_directory(input)) {
                for (const auto& entry : fs::directory_iterator(input)) {
                    if (entry.is_regular_file()) files.push_back(entry.path());
                }
                // Directory order is unspecified and Mutator picks seeds by index, so unsorted
                // files would make the same --seed give different inputs on another machine.
                // Subfolders are not entered.
                std::sort(files.begin(), files.end());
            } else {
                files.push_back(input);
            }
            for (const auto& file : files) seeds.emplace_back(file.string(), ReadFile(file));
        }
        for (const auto& dictionary : options.dictionaries) mutator.AddDictionary(Mutator::ReadDictionary(dictionary));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), error.what());
        return 2;
    }

    const auto start = std::chrono::steady_clock::now();
    // Unchanged seeds go first, so a failing seed is reported under its own file name.
    for (const auto& [label, bytes] : seeds) RunOne(bytes, label);

    std::vector<std::string> pool;
    for (const auto& seed : seeds) pool.push_back(seed.second);
    // The generator's state runs through the whole loop. Producing mutation i again takes the same
    // seed files, dictionaries, --seed and --max-len, and a --mutations value above i.
    for (std::uint64_t i = 0; i < options.mutations; ++i) {
        std::string input = mutator.Mutate(pool, options.maxLength);
        RunOne(input, "mutation " + std::to_string(i) + " of --seed " + std::to_string(options.seed));
    }

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A failing input ends the process inside RunOne, so this line is printed only when the runs
    // all came back.
    std::printf("%s: %zu seed inputs and %llu mutations in %.2f s, no findings\n", name.c_str(), seeds.size(),
                static_cast<unsigned long long>(options.mutations), seconds);
    return 0;
}
