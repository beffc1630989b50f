/*
 * Holds one parsed catalogue for the run and replaces it whole, never editing it in place, since
 * readers share it as const. A read, on the calling thread or on a worker, gives a WorkerRead,
 * which Keep turns into either _current or a remembered _failure. Categories still to come wait in
 * _awaited: Need and Arrived together start ReadArrived, and FillIn then builds the next catalogue
 * with the entries added. A newer catalogue goes to disk and into _newer through KeepAside, until
 * SwitchToNewer moves both into place. After each co_await the members are looked at afresh,
 * because other calls may have changed them.
 */
#include "app/catalogue/RunCatalogue.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "engine/core/Awaitables.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/platform/Paths.h"

namespace fs = std::filesystem;

namespace {

// An entity tag as HTTP writes it: an optional weak prefix, then a quoted run of visible
// characters other than the quote.
bool IsEntityTag(std::string_view tag) {
    // Takes W/"a1" as well as "a1", and also the empty tag "", whose two quotes meet the minimum
    // size. A lone quote is refused by the size test, as it would otherwise count as both the
    // first and the last one.
    if (tag.starts_with("W/")) tag.remove_prefix(2);
    if (tag.size() < 2 || tag.front() != '"' || tag.back() != '"') return false;
    for (char c : tag.substr(1, tag.size() - 2)) {
        // Where char is signed, a byte above 0x7F would compare as negative and be refused as a
        // control character; as unsigned it passes.
        const auto u = static_cast<unsigned char>(c);
        if (u == '"' || u < 0x21 || u == 0x7F) return false;
    }
    return true;
}

void RemoveIfThere(const std::string& path) {
    std::error_code ec;
    // A missing file sets no error code here, so only a file that is there and cannot be removed
    // throws.
    fs::remove(path, ec);
    if (ec) throw std::runtime_error("cannot remove " + path + ": " + ec.message());
}

}  // namespace

RunCatalogue::RunCatalogue(engine::Engine& engine) : _engine(engine), _localPath(LocalPath(engine)) {}

RunCatalogue& RunCatalogue::Of(engine::Engine& engine) {
    if (auto* catalogue = engine.FindService<RunCatalogue>()) return *catalogue;
    return engine.AddService(std::make_unique<RunCatalogue>(engine));
}

std::string RunCatalogue::LocalPath(const engine::Engine& engine) {
    return engine.GetService<engine::Paths>().dataDir + "/" + std::string(Content::LocalFileName);
}

// Looks only for a catalogue in hand or a file on disk, not at _failure: it can be true while
// Current() throws because that file did not read.
bool RunCatalogue::Available() const {
    if (_current) return true;
    std::error_code ec;
    return fs::is_regular_file(_localPath, ec);
}

namespace {

// What a worker made of a catalogue: the catalogue or the reason there is none, with the
// warnings for the main thread to log. The worker's parser buffers go once it is done.
struct WorkerRead {
    std::optional<JsonImgStruct::Content> content;
    std::string error;
    std::vector<std::string> warnings;
};

// Runs the read and turns a std::exception into text, so the caller gets a plain result to check
// on its own thread. Warnings collected before the failure are kept with it.
template <class ReadFn>
WorkerRead ReadOnThisThread(ReadFn read) {
    WorkerRead result;
    try {
        result.content = read([&result](const std::string& warning) { result.warnings.push_back(warning); });
    } catch (const std::exception& e) {
        result.content.reset();
        result.error = e.what();
    }
    // Comes after the try block, so that the buffers are released on the thread that filled them
    // whether the read succeeded or failed.
    JsonImgStruct::Content::ReleaseReadBuffers();
    return result;
}

WorkerRead ReadCatalogueFile(const std::string& path) {
    return ReadOnThisThread([&path](const JsonImgStruct::WarningSink& warn) {
        JsonImgStruct::Content content = JsonImgStruct::Content::ReadFile(path, warn);
        // Thrown inside the callable, so a file that parses but has no categories ends up in
        // WorkerRead::error like one that does not parse.
        if (!content.AllData) throw std::runtime_error(path + ": the catalogue has no categories (\"elkoh6f\")");
        return content;
    });
}

void LogWarnings(engine::Log& log, const WorkerRead& read) {
    for (const std::string& warning : read.warnings) log.Warning(warning);
}

}  // namespace

