/*
 * Shows the downloads folder as rows and reads the folder again on a change instead of patching
 * the list. Opening, a Changed event while the screen is active and a confirmed deletion lead to
 * Rebuild, which replaces the mods and their row objects together. Row buttons hold their own copy
 * of the mod, so a press does not depend on what the list has become. Deleting goes through the
 * confirm panel, whose button is bound anew for each question.
 */
#include "app/item/DownloadsScreen.h"

#include <ctime>

#include "app/catalogue/RunCatalogue.h"
#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "engine/platform/ShareSheet.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"

void DownloadsScreen::OnCreate() {
    DownloadsFolder::Changed().AddListener(*this, [this] {
        if (IsOpen()) engine::RunGuarded(GetLog(), &GetObject(), [this] { Rebuild(); });
    });
    if (confirmCancel) confirmCancel->onClick.AddPersistentListener(*this, [this] { HideConfirm(); });
}

bool DownloadsScreen::IsOpen() const { return GetObject().ActiveSelf(); }

void DownloadsScreen::Open() {
    GetObject().SetActive(true);
    HideConfirm();
    Rebuild();
}

void DownloadsScreen::Close() {
    HideConfirm();
    GetObject().SetActive(false);
}

void DownloadsScreen::Back() {
    if (confirm && confirm->ActiveSelf())
        HideConfirm();
    else
        Close();
}

void DownloadsScreen::HideConfirm() {
    if (confirm) confirm->SetActive(false);
}

std::string DownloadsScreen::DetailsText(const DownloadsFolder::Mod& mod) {
    char date[32] = "";
    std::tm local{};
    // The time stays 0 when it could not be read; the text is then the size alone, such as "1.5
    // KB" for 1536 bytes, without a 1970 date.
    if (mod.modified > 0 && localtime_r(&mod.modified, &local))
        std::strftime(date, sizeof date, "%Y-%m-%d %H:%M", &local);
    return DownloadsFolder::SizeText(mod.size) + (*date ? std::string(" \xC2\xB7 ") + date : "");
}

void DownloadsScreen::Rebuild() {
    engine::Engine& engine = GetEngine();
    for (auto& row : _rows)
        if (row) engine.Destroy(*row);
    _rows.clear();
    // Held until the end of the call, because List works through a raw pointer. With no catalogue
    // the rows show file names.
    std::shared_ptr<const JsonImgStruct::Content> catalogue = RunCatalogue::Of(engine).TryCurrent();
    _mods = DownloadsFolder::List(engine, catalogue.get());
    if (emptyState) emptyState->SetActive(_mods.empty());
    if (emptyPath) emptyPath->SetText(DownloadsFolder::Folder(engine));
    if (!content || !rowTemplate) return;
    for (const DownloadsFolder::Mod& mod : _mods) {
        Row row = rowTemplate(*content);
        if (row.name) row.name->SetText(mod.name);
        if (row.details) row.details->SetText(DetailsText(mod));
        if (row.share)
            row.share->onClick.AddListener(
                *this, [this, mod] { engine::RunGuarded(GetLog(), &GetObject(), [&] { Share(mod); }); });
        if (row.remove) row.remove->onClick.AddListener(*this, [this, mod] { AskToDelete(mod); });
        if (row.root) _rows.emplace_back(*row.root);
    }
}

void DownloadsScreen::AskToDelete(const DownloadsFolder::Mod& mod) {
    if (!confirm || !confirmDelete) return;
    if (confirmText) confirmText->SetText("Delete \xE2\x80\x9C" + mod.name + "\xE2\x80\x9D?");
    // Without this, the listener of an earlier, cancelled question would delete that mod too.
    confirmDelete->onClick.RemoveAllListeners();
    confirmDelete->onClick.AddListener(*this, [this, mod] {
        HideConfirm();
        std::string error;
        if (DownloadsFolder::Delete(GetEngine(), mod, error)) {
            GetLog().Info("Deleted the mod " + mod.path);
        } else {
            GetLog().Error("Delete failed: " + error, &GetObject());
        }
        // Needed after a failure too, which raises no Changed: a file that has already vanished
        // must lose its row.
        Rebuild();
    });
    confirm->SetActive(true);
}

void DownloadsScreen::Share(const DownloadsFolder::Mod& mod) {
    GetLog().Info("Share " + mod.path);
    engine::ShareSheet::Of(GetEngine()).Show(engine::ShareRequest().AddFile(mod.path).SetSubject(mod.name));
}
