// The app on a phone's link from a static host: its cold first screen and its memory. The
// catalogue is the sample content's tabs with one generated tab of N entries beside the first
// (not the one the app opens), published by modshelf-publish and served by nginx; the start
// goes through the benchmark's own link (PhoneLink: by default a 60 ms round trip and
// 10 Mbit/s down). The app runs in a child process as the first-screen figures run it, from
// an empty data folder, with the static host's address and key and no storage credentials in
// its environment. The link itself is checked first: a request's cost and a megabyte's time.
#include "bench/AccessLog.h"
#include "bench/BenchChild.h"
#include "bench/BenchInputs.h"
#include "bench/BenchScale.h"
#include "bench/BenchWorkspace.h"
#include "bench/Benchmarks.h"
#include "bench/CatalogueGenerator.h"
#include "bench/FigureBook.h"
#include "bench/PhoneLink.h"

#include "app/catalogue/StaticHostDownload.h"
#include "app/catalogue_format/Shard.h"
#include "app/scenes/AppScenes.h"
#include "app/ui/SystemLanguage.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/runtime/Runtime.h"
#include "engine/runtime/RuntimeOptions.h"
#include "tests/tools/static_host/NginxProcess.h"
#include "tools/publish/Publisher.h"
#include "tools/sample_content/SampleContent.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <nlohmann/json.hpp>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <iostream>
#include <set>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;
namespace cf = catalogue_format;
namespace pub = tools::publish;

