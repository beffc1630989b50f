#include "app/home/SearchScreen.h"

#include "app/catalogue/RunCatalogue.h"
#include "app/home/CategoryButtonObj.h"
#include "app/home/HomeScreenManager.h"
#include "engine/core/Awaitables.h"
#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "engine/ui/GridLayoutGroup.h"
#include "engine/ui/KeyboardRouter.h"
#include "engine/ui/Text.h"
#include "engine/ui/TextField.h"
#include "engine/ui/UiSystem.h"

namespace {

constexpr const char* NoCatalogueText = "The catalogue has not arrived yet";
constexpr const char* PromptText = "Search every category by name or description";

}  // namespace

void SearchScreen::Start() {
    if (!field) return;
    field->onValueChanged.AddListener(
        *this, [this](const std::string& text) { engine::RunGuarded(GetLog(), &GetObject(), [&] { Search(text); }); });
    field->onCancel.AddListener(*this, [this] { Close(); });
    // A new catalogue rebuilds the home screen under the bar: the query runs again over it.
    RunCatalogue::Of(GetEngine()).changed.AddListener(*this, [this] {
        if (_open && field) engine::RunGuarded(GetLog(), &GetObject(), [this] { Search(field->GetText()); });
    });
    // While categories still come (RunCatalogue::SetArriving) the search finds what is in, and
    // runs again as each one is filled in.
    RunCatalogue::Of(GetEngine()).categoryChanged.AddListener(*this, [this] {
        if (_open && field) engine::RunGuarded(GetLog(), &GetObject(), [this] { Search(field->GetText()); });
    });
}

std::string SearchScreen::CountText(std::size_t count, std::string_view query) {
    if (count == 1) return "1 mod";
    if (count > 0) return std::to_string(count) + " mods";
    std::string shown;
    // Counts UTF-8 characters, not bytes: each step takes a lead byte and the continuation bytes
    // (10xxxxxx) after it, so the cut never splits a character. A query of 40 characters is shown
    // whole, one of 41 as its first 40 and the ellipsis.
    std::size_t characters = 0, i = 0;
    for (; i < query.size() && characters < QueryShownInMessage; ++characters) {
        std::size_t start = i++;
        while (i < query.size() && (static_cast<unsigned char>(query[i]) & 0xC0) == 0x80) ++i;
        shown.append(query.substr(start, i - start));
    }
    if (i < query.size()) shown += "\xE2\x80\xA6";
    return "No mods match \xE2\x80\x9C" + shown + "\xE2\x80\x9D";
}

// Catalogues are told apart by pointer, not by content. Every key press may come here while a job
// runs, and `_indexing` keeps it from starting a second one for the same catalogue.
bool SearchScreen::IndexReady(const std::shared_ptr<const JsonImgStruct::Content>& catalogue) {
    if (_index && _indexedCatalogue == catalogue) return true;
    if (_indexing != catalogue) {
        // Set before the task starts, because MakeIndex drops its result when this no longer names
        // its catalogue.
        _indexing = catalogue;
        StartTask(MakeIndex(catalogue));
    }
    return false;
}

// Takes the pointer by value: the coroutine's own copy keeps the catalogue alive across the wait,
// and the job's captured copy does so on the worker.
engine::Task<> SearchScreen::MakeIndex(std::shared_ptr<const JsonImgStruct::Content> catalogue) {
    // Folding the texts of a large catalogue takes longer than a frame.
    // Named, not a temporary of the co_await: the compiler would destroy its captures twice.
    auto job = engine::RunOnWorker([catalogue] { return SearchIndex(*catalogue); });
    SearchIndex index = co_await job;
    // A newer catalogue's index is on its way.
    if (_indexing != catalogue) co_return;
    _indexing.reset();
    _index.emplace(std::move(index));
    _indexedCatalogue = std::move(catalogue);
    // No query can find more entries than this, so later searches fill the vector without
    // reallocating.
    _results.reserve(_index->EntryCount());
    if (_open && field) Search(field->GetText());
}

void SearchScreen::Search(std::string_view query) {
    if (!home) return;
    std::string line;
    // Cleared up front, so the branches that cannot search yet list nothing and the grid is
    // emptied. It also means `_index` is there whenever the loop below has a result to name.
    _results.clear();
    const std::shared_ptr<const JsonImgStruct::Content> catalogue = RunCatalogue::Of(GetEngine()).TryCurrent();
    if (!catalogue) {
        line = NoCatalogueText;
    } else if (!IndexReady(catalogue)) {
        line = PromptText;
    } else {
        _index->Find(query, _results);
        bool words = query.find_first_not_of(" ") != std::string_view::npos;
        line = words ? CountText(_results.size(), query) : PromptText;
    }
    if (countLabel) countLabel->SetText(line);
    std::vector<HomeScreenManager::EntryRef> entries;
    entries.reserve(_results.size());
    for (const SearchIndex::EntryRef& ref : _results)
        entries.push_back({_index->CategoryNames()[ref.category], static_cast<int>(ref.position)});
    home->ListEntries(entries);
}

void SearchScreen::SetGridPadding(bool open) {
    if (!home || !home->cardsContent || gridTopExtra == 0) return;
    if (auto* grid = home->cardsContent->GetComponent<engine::ui::GridLayoutGroup>()) {
        // A relative change, so opening and closing must come in pairs, which the `_open` checks
        // in Open and Close see to. With a top padding of 20 and an extra of 60, opening gives 80
        // and closing 20 again.
        grid->padding.top += open ? gridTopExtra : -gridTopExtra;
        engine::ui::UiSystem::Of(GetEngine()).MarkLayoutDirty(grid->GetObject());
    }
}

void SearchScreen::Open() {
    if (_open) return;
    _open = true;
    _tab = home ? home->currentCategoryObj : engine::Weak<CategoryButtonObj>();
    _scrollY = home && home->cardsContent ? home->cardsContent->Rect().anchoredPosition.y : 0;
    GetObject().SetActive(true);
    // The search covers every category: those still to be read are read now.
    RunCatalogue::Of(GetEngine()).NeedAll();
    if (countBand) countBand->SetActive(true);
    SetGridPadding(true);
    if (field) {
        // A query left from the last time would run again on the first key: start afresh.
        field->SetText("");
        field->Focus();
    }
    Search("");
}

void SearchScreen::Close() {
    if (!_open) return;
    // Cleared first, so that a Close or a catalogue change set off by the steps below finds the
    // search already shut.
    _open = false;
    engine::ui::UiSystem::Of(GetEngine()).Keyboard().ClearFocus();
    if (countBand) countBand->SetActive(false);
    SetGridPadding(false);
    GetObject().SetActive(false);
    if (!home) return;
    // The tab that was open, or, when a new catalogue rebuilt the tabs meanwhile, the one open now.
    bool sameTab = static_cast<bool>(_tab);
    // `_tab` is also empty when no tab was open at the start; the current one is used then too.
    CategoryButtonObj* tab = sameTab ? _tab.Get() : home->currentCategoryObj.Get();
    if (tab) {
        if (tab->IsFavorite)
            home->OpenFavorite(*tab);
        else
            home->OpenCategoryScrll(*tab);
        // Comes after the tab is reopened, which fills the grid anew. The offset belongs to the
        // old tab's content, so another tab does not get it.
        if (sameTab && home->cardsContent) home->cardsContent->Rect().anchoredPosition.y = _scrollY;
    } else {
        home->ListEntries({});
    }
}
