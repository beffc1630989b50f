/*
 * Passes a paragraph's text to its Text component, which must be set.
 */
#include "app/catalogue/GuideParagraph.h"

#include <stdexcept>

#include "engine/ui/Text.h"

void GuideParagraph::SetText(std::string text) {
    if (!mainText) throw std::runtime_error("GuideParagraph: mainText is not set");
    mainText->SetText(std::move(text));
}