std::shared_ptr<const RunCatalogue::Content> RunCatalogue::Current() {
    if (_current) return _current;
    // A failed read is not tried again: the same reason is thrown until SetStored or SwitchToNewer
    // clears _failure.
    if (_failure) throw std::runtime_error(*_failure);
    std::error_code ec;
    // A missing file is not recorded in _failure, so the next call looks for it again.
    if (!fs::is_regular_file(_localPath, ec))
        throw std::runtime_error("There is no catalogue yet: " + _localPath + " does not exist");
    // The run reads its catalogue once, or again when a newer one comes: the parser's buffers,
    // several times the file's size, are not kept for a next read.
    WorkerRead read = ReadCatalogueFile(_localPath);
    LogWarnings(_engine.GetLog(), read);
    Keep(std::move(read.content), std::move(read.error));
    if (!_current) throw std::runtime_error(*_failure);
    return _current;
}

// Sets exactly one of _current and _failure, and counts a generation only for a catalogue. It does
// not clear an older _failure: SetStored does so first, and the other callers come here only when
// there is none.
void RunCatalogue::Keep(std::optional<Content> content, std::string error) {
    if (!content) {
        _failure = std::move(error);
        return;
    }
    _current = std::make_shared<const Content>(std::move(*content));
    ++_generation;
}

std::shared_ptr<const RunCatalogue::Content> RunCatalogue::TryCurrent() {
    // Taken before the call, to tell a failure that Current() records now from one already logged.
    // A missing file records none and so returns empty without a log entry.
    const bool reported = _failure.has_value();
    try {
        return Current();
    } catch (const std::exception& e) {
        if (!reported && _failure) _engine.GetLog().Error(e.what());
        return nullptr;
    }
}

engine::Task<bool> RunCatalogue::ReadOnWorker() {
    if (_current) co_return true;
    if (_failure) co_return false;
    std::error_code ec;
    if (!fs::is_regular_file(_localPath, ec)) co_return TryCurrent() != nullptr;
    // Named, not a temporary of the co_await: the compiler would destroy its captures twice.
    auto job = engine::RunOnWorker([path = _localPath] { return ReadCatalogueFile(path); });
    WorkerRead read = co_await job;
    LogWarnings(_engine.GetLog(), read);
    // A Current() meanwhile read the file itself.
    if (!_current && !_failure) {
        Keep(std::move(read.content), std::move(read.error));
        if (_failure) _engine.GetLog().Error(*_failure);
    }
    // Answers from _current and not from this read, so a catalogue that was set during the wait
    // counts even if the read itself failed.
    co_return _current != nullptr;
}

engine::Task<RunCatalogue::Parsed> RunCatalogue::ParseOnWorker(engine::Engine& engine,
                                                               std::shared_ptr<const std::vector<std::uint8_t>> bytes,
                                                               std::size_t size) {
    // The job holds its own share of the bytes, which keeps them alive until the parse is done
    // even if the caller lets go of them.
    auto job = engine::RunOnWorker([bytes = std::move(bytes), size] {
        return ReadOnThisThread(
            [&bytes, size](const JsonImgStruct::WarningSink& warn) { return Content::Parse(bytes, size, warn); });
    });
    WorkerRead read = co_await job;
    LogWarnings(engine.GetLog(), read);
    co_return Parsed{std::move(read.content), std::move(read.error)};
}

// The catalogue being replaced is not kept in _previous and no event is raised, which is why no
// reader may hold views into one yet.
void RunCatalogue::SetStored(Content content) {
    _failure.reset();
    _awaited.clear();
    Keep(std::move(content), {});
}

void RunCatalogue::SetArriving(Content content, std::vector<AwaitedCategory> awaited) {
    // Must come before the loop: SetStored empties _awaited and sets the _current that the names
    // are checked against.
    SetStored(std::move(content));
    for (AwaitedCategory& category : awaited) {
        // A name the catalogue lacks is dropped, since FillIn only replaces categories that are
        // already listed and would have no place for its entries.
        if (!_current->AllData || !_current->AllData->Contains(category.name)) continue;
        _awaited.push_back({.name = std::move(category.name), .entries = category.entries});
    }
}

RunCatalogue::Awaited* RunCatalogue::FindAwaited(std::string_view category) {
    for (Awaited& awaited : _awaited)
        if (awaited.name == category) return &awaited;
    return nullptr;
}

const RunCatalogue::Awaited* RunCatalogue::FindAwaited(std::string_view category) const {
    return const_cast<RunCatalogue*>(this)->FindAwaited(category);
}

RunCatalogue::CategoryState RunCatalogue::StateOf(std::string_view category) const {
    const Awaited* awaited = FindAwaited(category);
    // Whatever is not awaited counts as ready, including a name that the catalogue does not hold
    // at all.
    if (!awaited) return CategoryState::Ready;
    return awaited->failure.empty() ? CategoryState::Loading : CategoryState::Failed;
}

