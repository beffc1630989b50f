#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/catalogue/JsonImgStruct.h"
#include "engine/core/Event.h"
#include "engine/core/Task.h"

namespace engine {
class Engine;
}

// The catalogue of one run, shared by every reader (home screen, picture loader, cards,
// favourites listing, detail screen): parsed once, from the local catalogue file or straight
// from the download that wrote it, and renewed only by SwitchToNewer(), which every reader
// sees at once. It is also the one place that knows where the catalogue's files lie:
//   LocalPath()        the local catalogue file, data folder + "/QuillJsonFile"
//   AsidePath()        a newer catalogue kept aside while the run goes on with the older one;
//                      it becomes the local file at the next start (PromoteKeptAside)
//   ETagPathOf(file)   the ETag the storage service sent with that file, beside it
// Main thread only. One per engine (a service), made at its first use.
class RunCatalogue {
public:
    using Content = JsonImgStruct::Content;

    explicit RunCatalogue(engine::Engine& engine);
    static RunCatalogue& Of(engine::Engine& engine);

    static std::string LocalPath(const engine::Engine& engine);
    std::string LocalPath() const { return _localPath; }
    std::string AsidePath() const { return _localPath + ".next"; }
    static std::string ETagPathOf(const std::string& catalogueFile) { return catalogueFile + ".etag"; }

    // Whether there is a catalogue to read: one in hand or the local file.
    bool Available() const;
    // The catalogue of this run. The first call reads the local file, its warnings going to the
    // log; a file that cannot be read is reported once and the error thrown again at every
    // later call until a catalogue is set. Throws std::runtime_error when there is none.
    std::shared_ptr<const Content> Current();
    // Like Current(), but empty instead of throwing (the reason goes to the log once).
    std::shared_ptr<const Content> TryCurrent();
    // Like TryCurrent(), but the local file is read and parsed on a worker while the frames go
    // on; true when there is a catalogue. A Current() meanwhile reads it itself, and wins.
    engine::Task<bool> ReadOnWorker();

    // A downloaded catalogue, the first `size` of `bytes` (Content::Parse: read where it lies
    // when padded), parsed on a worker: the catalogue, or why it is none. Its warnings go to the
    // log here, on the main thread, as Current()'s do.
    struct Parsed {
        std::optional<Content> content;
        std::string error;
    };
    static engine::Task<Parsed> ParseOnWorker(engine::Engine& engine,
                                              std::shared_ptr<const std::vector<std::uint8_t>> bytes, std::size_t size);

    // The catalogue the download has just stored as the local file becomes this run's. Only
    // before any reader has taken one, or to replace one that could not be read.
    void SetStored(Content content);

    // The ETag stored beside `catalogueFile`; empty when the file is missing, empty or garbled
    // (not one line of visible ASCII starting with a quote or W/), which means an
    // unconditional request.
    static std::string ReadETag(const std::string& catalogueFile);
    // Stores `text` as `catalogueFile` with its ETag beside it. The old ETag goes first and the
    // new one is written last, so a crash in between leaves no ETag (an unconditional request
    // next time), never an ETag that names another text than the file's.
    static void WriteWithETag(const std::string& catalogueFile, std::string_view text, const std::string& etag);
    // The same with the file written by `write`, given the path to write atomically.
    static void WriteWithETag(const std::string& catalogueFile, const std::function<void(const std::string&)>& write,
                              const std::string& etag);

    // Keeps a newer catalogue aside (file and ETag, as above) while this run shows the older
    // one, and holds its parsed form for SwitchToNewer().
    void KeepAside(std::string_view text, const std::string& etag, Content content);
    bool HasNewer() const { return _newer != nullptr; }
    // The kept-aside catalogue becomes the local file and this run's catalogue; then `changed`
    // is raised so that the readers rebuild from it together. Throws std::runtime_error when
    // the file cannot be moved into place (nothing changes then).
    void SwitchToNewer();
    // At a start: a catalogue kept aside by an earlier run becomes the local file.
    void PromoteKeptAside();

    // A catalogue whose categories come one by one: a static host's first screen needs only the
    // open category's shard, and the others follow. `content` names every category in its
    // order; the `awaited` ones hold no entries yet. Each is filled in when its content has
    // arrived (Arrived) and a reader needs it (Need): a category's entries are read only then,
    // so that a large category nobody opens costs no memory. Filling one in makes a new
    // Content with the others' entries as they were; a reader keeps the one it built from.
    struct AwaitedCategory {
        std::string name;
        std::uint64_t entries = 0;  // as many as its publisher says it holds
    };
    void SetArriving(Content content, std::vector<AwaitedCategory> awaited);

    enum class CategoryState {
        Ready,    // its entries are in the catalogue
        Loading,  // its content is on its way, or read now
        Failed,   // its content could not be had (FailureOf says why); Retry asks again
    };
    CategoryState StateOf(std::string_view category) const;
    const std::string& FailureOf(std::string_view category) const;
    // How many entries a category holds, or will hold once it has come; none for a name the
    // catalogue lacks.
    std::optional<std::uint64_t> EntryCountOf(std::string_view category) const;
    // Whether every category's entries are in the catalogue.
    bool Complete() const { return _awaited.empty(); }
    // A reader needs these entries (a tab opened; the search and the favourites need them all):
    // read at once when their content is on the device, else fetched before the others.
    void Need(std::string_view category);
    void NeedAll();
    // The awaited categories a reader needs whose content has not arrived, in catalogue order.
    std::vector<std::string> NeededNotArrived() const;
    // The category's content is on the device, a catalogue document of that category alone
    // (checked against what its head says): read when a reader needs it.
    void Arrived(std::string_view category, std::string documentFile);
    // The category's content could not be had.
    void FailedToArrive(std::string_view category, std::string reason);
    // The user asks again for a category that failed: it is loading again, and needed.
    void Retry(std::string_view category);
    // Raised when an awaited category is filled in, fails or is asked for again.
    engine::Event categoryChanged;

    // Raised after SwitchToNewer() has replaced the catalogue.
    engine::Event changed;
    // Counts the catalogues this run has had; readers that keep something derived from one
    // compare it.
    int Generation() const { return _generation; }

private:
    // The catalogue read becomes this run's, or the reason it did not read is kept.
    void Keep(std::optional<Content> content, std::string error);

    struct Awaited {
        std::string name;
        std::uint64_t entries = 0;
        std::string documentFile;  // once arrived
        std::string failure;       // once failed
        bool needed = false;
        bool reading = false;
    };
    Awaited* FindAwaited(std::string_view category);
    const Awaited* FindAwaited(std::string_view category) const;
    // Reads an arrived category's document on a worker and fills it in.
    engine::Task<> ReadArrived(std::string category, std::string documentFile);
    void FillIn(const std::string& category, std::vector<JsonImgStruct::MainData> entries);
    std::vector<Awaited> _awaited;

    engine::Engine& _engine;
    std::string _localPath;
    std::shared_ptr<const Content> _current;
    std::optional<std::string> _failure;
    std::shared_ptr<const Content> _newer;
    std::shared_ptr<const Content> _previous;
    int _generation = 0;
};
