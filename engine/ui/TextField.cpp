/*
 * Runs a one-line text input on top of a buffer that holds the text, caret and selection. Clicks,
 * keys and typed text change the buffer first, and Refresh then copies its state into the label,
 * caret and selection objects. CaretPositions shapes the text and caches the caret offsets with
 * their x, the text width and the direction; Refresh and OnPointerClick call it before they read
 * that cache. Create builds the object tree and wires the parts, which has to happen before Start,
 * where the clear button gets its listener.
 */
#include "engine/ui/TextField.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "engine/gfx/text/ShapedText.h"
#include "engine/gfx/text/TextShaper.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/KeyboardRouter.h"
#include "engine/ui/RectMask.h"
#include "engine/ui/Text.h"
#include "engine/ui/TextSystem.h"
#include "engine/ui/UiSystem.h"

namespace engine::ui {

namespace {

// Fills the parent, less an inset at the left and right. Both insets are given as positive
// distances; the right one is negated because the max offset counts from the parent's right edge,
// so 20 and 51 become offsets of 20 and -51.
Object& Stretched(Object& parent, std::string name, float left, float right) {
    Object& o = parent.CreateChild(std::move(name));
    o.Rect().anchorMin = {0, 0};
    o.Rect().anchorMax = {1, 1};
    o.Rect().pivot = {0.5f, 0.5f};
    o.Rect().SetOffsetMin({left, 0});
    o.Rect().SetOffsetMax({-right, 0});
    return o;
}

// A child whose pivot sits on the parent's left edge, halfway up.
Object& AtLeftEdge(Object& parent, std::string name, Vec2 pivot) {
    Object& o = parent.CreateChild(std::move(name));
    o.Rect().anchorMin = o.Rect().anchorMax = {0, 0.5f};
    o.Rect().pivot = pivot;
    return o;
}

}  // namespace

TextField& TextField::Create(Object& parent, std::string name, std::string placeholderText, float fontSize,
                             float padding) {
    Object& object = parent.CreateChild(std::move(name));
    object.AddComponent<Image>().color = {1, 1, 1, 1};
    // Serves both as the clear button's width and as the viewport's right inset, so the text stops
    // where the button begins. A font size of 32 gives 51.2, rounded to 51.
    float clearWidth = std::round(fontSize * 1.6f);

    Object& view = Stretched(object, "Viewport", padding, clearWidth);
    view.AddComponent<RectMask>();
    Object& selectionObject = AtLeftEdge(view, "Selection", {0, 0.5f});
    auto& selection = selectionObject.AddComponent<Image>();
    selection.color = {0.2f, 0.45f, 0.95f, 0.3f};
    // The raycast takes the topmost object with a willing target, so the parts inside the viewport
    // opt out and a click on them reaches the field's own image.
    selection.raycastTarget = false;
    selectionObject.SetActive(false);

    Object& placeholderObject = Stretched(view, "Placeholder", 0, 0);
    auto& hint = placeholderObject.AddComponent<Text>();
    hint.SetText(std::move(placeholderText));
    hint.SetFontSize(fontSize);
    hint.SetWrapping(TextWrapping::NoWrap);
    hint.SetAlignment(HorizontalAlignment::Start, VerticalAlignment::Middle);
    hint.color = {0.55f, 0.57f, 0.62f, 1};
    hint.raycastTarget = false;

    Object& labelObject = AtLeftEdge(view, "Text", {0, 0.5f});
    auto& label = labelObject.AddComponent<Text>();
    label.SetFontSize(fontSize);
    label.SetWrapping(TextWrapping::NoWrap);
    label.SetAlignment(HorizontalAlignment::Start, VerticalAlignment::Middle);
    label.color = {0.1f, 0.11f, 0.14f, 1};
    label.raycastTarget = false;

    Object& caretObject = AtLeftEdge(view, "Caret", {0.5f, 0.5f});
    caretObject.Rect().sizeDelta = {2, std::round(fontSize * 1.25f)};
    auto& caret = caretObject.AddComponent<Image>();
    caret.color = {0.2f, 0.45f, 0.95f, 1};
    caret.raycastTarget = false;
    caretObject.SetActive(false);

    Object& clearObject = object.CreateChild("Clear");
    clearObject.Rect().anchorMin = {1, 0};
    clearObject.Rect().anchorMax = {1, 1};
    clearObject.Rect().pivot = {1, 0.5f};
    clearObject.Rect().sizeDelta = {clearWidth, 0};
    // The cross below is no raycast target, so this fully transparent image is what the pointer
    // can hit for the button.
    clearObject.AddComponent<Image>().color = {1, 1, 1, 0};
    auto& clear = clearObject.AddComponent<Button>();
    Object& crossObject = Stretched(clearObject, "Label", 0, 0);
    auto& cross = crossObject.AddComponent<Text>();
    cross.SetText("\xC3\x97");
    cross.SetFontSize(fontSize);
    cross.SetAlignment(HorizontalAlignment::Center, VerticalAlignment::Middle);
    cross.color = {0.45f, 0.47f, 0.52f, 1};
    cross.raycastTarget = false;
    clearObject.SetActive(false);

    auto& field = object.AddComponent<TextField>();
    field.viewport = &view;
    field.textLabel = &label;
    field.placeholder = &hint;
    field.caret = &caret;
    field.selection = &selection;
    field.clearButton = &clear;
    return field;
}

// The listener is attached here and nowhere else: a clear button wired after this has run does not
// clear the field.
void TextField::Start() {
    if (clearButton) {
        // The button keeps the callback, so it holds the field weakly and does nothing once the
        // field is gone.
        Weak<TextField> self(*this);
        clearButton->onClick.AddPersistentListener(*this, [self] {
            if (!self) return;
            self->SetText("");
            self->Focus();
        });
    }
    Refresh();
}

// The label and caret are refreshed even when the buffer reports no change; the event is not
// raised then.
void TextField::SetText(std::string_view text) { Edited(_buffer.SetText(text)); }

// Does nothing while the object is hidden. The focused flag is not set here but in OnFocusGained.
void TextField::Focus() {
    if (GetObject().ActiveInHierarchy()) UiSystem::Of(GetEngine()).Keyboard().Focus(*this);
}

bool TextField::IsFocused() const { return _focused; }

// A hidden field must not go on receiving keys. The check keeps a field without the focus from
// taking it away from another control.
void TextField::OnDisable() {
    if (_focused) UiSystem::Of(GetEngine()).Keyboard().ClearFocus();
}

void TextField::OnFocusGained() {
    _focused = true;
    // Restarting the blink puts its phase at 0, so the caret shows at once.
    _blinkStart = GetEngine().Time();
    Refresh();
}

void TextField::OnFocusLost() {
    _focused = false;
    Refresh();
}

// Turns the screen x into the label's units and picks the nearest caret position. With a viewport
// 400 units wide that covers 800 pixels, the scale is 2, and a click 100 pixels from its left edge
// is at 50 plus the scroll.
void TextField::OnPointerClick(const PointerEvent& event) {
    Focus();
    if (!viewport) return;
    // Must come before the text width and direction are read below, as it brings them up to date.
    // Without fonts it is empty: the field still gets the focus, but the caret stays put.
    std::vector<std::pair<std::size_t, float>> positions = CaretPositions();
    if (positions.empty()) return;
    Rect bounds = viewport->Rect().WorldBounds();
    float localWidth = viewport->Rect().LocalRect().width;
    float scale = localWidth > 0 ? bounds.width / localWidth : 1;
    float x = (event.position.x - bounds.x) / scale + _scroll;
    float labelWidth = std::max(localWidth, _textWidth + 4);
    // Right-to-left text ends at the label's right edge while the positions count from the text's
    // own left edge. Text 100 wide in a label 400 wide starts at 300, so 300 is taken off.
    if (_rightToLeft) x -= labelWidth - _textWidth;
    auto nearest = std::min_element(positions.begin(), positions.end(), [x](const auto& a, const auto& b) {
        return std::abs(a.second - x) < std::abs(b.second - x);
    });
    _buffer.PlaceCaret(nearest->first);
    _blinkStart = GetEngine().Time();
    Refresh();
}

// Returns whether the key was used up. Caret moves pass false to Edited, which restarts the blink
// and refreshes without raising onValueChanged.
bool TextField::OnKey(const KeyEvent& key) {
    // Left and right follow the screen: in right-to-left text, left reads on.
    bool reversed = _rightToLeft;
    switch (key.key) {
        case gfx::Key::Backspace:
            Edited(_buffer.Backspace());
            return true;
        case gfx::Key::Delete:
            Edited(_buffer.Delete());
            return true;
        case gfx::Key::Left:
            reversed ? _buffer.MoveRight(key.Shift()) : _buffer.MoveLeft(key.Shift());
            Edited(false);
            return true;
        case gfx::Key::Right:
            reversed ? _buffer.MoveLeft(key.Shift()) : _buffer.MoveRight(key.Shift());
            Edited(false);
            return true;
        case gfx::Key::Home:
            _buffer.MoveHome(key.Shift());
            Edited(false);
            return true;
        case gfx::Key::End:
            _buffer.MoveEnd(key.Shift());
            Edited(false);
            return true;
        case gfx::Key::A:
            if (key.Control()) {
                _buffer.SelectAll();
                Edited(false);
            }
            return true;
        // Letters type as text (which comes separately); with Control they copy, paste and cut.
        case gfx::Key::C:
        case gfx::Key::X:
            // Without a selection the clipboard keeps what it had.
            if (key.Control() && _buffer.HasSelection()) {
                UiSystem& ui = UiSystem::Of(GetEngine());
                ui.SetClipboardText(
                    _buffer.Text().substr(_buffer.SelectionStart(), _buffer.SelectionEnd() - _buffer.SelectionStart()));
                // Inserting nothing replaces the selection with nothing. It has to follow the copy
                // above, which still needs the selection.
                if (key.key == gfx::Key::X) Edited(_buffer.Insert({}));
            }
            return true;
        case gfx::Key::V:
            if (key.Control()) Edited(_buffer.Insert(UiSystem::Of(GetEngine()).ClipboardText()));
            return true;
        case gfx::Key::Enter:
            onSubmit.Invoke();
            return true;
        case gfx::Key::Escape:
            if (onCancel.ListenerCount() == 0) return false;
            onCancel.Invoke();
            return true;
        default:
            return false;
    }
}

void TextField::OnTextInput(std::string_view text) { Edited(_buffer.Insert(text)); }

// The event comes last, so a listener finds the label and caret already matching the new text, and
// may itself call SetText.
void TextField::Edited(bool changed) {
    _blinkStart = GetEngine().Time();
    Refresh();
    if (changed) onValueChanged.Invoke(_buffer.Text());
}

namespace {

// The runs in visual order: from the highest level down to the lowest odd one, every stretch of
// runs at that level or above reads reversed (rule L2 of the bidi algorithm).
std::vector<std::size_t> VisualOrder(const gfx::ShapedParagraph& paragraph) {
    std::vector<std::size_t> order(paragraph.runs.size());
    std::iota(order.begin(), order.end(), 0);
    // With no odd level the 255 stays, the loop below never runs and the runs keep their logical
    // order.
    std::uint8_t highest = 0, lowestOdd = 255;
    for (const gfx::ShapedRun& run : paragraph.runs) {
        highest = std::max(highest, run.level);
        if (run.level % 2) lowestOdd = std::min(lowestOdd, run.level);
    }
    // For levels 1, 2, 1 (a number inside right-to-left text), level 2 reverses the middle run
    // alone and level 1 then reverses all three, giving the order 2, 1, 0.
    for (int level = highest; level >= lowestOdd && level > 0; --level) {
        for (std::size_t i = 0; i < order.size();) {
            if (paragraph.runs[order[i]].level < level) {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < order.size() && paragraph.runs[order[j]].level >= level) ++j;
            std::reverse(order.begin() + static_cast<std::ptrdiff_t>(i),
                         order.begin() + static_cast<std::ptrdiff_t>(j));
            i = j;
        }
    }
    return order;
}

}  // namespace

// Also sets the text width, the direction and the positions that CaretX reads, so it is called for
// these effects as well as for its result. Without a label or fonts it returns early and leaves
// them as they were.
std::vector<std::pair<std::size_t, float>> TextField::CaretPositions() {
    TextSystem* system = UiSystem::Of(GetEngine()).Text();
    if (!textLabel || !system) return {};
    const std::string& text = _buffer.Text();
    // The cached text starts out empty and so equals an empty field's text; the check for stored
    // positions makes the first call compute them all the same.
    if (!_positions.empty() && _positionsText == text) return _positions;
    _positionsText = text;
    _positions.clear();
    _textWidth = 0;
    _rightToLeft = false;
    float size = textLabel->FontSize();
    const gfx::ShapedText& shaped = system->Shaper().Shape(text, textLabel->GetFontStyle(), textLabel->GetDirection());
    if (shaped.paragraphs.empty()) {
        _positions.push_back({0, 0});
        return _positions;
    }
    // The buffer turns line breaks into spaces, so the first paragraph is taken as the whole line.
    const gfx::ShapedParagraph& paragraph = shaped.paragraphs.front();
    _rightToLeft = paragraph.rightToLeft;

    const std::vector<std::size_t> order = VisualOrder(paragraph);

    // Each cluster's leading and trailing edge (where a caret before and after it stands).
    struct Edge {
        float leading = 0;
        float trailing = 0;
    };
    std::vector<Edge> edges(paragraph.clusters.size());
    float x = 0;
    // The pen x moves from left to right over the runs in visual order. Clusters are stored in
    // reading order, so a right-to-left run is walked from its last cluster back. Three clusters
    // of 10 in such a run put the first one at 20 to 30, with its leading edge at 30 and its
    // trailing edge at 20.
    for (std::size_t r : order) {
        const gfx::ShapedRun& run = paragraph.runs[r];
        bool rtl = run.level % 2;
        for (std::uint32_t k = 0; k < run.clusterEnd - run.clusterStart; ++k) {
            std::uint32_t i = rtl ? run.clusterEnd - 1 - k : run.clusterStart + k;
            float advance = paragraph.clusters[i].advance * size;
            edges[i] = rtl ? Edge{x + advance, x} : Edge{x, x + advance};
            x += advance;
        }
    }
    _textWidth = x;

    const auto& clusters = paragraph.clusters;
    for (std::size_t offset : _buffer.Boundaries()) {
        if (clusters.empty()) {
            _positions.push_back({offset, 0});
            continue;
        }
        // No cluster starts at the end of the text, so the caret stands at the trailing edge of
        // the last one in reading order, which is its left edge in right-to-left text.
        if (offset >= text.size()) {
            _positions.push_back({offset, edges.back().trailing});
            continue;
        }
        // The cluster holding the offset; a boundary inside one (a ligature of two letters)
        // stands in proportion between its edges.
        auto it = std::upper_bound(clusters.begin(), clusters.end(), offset,
                                   [](std::size_t o, const gfx::ShapedCluster& c) { return o < c.byteOffset; });
        // The search finds the first cluster that starts after the offset, so the one before it
        // holds the offset. With clusters at bytes 0, 2 and 5, offset 3 finds index 2 and steps
        // back to 1; that cluster spans 2 to 5, and the part is one third.
        std::size_t i = it == clusters.begin() ? 0 : static_cast<std::size_t>(it - clusters.begin()) - 1;
        std::size_t start = clusters[i].byteOffset;
        std::size_t end = i + 1 < clusters.size() ? clusters[i + 1].byteOffset : text.size();
        float part =
            end > start && offset > start ? static_cast<float>(offset - start) / static_cast<float>(end - start) : 0;
        _positions.push_back({offset, edges[i].leading + (edges[i].trailing - edges[i].leading) * part});
    }
    return _positions;
}

// Reads the positions left by the last CaretPositions call. An offset that is not among them gets
// the last position, and 0 comes back when there are none.
float TextField::CaretX(std::size_t offset) {
    for (const auto& [at, x] : _positions)
        if (at == offset) return x;
    return _positions.empty() ? 0 : _positions.back().second;
}

// Refreshing on each update moves the blink on and picks up a resized viewport or edits made
// directly through Buffer().
void TextField::Update() { Refresh(); }

void TextField::Refresh() {
    bool empty = _buffer.Text().empty();
    if (placeholder) placeholder->GetObject().SetActive(empty);
    if (clearButton) clearButton->GetObject().SetActive(!empty);
    if (!textLabel || !viewport) return;
    textLabel->SetText(_buffer.Text());
    CaretPositions();
    float viewWidth = viewport->Rect().LocalRect().width;
    float viewHeight = viewport->Rect().LocalRect().height;
    // The label is never narrower than the viewport, so short text can still align to either side.
    // The 4 spare units match the margin below and leave room for the caret after the last letter.
    float labelWidth = std::max(viewWidth, _textWidth + 4);
    float shift = _rightToLeft ? labelWidth - _textWidth : 0;
    float caretX = shift + CaretX(_buffer.Caret());
    // Scroll just enough to keep the caret in view, and no further than the text goes.
    const float margin = 4;
    // With a view of 300 and text of 500, a caret at 500 gives a scroll of 500 - 300 + 4 = 204,
    // just the most a label of 504 allows. Moving the caret back to 100 then brings the scroll to
    // 96.
    if (caretX - _scroll > viewWidth - margin) _scroll = caretX - viewWidth + margin;
    if (caretX - _scroll < margin) _scroll = caretX - margin;
    // Pulls the scroll back after the text got shorter or the viewport wider.
    _scroll = std::clamp(_scroll, 0.0f, std::max(0.0f, labelWidth - viewWidth));

    Object& label = textLabel->GetObject();
    if (label.Rect().sizeDelta.x != labelWidth || label.Rect().sizeDelta.y != viewHeight ||
        label.Rect().anchoredPosition.x != -_scroll) {
        label.Rect().sizeDelta = {labelWidth, viewHeight};
        label.Rect().anchoredPosition = {-_scroll, 0};
    }
    if (caret) {
        // One cycle is two periods: at 0.5 seconds each, the caret shows at phase 0.3 and is
        // hidden at 0.7.
        double phase = std::fmod(GetEngine().Time() - _blinkStart, 2 * blinkPeriod);
        bool shown = _focused && !_buffer.HasSelection() && phase < blinkPeriod;
        caret->GetObject().SetActive(shown);
        caret->GetObject().Rect().anchoredPosition = {caretX - _scroll, 0};
    }
    if (selection) {
        bool shown = _buffer.HasSelection();
        selection->GetObject().SetActive(shown);
        if (shown) {
            // The anchor may lie on either side of the caret, hence the smaller x as the left edge
            // and the absolute difference as the width.
            float a = shift + CaretX(_buffer.Anchor()) - _scroll;
            float b = caretX - _scroll;
            selection->GetObject().Rect().anchoredPosition = {std::min(a, b), 0};
            selection->GetObject().Rect().sizeDelta = {std::abs(b - a), std::round(textLabel->FontSize() * 1.3f)};
        }
    }
}

}  // namespace engine::ui