const std::string& RunCatalogue::FailureOf(std::string_view category) const {
    static const std::string none;
    const Awaited* awaited = FindAwaited(category);
    return awaited ? awaited->failure : none;
}

std::optional<std::uint64_t> RunCatalogue::EntryCountOf(std::string_view category) const {
    // The awaited list is asked first because the catalogue still holds such a category empty: one
    // announced with 5000 entries gives 5000 here, not 0.
    if (const Awaited* awaited = FindAwaited(category)) return awaited->entries;
    const auto* entries = _current && _current->AllData ? _current->AllData->Find(category) : nullptr;
    if (!entries) return std::nullopt;
    return entries->size();
}

void RunCatalogue::Need(std::string_view category) {
    Awaited* awaited = FindAwaited(category);
    if (!awaited) return;
    // Set before the early return, so that a category without a document is remembered as needed
    // and Arrived can start its read later. When the document came first, this call starts the
    // read.
    awaited->needed = true;
    if (awaited->documentFile.empty() || awaited->reading || !awaited->failure.empty()) return;
    awaited->reading = true;
    // The task and its callback get the name by value and look the category up again: the awaited
    // pointer is not valid once FillIn or a switch has erased from _awaited.
    _engine.StartTask(ReadArrived(awaited->name, awaited->documentFile), [this, name = awaited->name](std::exception_ptr error) {
        if (!error) return;
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            FailedToArrive(name, e.what());
        }
    });
}

void RunCatalogue::NeedAll() {
    // The names are copied first because Need starts reads that end in erasing from _awaited,
    // which must not happen under a loop over it.
    std::vector<std::string> names;
    for (const Awaited& awaited : _awaited) names.push_back(awaited.name);
    for (const std::string& name : names) Need(name);
}

std::vector<std::string> RunCatalogue::NeededNotArrived() const {
    std::vector<std::string> names;
    // A failed category is left out until Retry clears its failure, so it is not asked for over
    // and over.
    for (const Awaited& awaited : _awaited)
        if (awaited.needed && awaited.documentFile.empty() && awaited.failure.empty()) names.push_back(awaited.name);
    return names;
}

void RunCatalogue::Arrived(std::string_view category, std::string documentFile) {
    Awaited* awaited = FindAwaited(category);
    if (!awaited) return;
    awaited->documentFile = std::move(documentFile);
    awaited->failure.clear();
    if (awaited->needed) Need(category);
}

void RunCatalogue::FailedToArrive(std::string_view category, std::string reason) {
    Awaited* awaited = FindAwaited(category);
    if (!awaited) return;
    // An empty failure string means "not failed" to StateOf, so an empty reason gets a text;
    // otherwise the category would go on showing as Loading.
    awaited->failure = reason.empty() ? "its content could not be had" : std::move(reason);
    // Also makes a ReadArrived still waiting for its worker discard its result when it resumes.
    awaited->reading = false;
    _engine.GetLog().Error("The category \"" + awaited->name + "\" could not be had: " + awaited->failure);
    categoryChanged.Invoke();
}

void RunCatalogue::Retry(std::string_view category) {
    Awaited* awaited = FindAwaited(category);
    if (!awaited || awaited->failure.empty()) return;
    awaited->failure.clear();
    // Needed and without a document, the category is listed by NeededNotArrived again, and the
    // next Arrived starts its read at once.
    awaited->needed = true;
    // A document that arrived but did not read is fetched again rather than read again.
    awaited->documentFile.clear();
    categoryChanged.Invoke();
}

engine::Task<> RunCatalogue::ReadArrived(std::string category, std::string documentFile) {
    // Named, not a temporary of the co_await: the compiler would destroy its captures twice.
    auto job = engine::RunOnWorker([documentFile] { return ReadCatalogueFile(documentFile); });
    WorkerRead read = co_await job;
    LogWarnings(_engine.GetLog(), read);
    Awaited* awaited = FindAwaited(category);
    // Another catalogue, or another copy of this category's content, came meanwhile.
    if (!awaited || awaited->documentFile != documentFile || !awaited->reading) co_return;
    awaited->reading = false;
    auto* entries = read.content && read.content->AllData ? read.content->AllData->Find(category) : nullptr;
    // The document must hold this category and no other. Without content, entries is null and the
    // second test, which would reach into it, is not evaluated.
    if (!entries || read.content->AllData->Size() != 1) {
        FailedToArrive(category, read.error.empty() ? documentFile + " is not the document of this category" : read.error);
        co_return;
    }
    FillIn(category, std::move(*entries));
}

