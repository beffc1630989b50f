/*
 * Shows a message by filling the label and switching the panel on, then hides it through a delayed
 * call; cancelling earlier delayed calls first keeps an old timer from cutting a new message
 * short.
 */
#include "app/item/ToastView.h"

#include "engine/core/Object.h"
#include "engine/ui/Text.h"

void ToastView::Show(const std::string& text) {
    if (!panel || !label) return;
    CancelInvokes();
    label->SetText(text);
    panel->SetActive(true);
    Invoke(
        [this] {
            if (panel) panel->SetActive(false);
        },
        duration);
}

bool ToastView::IsShowing() const { return panel && panel->ActiveInHierarchy(); }
