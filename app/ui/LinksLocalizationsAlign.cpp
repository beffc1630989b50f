/*
 * Start() fetches the label and then aligns it by splitting one alignment number into a column and
 * a row. AdjustTextAlign() does nothing while the label reference is empty, as it is before
 * Start().
 */
#include "app/ui/LinksLocalizationsAlign.h"

#include <stdexcept>
#include <string>

#include "app/ui/RequiredComponent.h"
#include "engine/core/Object.h"

void LinksLocalizationsAlign::Start() {
    _toFixText = &RequireComponent<engine::ui::Text>(GetObject());
    AdjustTextAlign();
}

void LinksLocalizationsAlign::AdjustTextAlign() {
    engine::ui::Text* label = _toFixText.Get();
    if (!label) return;
    using engine::ui::HorizontalAlignment;
    using engine::ui::VerticalAlignment;
    static constexpr HorizontalAlignment columns[] = {HorizontalAlignment::Left, HorizontalAlignment::Center,
                                                      HorizontalAlignment::Right};
    static constexpr VerticalAlignment rows[] = {VerticalAlignment::Top, VerticalAlignment::Middle,
                                                 VerticalAlignment::Bottom};
    int value = static_cast<int>(desireAlign);
    if (value < 0 || value > 8) throw std::out_of_range("Not a text alignment: " + std::to_string(value));
    // The values run row by row, three columns to a row: 5 gives column 5 % 3 = 2, Right, and row
    // 5 / 3 = 1, Middle.
    label->SetAlignment(columns[value % 3], rows[value / 3]);
}
