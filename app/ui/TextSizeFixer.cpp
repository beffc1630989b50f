/*
 * The label is fetched in OnCreate(), ahead of Start(), which looks up the device language and
 * walks the table for it.
 */
#include "app/ui/TextSizeFixer.h"

#include "app/ui/RequiredComponent.h"
#include "app/ui/SystemLanguage.h"
#include "engine/core/Object.h"

void TextSizeFixer::OnCreate() { toFixTexttRef = &RequireComponent<engine::ui::Text>(GetObject()); }

void TextSizeFixer::Start() { SetTextSizeFix(); }

void TextSizeFixer::SetTextSizeFix() {
    engine::ui::Text* label = toFixTexttRef.Get();
    if (!label) return;
    const std::string& language = SystemLanguage::Of(GetEngine());
    for (const LanguageSizes& sizes : languageSizesPP) {
        if (sizes.Language() != language) continue;
        // The loop goes on after a match: rows of 10 to 20 and then 12 to 24 for the same language
        // leave 12 to 24.
        label->SetAutoSizeRange(sizes.MinSize(), sizes.MaxSize());
    }
}