// Builds a new catalogue in the old category order, with only this category's entries exchanged.
// The generation stays the same; categoryChanged is what tells the readers.
void RunCatalogue::FillIn(const std::string& category, std::vector<JsonImgStruct::MainData> entries) {
    Content next;
    next.AllData.emplace();
    for (const JsonImgStruct::Category& held : *_current->AllData) {
        if (held.Name == category)
            next.AllData->Add(held.Name, std::move(entries));
        else
            next.AllData->Add(held.Name, held.Entries);
    }
    // The name passed in must not refer into _awaited, as the erase would destroy it while it is
    // still compared and logged; ReadArrived passes its own copy. Erasing before the event makes
    // StateOf answer Ready to its handlers.
    std::erase_if(_awaited, [&](const Awaited& awaited) { return awaited.name == category; });
    // Views that the readers made from the one before stay valid, as at a switch.
    _previous = std::move(_current);
    _current = std::make_shared<const Content>(std::move(next));
    _engine.GetLog().Info("The category \"" + category + "\" is in the catalogue");
    categoryChanged.Invoke();
}

std::string RunCatalogue::ReadETag(const std::string& catalogueFile) {
    std::ifstream in(ETagPathOf(catalogueFile), std::ios::binary);
    if (!in) return {};
    char buffer[1024];
    in.read(buffer, sizeof buffer);
    std::string tag(buffer, static_cast<size_t>(in.gcount()));
    // A full buffer may mean a tag cut short, so 1023 bytes can still be a tag while 1024 or more
    // count as none.
    if (in.gcount() == static_cast<std::streamsize>(sizeof buffer)) return {};
    // Removes the one newline that WriteWithETag adds; a second one would fail the check below.
    if (!tag.empty() && tag.back() == '\n') tag.pop_back();
    return IsEntityTag(tag) ? tag : std::string();
}

void RunCatalogue::WriteWithETag(const std::string& catalogueFile, std::string_view text, const std::string& etag) {
    WriteWithETag(
        catalogueFile, [text](const std::string& file) { engine::WriteFileAtomically(file, text.data(), text.size()); },
        etag);
}

void RunCatalogue::WriteWithETag(const std::string& catalogueFile, const std::function<void(const std::string&)>& write,
                                 const std::string& etag) {
    const std::string etagPath = ETagPathOf(catalogueFile);
    RemoveIfThere(etagPath);
    write(catalogueFile);
    // Anything that is not an entity tag is not stored. The old ETag is already gone, so ReadETag
    // then gives an empty string.
    if (IsEntityTag(etag)) engine::WriteFileAtomically(etagPath, etag + "\n");
}

void RunCatalogue::KeepAside(std::string_view text, const std::string& etag, Content content) {
    WriteWithETag(AsidePath(), text, etag);
    // Set only after the file is written: if writing throws, HasNewer() answers as it did before.
    _newer = std::make_shared<const Content>(std::move(content));
}

void RunCatalogue::SwitchToNewer() {
    if (!_newer) return;
    // Can throw, so it runs before any member changes. With no file kept aside it does nothing,
    // and the parsed catalogue is still switched to.
    PromoteKeptAside();
    // Views that the readers made from the old one (cards destroyed only at the frame's end)
    // stay valid: it is let go at the next switch, not now.
    _previous = std::move(_current);
    _current = std::move(_newer);
    _newer.reset();
    _failure.reset();
    _awaited.clear();
    // Raised before the event, so that handlers comparing Generation() already see the new number.
    ++_generation;
    _engine.GetLog().Info("Switched to the newer catalogue");
    changed.Invoke();
}

void RunCatalogue::PromoteKeptAside() {
    const std::string aside = AsidePath();
    std::error_code ec;
    if (!fs::is_regular_file(aside, ec)) return;
    // The local ETag goes first: until the aside ETag follows, the promoted file has none.
    RemoveIfThere(ETagPathOf(_localPath));
    if (std::rename(aside.c_str(), _localPath.c_str()) != 0)
        throw std::runtime_error("cannot move " + aside + " to " + _localPath + ": " + std::strerror(errno));
    // Moves QuillJsonFile.next.etag to QuillJsonFile.etag. This step is optional: without it the
    // promoted file simply has no ETag and the next request is unconditional.
    if (fs::is_regular_file(ETagPathOf(aside), ec))
        std::rename(ETagPathOf(aside).c_str(), ETagPathOf(_localPath).c_str());
    _engine.GetLog().Info("The catalogue kept aside is now the local catalogue file");
}
