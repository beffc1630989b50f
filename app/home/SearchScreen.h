#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/home/SearchIndex.h"
#include "engine/core/Behaviour.h"
#include "engine/core/Task.h"
#include "engine/core/Weak.h"

class CategoryButtonObj;
class HomeScreenManager;
namespace engine {
class Object;
}
namespace engine::ui {
class Text;
class TextField;
}  // namespace engine::ui

// Search over the whole catalogue. Open lays the search bar (a text field and a close button)
// over the tab row and focuses the field, so that typing goes straight into it; every change of
// the query fills the home screen's grid with the matching entries of every category, in
// catalogue order, and the line under the bar says how many match. Close (the close button,
// Escape in the field, or the app's Back action) reopens the tab that was open, scrolled where
// it was. The search index is made once per catalogue, on a worker, at the first query:
// until it is there, the line under the bar keeps its prompt, and the query then runs. Main
// thread only.
class SearchScreen : public engine::Behaviour {
public:
    static constexpr std::size_t QueryShownInMessage = 40;

    engine::Weak<HomeScreenManager> home;
    engine::Weak<engine::ui::TextField> field;
    // The line under the bar: the count, or why there is nothing.
    engine::Weak<engine::ui::Text> countLabel;
    engine::Weak<engine::Object> countBand;
    // Grid padding added at the top while the count line shows, so the first row stays clear.
    float gridTopExtra = 0;

    void Start() override;

    void Open();
    void Close();
    bool IsOpen() const { return _open; }
    // Runs the query now, as a change of the field's text does.
    void Search(std::string_view query);

    // "1 mod", "3 mods", or "No mods match “…”" (the query cut to QueryShownInMessage
    // characters with an ellipsis).
    static std::string CountText(std::size_t count, std::string_view query);
    const std::vector<SearchIndex::EntryRef>& Results() const { return _results; }

private:
    void SetGridPadding(bool open);
    // Whether the index of the run's catalogue is there to search; starts making it when not.
    bool IndexReady(const std::shared_ptr<const JsonImgStruct::Content>& catalogue);
    engine::Task<> MakeIndex(std::shared_ptr<const JsonImgStruct::Content> catalogue);

    bool _open = false;
    std::optional<SearchIndex> _index;
    // The catalogue the index was made from, held so that a new one is told from it.
    std::shared_ptr<const JsonImgStruct::Content> _indexedCatalogue;
    // The catalogue whose index a worker is making.
    std::shared_ptr<const JsonImgStruct::Content> _indexing;
    std::vector<SearchIndex::EntryRef> _results;
    // Where the home screen was when the search opened.
    engine::Weak<CategoryButtonObj> _tab;
    float _scrollY = 0;
};
