#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/item/DownloadsFolder.h"
#include "engine/core/Behaviour.h"
#include "engine/core/Weak.h"

namespace engine {
class Object;
}
namespace engine::ui {
class Button;
class Text;
}  // namespace engine::ui

// The downloads screen: the mods in the downloads folder, newest first, each with its name (the
// catalogue's, or the file name), size and date, a "Share" control (the share sheet, as on the
// detail screen) and a "Delete" control that asks once before it removes the file. With no
// mods it says so and shows where the folder is. It follows the folder while open: a download
// that completes or a deletion shows at once. Main thread only.
class DownloadsScreen : public engine::Behaviour {
public:
    static constexpr const char* EmptyText = "No mods downloaded yet";

    // The controls of one row, made by the scene's template under the list's content.
    struct Row {
        engine::Object* root = nullptr;
        engine::ui::Text* name = nullptr;
        engine::ui::Text* details = nullptr;
        engine::ui::Button* share = nullptr;
        engine::ui::Button* remove = nullptr;
    };
    std::function<Row(engine::Object& content)> rowTemplate;
    engine::Weak<engine::Object> content;
    engine::Weak<engine::Object> emptyState;
    engine::Weak<engine::ui::Text> emptyPath;
    // The question asked before a deletion, with its two answers.
    engine::Weak<engine::Object> confirm;
    engine::Weak<engine::ui::Text> confirmText;
    engine::Weak<engine::ui::Button> confirmDelete;
    engine::Weak<engine::ui::Button> confirmCancel;

    void OnCreate() override;

    void Open();
    void Close();
    bool IsOpen() const;
    // The system's Back: closes the question before a deletion when it is asked, else the screen.
    void Back();
    // Lists the folder again.
    void Rebuild();
    void AskToDelete(const DownloadsFolder::Mod& mod);
    void Share(const DownloadsFolder::Mod& mod);

    const std::vector<DownloadsFolder::Mod>& Mods() const { return _mods; }

    // "3.1 MB · 2026-12-24 18:05" in local time.
    static std::string DetailsText(const DownloadsFolder::Mod& mod);

private:
    void HideConfirm();

    std::vector<DownloadsFolder::Mod> _mods;
    std::vector<engine::Weak<engine::Object>> _rows;
};