namespace {

const std::string ExtraTab = "All Mods";

// The storage service's settings and the static host's others, which a child would otherwise
// inherit from the benchmark's environment: the app is to have the one static host alone.
const char* const InheritedSettings[] = {
    "MODSHELF_APP_KEY",      "MODSHELF_APP_SECRET",          "MODSHELF_REFRESH_TOKEN",       "MODSHELF_API_BASE",
    "MODSHELF_CONTENT_BASE", "MODSHELF_STATIC_HOST_MIRRORS", "MODSHELF_STATIC_HOST_NEXT_KEY"};

// What a first screen needs in sequence: the connection, head.minisig, the head body, the open
// tab's shard, then the pictures of the cards on screen, whose requests can go out together
// and count as one round trip.
constexpr double FirstScreenRoundTrips = 5;

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Why a child failed, as the last line of its log says.
std::string Failure(const char* what, const fs::path& log) {
    std::string text = ReadText(log);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    const std::size_t last = text.rfind('\n');
    return std::string(what) + ": " + (last == std::string::npos ? text : text.substr(last + 1));
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The extra tab's pictures and mod files: one of each for every entry, as a real catalogue has,
// so that its shard carries a digest of its own for each (what most of a compressed shard's
// bytes are). The runs never open the tab, so they are made-up files of a few bytes, published
// but kept out of the served tree: 200,000 files written to disk would cost the run minutes.
constexpr std::string_view Unserved = "modshelf-bench unserved object ";
const std::string ExtraPictures = "pictures/all-mods/";
const std::string ExtraMods = "mods/all-mods/";

pub::Bytes UnservedFile(const std::string& path) {
    std::string text = path.starts_with(ExtraPictures) ? std::string("\x89PNG\r\n\x1a\n", 8) : std::string();
    text += std::string(Unserved) + path;
    return pub::Bytes(text.begin(), text.end());
}

bool IsUnserved(pub::ByteView bytes) {
    const std::string_view text = cf::AsText(bytes);
    return text.starts_with(Unserved) || text.substr(std::min<std::size_t>(8, text.size())).starts_with(Unserved);
}

// The sample content's storage folder with its catalogue replaced and the extra tab's files.
class PhoneSource : public pub::Tree {
public:
    PhoneSource(fs::path storage, std::string catalogue)
        : _storage(std::move(storage)), _catalogue(std::move(catalogue)) {}
    std::optional<pub::Bytes> Read(const std::string& path) override {
        if (path == tools::sample_content::SampleContent::CataloguePath)
            return pub::Bytes(_catalogue.begin(), _catalogue.end());
        if (path.starts_with(ExtraPictures) || path.starts_with(ExtraMods)) return UnservedFile(path);
        return _storage.Read(path);
    }
    bool Has(const std::string& path) override {
        return path == tools::sample_content::SampleContent::CataloguePath || path.starts_with(ExtraPictures) ||
               path.starts_with(ExtraMods) || _storage.Has(path);
    }
    void Write(const std::string&, pub::ByteView) override { throw std::logic_error("the source is not written"); }
    void Remove(const std::string&) override { throw std::logic_error("the source is not written"); }
    std::vector<std::string> List(const std::string& folder) override { return _storage.List(folder); }

private:
    pub::FolderTree _storage;
    std::string _catalogue;
};

// The served tree, but for the extra tab's made-up files, which it only notes.
class ServedTree : public pub::Tree {
public:
    explicit ServedTree(fs::path root) : _tree(std::move(root)) {}
    std::optional<pub::Bytes> Read(const std::string& path) override { return _tree.Read(path); }
    bool Has(const std::string& path) override { return _unserved.contains(path) || _tree.Has(path); }
    void Write(const std::string& path, pub::ByteView bytes) override {
        if (IsUnserved(bytes))
            _unserved.insert(path);
        else
            _tree.Write(path, bytes);
    }
    void Remove(const std::string& path) override { _tree.Remove(path); }
    std::vector<std::string> List(const std::string& folder) override { return _tree.List(folder); }

private:
    pub::FolderTree _tree;
    std::set<std::string> _unserved;
};

// The sample catalogue with a generated tab of `entries` entries right after its first.
std::string WithExtraTab(const std::string& sample, int entries) {
    using Json = nlohmann::ordered_json;
    Json document = Json::parse(sample);
    Json extra = std::move(Json::parse(CatalogueGenerator().Document({{ExtraTab, entries}}))["elkoh6f"][ExtraTab]);
    for (std::size_t i = 0; i < extra.size(); ++i) {
        const std::string id = "all-mods-" + std::to_string(i);
        extra[i]["id"] = id;
        extra[i]["w9a4g"] = ExtraPictures + id + ".png";
        extra[i]["4mt5"] = ExtraMods + id + ".zip";
    }
    Json tabs = Json::object();
    for (auto item : document["elkoh6f"].items()) {
        tabs[item.key()] = std::move(item.value());
        if (tabs.size() == 1) tabs[ExtraTab] = std::move(extra);
    }
    document["elkoh6f"] = std::move(tabs);
    return document.dump(2) + "\n";
}

// A published tree with an extra tab of one size, and what its first screen fetches.
struct PhoneHost {
    fs::path tree;
    fs::path install;
    std::string keyLine;
    cf::ObjectRef body;                       // the head body
    std::uint64_t signatureSize = 0;          // head.minisig
    cf::ObjectRef openShard;                  // the first tab's, which the app opens
    std::vector<cf::ObjectRef> openPictures;  // its entries' pictures, in order
};

PhoneHost Publish(BenchInputs& inputs, const fs::path& sample, int entries) {
    const std::string cataloguePath = tools::sample_content::SampleContent::CataloguePath;
    PhoneSource source(sample / "storage", WithExtraTab(ReadText(sample / "storage" / cataloguePath), entries));
    const pub::SourceCatalogue catalogue = pub::SourceCatalogue::Read(source, cataloguePath);
    for (const pub::Problem& problem : catalogue.problems)
        if (problem.severity == pub::Problem::Severity::Error) throw std::runtime_error(problem.Line());

    PhoneHost host;
    host.tree = inputs.Workspace().NewFolder("phone-tree-" + std::to_string(entries));
    host.install = sample / "install";
    const cf::SecretKey key = cf::SecretKey::Generate();
    host.keyLine = key.Public().Line();
    ServedTree out(host.tree);
    pub::PublishOptions options;
    options.now = std::time(nullptr);
    const pub::PublishReport report = pub::Publish(catalogue, source, out, key, options);
    host.body = pub::CurrentHead(out, key.Public())->body;
    host.signatureSize = fs::file_size(host.tree / cf::HeadFileName);
    host.openShard = report.head.shards.front().object;
    const cf::Bytes raw =
        cf::Decompress(*out.Read(cf::ObjectPath(host.openShard.sha256)), report.head.shards.front().content.size);
    for (const cf::ShardEntry& entry : cf::Shard::Parse(cf::AsText(raw)).entries)
        if (entry.picture) host.openPictures.push_back(*entry.picture);
    return host;
}

// Made once a run for each size and shared by the benchmarks that serve it.
const PhoneHost& HostFor(BenchInputs& inputs, int entries) {
    static fs::path sample;
    static std::map<int, PhoneHost> hosts;
    if (auto found = hosts.find(entries); found != hosts.end()) return found->second;
    if (sample.empty()) {
        sample = inputs.Workspace().NewFolder("phone-sample");
        tools::sample_content::SampleContent::Generate(sample);
    }
    return hosts.emplace(entries, Publish(inputs, sample, entries)).first->second;
}

// A child of this binary with the app's settings for the static host at `url` and nothing else.
std::string ChildCommand(const std::string& url, const PhoneHost& host, const std::string& arguments,
                         const fs::path& log) {
    std::string command = "env";
    for (const char* name : InheritedSettings) command += std::string(" -u ") + name;
    return command + " MODSHELF_ADS_NETWORK=none MODSHELF_STATIC_HOST=" + url + " MODSHELF_STATIC_HOST_KEY='" +
           host.keyLine + "' '" + SelfPath() + "' " + arguments + " 2>>'" + log.string() + "'";
}

struct FirstScreenNeeds {
    double bytes = 0;
    int requests = 0;
    int notFetched = 0;  // needed, yet not in the run's log: counted at their size
};

// The answers the first screen needs, as the run's access log gives their bodies, each with
// `headerBytes` of the answer's head.
FirstScreenNeeds NeedsOf(const PhoneHost& host, int cards, const std::vector<AccessLine>& fetched, double headerBytes) {
    std::vector<std::pair<std::string, std::uint64_t>> needed = {
        {"/" + std::string(cf::HeadFileName), host.signatureSize},
        {"/" + cf::ObjectPath(host.body.sha256), host.body.size},
        {"/" + cf::ObjectPath(host.openShard.sha256), host.openShard.size}};
    std::set<std::string> pictures;
    for (std::size_t i = 0; i < std::min<std::size_t>(static_cast<std::size_t>(cards), host.openPictures.size()); ++i)
        if (const std::string path = "/" + cf::ObjectPath(host.openPictures[i].sha256); pictures.insert(path).second)
            needed.emplace_back(path, host.openPictures[i].size);
    FirstScreenNeeds needs;
    for (const auto& [path, size] : needed) {
        ++needs.requests;
        needs.bytes += headerBytes;
        auto line = std::find_if(fetched.begin(), fetched.end(),
                                 [&](const AccessLine& l) { return l.path == path && l.status == 200; });
        if (line != fetched.end()) {
            needs.bytes += line->bodyBytes;
        } else {
            needs.bytes += static_cast<double>(size);
            ++needs.notFetched;
        }
    }
    return needs;
}

void PhoneFirstScreen(benchmark::State& state, BenchInputs* inputs, int entries, bool limit) {
    const PhoneHost& host = HostFor(*inputs, entries);
    const fs::path run = inputs->Workspace().NewFolder("phone-start-" + std::to_string(entries));
    auto nginx = tools::testing::NginxProcess::Origin(host.tree, run / "nginx");
    PhoneLink link(nginx->Port(), PhoneLink::Shape::FromEnvironment());
    const fs::path data = run / "data", log = run / "app.log";
    std::vector<double> screens, limits, empties;
    std::map<std::string, double> counters;
    for (auto _ : state) {
        fs::remove_all(data);
        fs::create_directories(data);
        const std::size_t seen = nginx->RequestCount();
        const std::uint64_t connections = link.Connections(), bytesDown = link.BytesDown();
        std::map<std::string, double> app;
        double spawned = 0;
        if (!RunChildValues(ChildCommand(link.Url(), host,
                                         "--start-child '" + data.string() + "' '" + host.install.string() + "'", log),
                            app, spawned)) {
            state.SkipWithError(Failure("the app's run failed", log).c_str());
            return;
        }
        const double seconds = app["pictures_at"] - spawned;
        state.SetIterationTime(seconds);
        screens.push_back(seconds);
        const std::vector<AccessLine> fetched = ReadAccessLog(run / "nginx/access.log", seen);
        counters["cards_on_screen"] = app["cards_on_screen"];
        double bodies = 0;
        for (const AccessLine& line : fetched) bodies += line.bodyBytes;
        const double down = static_cast<double>(link.BytesDown() - bytesDown);
        // What the link carried beyond the bodies: the answers' heads, about the same for each.
        const double headerBytes =
            fetched.empty() ? 0 : std::max(0.0, down - bodies) / static_cast<double>(fetched.size());
        counters["app_requests"] = static_cast<double>(fetched.size());
        counters["app_body_bytes"] = bodies;
        counters["link_connections"] = static_cast<double>(link.Connections() - connections);
        counters["link_bytes_down"] = down;
        counters["header_bytes_per_answer"] = headerBytes;
        if (!limit) continue;
        std::map<std::string, double> empty;
        double emptySpawned = 0;
        if (!RunChildValues(ChildCommand(link.Url(), host, "--empty-child", log), empty, emptySpawned)) {
            state.SkipWithError(Failure("the empty scene's run failed", log).c_str());
            return;
        }
        const FirstScreenNeeds needs = NeedsOf(host, static_cast<int>(app["cards_on_screen"]), fetched, headerBytes);
        empties.push_back(empty["presented_at"] - emptySpawned);
        limits.push_back(empties.back() + link.GetShape().Seconds(FirstScreenRoundTrips, needs.bytes));
        counters["needed_requests"] = needs.requests;
        counters["needed_bytes"] = needs.bytes;
        counters["needed_not_fetched"] = needs.notFetched;
    }
    // A large catalogue's data folder holds it twice over (shards and the catalogue file).
    fs::remove_all(data);
    for (const auto& [name, value] : counters) state.counters[name] = value;
    state.counters["first_screen_s"] = Median(screens);
    if (limit) {
        state.counters["empty_frame_s"] = Median(empties);
        state.counters["round_trips"] = FirstScreenRoundTrips;
        state.counters["limit_s"] = Median(limits);
    }
}

void StaticHostMemory(benchmark::State& state, BenchInputs* inputs, int entries) {
    const PhoneHost& host = HostFor(*inputs, entries);
    const fs::path run = inputs->Workspace().NewFolder("static-host-memory-" + std::to_string(entries));
    auto nginx = tools::testing::NginxProcess::Origin(host.tree, run / "nginx");
    std::map<std::string, double> values;
    for (auto _ : state) {
        const fs::path data = run / "data";
        fs::remove_all(data);
        fs::create_directories(data);
        double spawned = 0;
        if (!RunChildValues(
                ChildCommand(nginx->Url(), host,
                             "--static-host-memory-child '" + data.string() + "' '" + host.install.string() + "'",
                             run / "app.log"),
                values, spawned)) {
            state.SkipWithError(Failure("the app's run failed", run / "app.log").c_str());
            return;
        }
        values["first_screen_s"] = values["first_screen_at"] - spawned;
        values["stored_s"] = values["stored_at"] - spawned;
        fs::remove_all(data);
    }
    for (const auto& [name, value] : values)
        if (name != "first_screen_at" && name != "stored_at") state.counters[name] = value;
}

// A server for the link's own check: answers each line "N" with N bytes.
class CountingServer {
public:
    CountingServer() {
        _listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (_listener < 0 || ::bind(_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(_listener, 16) != 0 || ::getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("the link's check cannot listen");
        _port = ntohs(address.sin_port);
        _thread = std::thread([this] {
            for (int fd; (fd = ::accept4(_listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
                _connections.emplace_back([fd] { Serve(fd); });
        });
    }
    ~CountingServer() {
        ::shutdown(_listener, SHUT_RDWR);
        _thread.join();
        for (auto& connection : _connections) connection.join();
        ::close(_listener);
    }
    int Port() const { return _port; }

private:
    static void Serve(int fd) {
        std::string line;
        char c = 0;
        while (::recv(fd, &c, 1, 0) == 1) {
            if (c != '\n') {
                line += c;
                continue;
            }
            std::string answer(std::stoul(line), '\0');
            for (std::size_t i = 0; i < answer.size(); ++i) answer[i] = static_cast<char>(i % 251);
            for (std::size_t sent = 0; sent < answer.size();) {
                const ssize_t n = ::send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
            line.clear();
        }
        ::close(fd);
    }

    int _listener = -1;
    int _port = 0;
    std::thread _thread;
    std::vector<std::thread> _connections;
};

// A connection of the check's client through the link.
class LinkClient {
public:
    explicit LinkClient(int port) {
        _fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int on = 1;
        ::setsockopt(_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        if (::connect(_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("the link's check cannot connect");
    }
    ~LinkClient() { ::close(_fd); }
    void Ask(std::size_t bytes) const {
        const std::string line = std::to_string(bytes) + "\n";
        if (::send(_fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size()))
            throw std::runtime_error("the link's check cannot send");
    }
    // Reads the answer and checks that every byte came through as sent.
    void Receive(std::size_t bytes) const {
        std::vector<char> buffer(64 << 10);
        for (std::size_t got = 0; got < bytes;) {
            const ssize_t n = ::recv(_fd, buffer.data(), std::min(buffer.size(), bytes - got), 0);
            if (n <= 0) throw std::runtime_error("the link closed an answer early");
            for (ssize_t i = 0; i < n; ++i)
                if (buffer[static_cast<std::size_t>(i)] != static_cast<char>((got + static_cast<std::size_t>(i)) % 251))
                    throw std::runtime_error("the link changed an answer's bytes");
            got += static_cast<std::size_t>(n);
        }
    }

private:
    int _fd = -1;
};

void LinkCheck(benchmark::State& state) {
    CountingServer server;
    PhoneLink link(server.Port(), PhoneLink::Shape::FromEnvironment());
    const PhoneLink::Shape& shape = link.GetShape();
    constexpr std::size_t Megabyte = 1'000'000;
    double connect = 0, request = 0, megabyte = 0, shared = 0;
    for (auto _ : state) {
        try {
            double start = SteadyNow();
            LinkClient one(link.Port());
            one.Ask(1);
            one.Receive(1);
            connect = SteadyNow() - start;
            start = SteadyNow();
            one.Ask(1);
            one.Receive(1);
            request = SteadyNow() - start;
            start = SteadyNow();
            one.Ask(Megabyte);
            one.Receive(Megabyte);
            megabyte = SteadyNow() - start;
            // Two connections share the one link: half a megabyte each takes as long as one.
            LinkClient two(link.Port());
            two.Ask(1);
            two.Receive(1);
            start = SteadyNow();
            one.Ask(Megabyte / 2);
            two.Ask(Megabyte / 2);
            one.Receive(Megabyte / 2);
            two.Receive(Megabyte / 2);
            shared = SteadyNow() - start;
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
    }
    state.counters["new_connection_s"] = connect;
    state.counters["two_round_trips_s"] = shape.Seconds(2, 1);
    state.counters["request_s"] = request;
    state.counters["round_trip_s"] = shape.Seconds(1, 1);
    state.counters["megabyte_s"] = megabyte;
    state.counters["shared_megabyte_s"] = shared;
    state.counters["megabyte_limit_s"] = shape.Seconds(1, Megabyte);
}

}  // namespace

int RunStaticHostMemoryChild(const fs::path& data, const fs::path& install) {
    engine::RuntimeOptions options;
    options.headless = true;
    options.dataDir = data.string();
    options.installDir = install.string();
    engine::Runtime runtime(options);
    SystemLanguage::Install(runtime.GetEngine(), runtime.Language());
    RegisterAppScenes(runtime);
    engine::Engine& engine = runtime.GetEngine();
    auto capture = std::make_shared<engine::LogCapture>();
    engine.GetLog().AddSink(capture);
    const std::optional<StaticHostSettings> settings = StaticHostSettings::Of(engine);
    if (!settings) throw std::runtime_error("the memory run has no static host");
    runtime.LoadStartScene();
    // The catalogue step's last words on each of its paths.
    const char* const ends[] = {"written to", "is staged", "no newer catalogue", "could not be had"};
    auto ended = [&] {
        return std::any_of(std::begin(ends), std::end(ends), [&](const char* end) { return capture->Contains(end); });
    };
    auto everyShardStored = [&] {
        const static_catalogue::Store store = StaticStoreOf(engine);
        const auto current = store.Current(settings->keys);
        return current && std::all_of(current->head.shards.begin(), current->head.shards.end(),
                                      [&](const cf::ShardRef& shard) { return store.HasContent(shard.content); });
    };
    double shownAt = 0, storedAt = 0, nextLook = 0;
    int onScreen = 0;
    const double deadline = SteadyNow() + 120;
    const int exit = runtime.Run([&] {
        const double now = SteadyNow();
        if (now > deadline) return false;
        if (shownAt == 0) {
            const std::optional<int> shown = CardsShowingPictures(engine);
            if (shown && engine.Counters().drawn) {
                shownAt = now;
                onScreen = *shown;
            }
            return true;
        }
        // Looked at a few times a second: the store's head is read and checked each time.
        if (now < nextLook) return true;
        nextLook = now + 0.1;
        if (!ended() || !everyShardStored()) return true;
        storedAt = now;
        return false;
    });
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::cout << std::fixed << "peak_rss_bytes " << static_cast<double>(usage.ru_maxrss) * 1024.0 << "\n"
              << "first_screen_at " << shownAt << "\n"
              << "stored_at " << storedAt << "\n"
              << "cards_on_screen " << onScreen << "\n";
    return exit == 0 && storedAt > 0 ? 0 : 1;
}

void RegisterPhoneBenchmarks(BenchContext& context) {
    benchmark::RegisterBenchmark("phone_link", LinkCheck)->Iterations(1)->Unit(benchmark::kMillisecond);
    context.book.Define(
        {"phone_link_connect_vs_2rtt", "phone_link:new_connection_s", "phone_link:two_round_trips_s", "s", 1.1});
    context.book.Define({"phone_link_request_vs_rtt", "phone_link:request_s", "phone_link:round_trip_s", "s", 1.1});
    context.book.Define({"phone_link_1mb_vs_rate", "phone_link:megabyte_s", "phone_link:megabyte_limit_s", "s", 1.1});
    context.book.Define(
        {"phone_link_shared_1mb_vs_rate", "phone_link:shared_megabyte_s", "phone_link:megabyte_limit_s", "s", 1.1});

    const BenchScale& scale = context.scale;
    auto start = [&](int entries, bool limit) {
        const std::string name = "phone_first_screen/" + std::to_string(entries);
        benchmark::RegisterBenchmark(name.c_str(), PhoneFirstScreen, &context.inputs, entries, limit)
            ->UseManualTime()
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond);
        return name;
    };
    const std::string small = start(scale.phoneSmall, false);
    const std::string large = start(scale.phoneLarge, false);
    const std::string limit = start(scale.phoneLimit, true);
    context.book.Define(
        {"phone_first_screen_100k_vs_200", large + ":first_screen_s", small + ":first_screen_s", "s", 1.3});
    context.book.Define({"phone_first_screen_vs_link_limit", limit + ":first_screen_s", limit + ":limit_s", "s", 1.5});

    std::string memory[2];
    for (int i = 0; i < 2; ++i) {
        const int entries = i == 0 ? scale.phoneMemorySmall : scale.phoneMemoryLarge;
        memory[i] = "static_host_memory/" + std::to_string(entries);
        benchmark::RegisterBenchmark(memory[i].c_str(), StaticHostMemory, &context.inputs, entries)
            ->Iterations(1)
            ->Unit(benchmark::kSecond);
    }
    context.book.Define(
        {"memory_100k_vs_2k", memory[1] + ":peak_rss_bytes", memory[0] + ":peak_rss_bytes", "MiB", 1.15});
}
