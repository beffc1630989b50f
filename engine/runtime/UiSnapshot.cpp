/*
 * Walks the engine's object tree depth first and turns each object into a UiNode, which is either
 * kept for lookup or printed as JSON. VisitAll starts at the roots, and Visit hands each finished
 * node to an Emit callback before going on to its children. Take's callback stores the node, while
 * that of the static WriteJson prints it at once. Both ways of printing go through JsonPrinter, so
 * they give the same layout. Siblings share a count of names that makes their paths, so the order
 * in which they are counted must stay the same in every mode.
 */
#include "engine/runtime/UiSnapshot.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <typeinfo>

#include "engine/core/Component.h"
#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "engine/gfx/Texture.h"
#include "engine/gfx/TextureFormat.h"
#include "engine/runtime/Runtime.h"
#include "engine/ui/AbsentChildren.h"
#include "engine/ui/Button.h"
#include "engine/ui/Geometry.h"
#include "engine/ui/Image.h"
#include "engine/ui/RawImage.h"
#include "engine/ui/Sprite.h"
#include "engine/ui/Text.h"

namespace engine {

namespace {

// The class name without its namespaces, e.g. "Button" for engine::ui::Button.
std::string TypeName(const Component& component) {
    const char* mangled = typeid(component).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    // The demangled text is a malloc'd buffer, so it is copied into the string before being freed.
    // When demangling fails the mangled name stands, and free gets a null pointer, which does
    // nothing.
    std::string name = status == 0 && demangled ? demangled : mangled;
    std::free(demangled);
    // Only a "::" outside angle brackets moves the cut, so template arguments keep their
    // namespaces: "a::Box<b::Item>" is cut at 3 and gives "Box<b::Item>".
    size_t depth = 0, cut = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '<')
            ++depth;
        else if (name[i] == '>')
            --depth;
        else if (depth == 0 && name[i] == ':' && i + 1 < name.size() && name[i + 1] == ':')
            cut = i + 2;
    }
    return name.substr(cut);
}

UiNode::TextureInfo Describe(const gfx::Texture& texture) {
    return {texture.Width(), texture.Height(), std::string(gfx::TextureFormatName(texture.Format()))};
}

// The box of the glyphs a text draws, from its rect's top-left corner on screen.
std::optional<gfx::Rect> InkOf(ui::Text& text, const gfx::Rect& rect) {
    const gfx::TextLayoutResult* layout = text.LayoutNow();
    if (!layout || layout->quads.empty()) return std::nullopt;
    // The box starts as a point at the first quad's corner and grows over all quads. Quads at x 2
    // (width 5) and x 8 (width 4) in a rect at x 100 give x 102 and width 10.
    float left = layout->quads[0].x, top = layout->quads[0].y, right = left, bottom = top;
    for (const gfx::GlyphQuad& q : layout->quads) {
        left = std::min(left, q.x);
        top = std::min(top, q.y);
        right = std::max(right, q.x + q.width);
        bottom = std::max(bottom, q.y + q.height);
    }
    return gfx::Rect{rect.x + left, rect.y + top, right - left, bottom - top};
}

// What the controls on the object show: text, interactable, sprite and texture.
void DescribeControls(const Object& object, UiNode& node) {
    if (auto* text = object.GetComponent<ui::Text>()) {
        node.text = text->GetText();
        // The text is recorded for hidden objects too, but a layout is asked for only when there
        // is something visible to measure.
        if (node.visible && !node.text->empty()) node.textRect = InkOf(*text, node.rect);
    }
    if (auto* button = object.GetComponent<ui::Button>()) node.interactable = button->IsInteractable();
    if (auto* image = object.GetComponent<ui::Image>()) {
        if (const ui::Sprite* sprite = image->GetSprite()) {
            node.sprite = sprite->name;
            if (const gfx::Texture* texture = sprite->texture.Get()) node.texture = Describe(*texture);
        }
    }
    // Runs after the Image branch, so on an object with both, a RawImage that has a texture
    // decides the texture reported.
    if (auto* raw = object.GetComponent<ui::RawImage>())
        if (const gfx::Texture* texture = raw->GetTexture()) node.texture = Describe(*texture);
}

// Counts the name as well as building the path, so call it exactly once per sibling, in sibling
// order. With a fresh `seen`, two children named "Row" get "/Row" and "/Row#2".
std::string ChildPath(const std::string& path, const std::string& name, std::map<std::string, int>& seen) {
    int count = ++seen[name];
    return path + "/" + name + (count > 1 ? "#" + std::to_string(count) : "");
}

// The screen box of a rect in the object's own rect space.
gfx::Rect ScreenRectIn(Runtime& runtime, const Object& object, const Rect& local) {
    // All four corners are transformed because a rotated rect's extremes may lie at any of them: a
    // 10 by 10 square turned by 45 degrees needs a box about 14.1 wide. The box is taken in world
    // space and converted to a frame rect at the end.
    const Affine2 m = object.Rect().LocalToWorld();
    const Vec2 corners[] = {{local.x, local.y},
                            {local.x + local.width, local.y},
                            {local.x, local.y + local.height},
                            {local.x + local.width, local.y + local.height}};
    Vec2 low = m.Apply(corners[0]), high = low;
    for (Vec2 corner : corners) {
        Vec2 p = m.Apply(corner);
        low = {std::min(low.x, p.x), std::min(low.y, p.y)};
        high = {std::max(high.x, p.x), std::max(high.y, p.y)};
    }
    return ui::geometry::ToFrameRect({low.x, low.y, high.x - low.x, high.y - low.y},
                                     static_cast<float>(runtime.ScreenHeight()));
}

using Emit = std::function<void(UiNode&&)>;

// Emits a node for the absent child, then one for each text it would show. `object`, `active` and
// `visible` keep their defaults, so FindVisibleText passes over these nodes.
void AddAbsent(Runtime& runtime, const Object& parent, const ui::AbsentChild& child, const std::string& path,
               const Emit& emit) {
    UiNode node;
    node.path = path;
    node.name = child.name;
    node.rect = ScreenRectIn(runtime, parent, child.rect);
    node.absent = true;
    // Kept aside because the node is moved away before the text nodes need its rect.
    const gfx::Rect rect = node.rect;
    emit(std::move(node));
    // A count of its own, since the text nodes are siblings under the absent child and not under
    // `parent`.
    std::map<std::string, int> seen;
    for (const auto& [name, text] : child.texts) {
        UiNode shows;
        shows.path = ChildPath(path, name, seen);
        shows.name = name;
        shows.rect = rect;
        shows.text = text;
        shows.absent = true;
        emit(std::move(shows));
    }
}

void Visit(Runtime& runtime, Object& object, const std::string& path, UiSnapshot::Absent absent, const Emit& out) {
    UiNode node;
    node.object = Weak<Object>(&object);
    node.path = path;
    node.name = object.Name();
    node.active = object.ActiveSelf();
    node.visible = object.ActiveInHierarchy();
    node.rect = runtime.ScreenRectOf(object);
    const ui::AbsentChildren* keepsAbsent = nullptr;
    for (Component* component : object.Components()) {
        node.components.push_back(TypeName(*component));
        // AbsentChildren is a separate interface and not a Component, hence the dynamic_cast. The
        // first component that implements it speaks for the object.
        if (!keepsAbsent) keepsAbsent = dynamic_cast<const ui::AbsentChildren*>(component);
    }
    DescribeControls(object, node);
    // Emitting before the recursion is what puts parents ahead of their children. The node is
    // moved from here on and must not be read again.
    out(std::move(node));

    // One count serves the absent children before, the real ones and the absent ones after. With
    // two absent "Card" children in front, the first real "Card" becomes "Card#3" in both modes:
    // Include counts them through ChildPath, Leave through CountAbsentBefore. Those after the real
    // children cannot change a real path, so Leave ignores them.
    std::map<std::string, int> seen;
    std::vector<ui::AbsentChild> before, after;
    if (keepsAbsent) {
        if (absent == UiSnapshot::Absent::Include)
            keepsAbsent->DescribeAbsent(before, after);
        else
            keepsAbsent->CountAbsentBefore(seen);
    }
    for (const ui::AbsentChild& child : before)
        AddAbsent(runtime, object, child, ChildPath(path, child.name, seen), out);
    for (Object* child : object.Children()) Visit(runtime, *child, ChildPath(path, child->Name(), seen), absent, out);
    for (const ui::AbsentChild& child : after)
        AddAbsent(runtime, object, child, ChildPath(path, child.name, seen), out);
}

// Roots are numbered among themselves and their paths have no leading slash: a second root named
// "Canvas" becomes "Canvas#2".
void VisitAll(Runtime& runtime, UiSnapshot::Absent absent, const Emit& emit) {
    std::map<std::string, int> seen;
    for (Object* root : runtime.GetEngine().Roots()) {
        int count = ++seen[root->Name()];
        Visit(runtime, *root, root->Name() + (count > 1 ? "#" + std::to_string(count) : ""), absent, emit);
    }
}

using nlohmann::ordered_json;

// An object at a depth of `levels`, as the whole document's dump would print it there.
std::string Nested(const ordered_json& value, int levels) {
    // Invalid UTF-8 in a name or a text becomes U+FFFD rather than ending the dump.
    std::string text = value.dump(2, ' ', false, ordered_json::error_handler_t::replace);
    // The margin goes after each line break and not before the first line, which the caller places
    // itself. Line breaks inside strings are escaped by the dump, so only the layout is shifted.
    const std::string margin(static_cast<size_t>(2 * levels), ' ');
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        out += c;
        if (c == '\n') out += margin;
    }
    return out;
}

// Prints the document node by node, so that a dump of many objects never holds them all as one
// JSON tree, nor as one text: the sink takes pieces of about a megabyte.
class JsonPrinter {
public:
    // Only a reference to the sink is kept, so the sink must outlive the printer. The opening text
    // waits in the buffer until the first piece is full or End is called.
    JsonPrinter(const std::function<void(std::string_view)>& sink, int width, int height) : _sink(sink) {
        _out =
            "{\n  \"screen\": " + Nested(ordered_json{{"width", width}, {"height", height}}, 1) + ",\n  \"objects\": [";
    }
    void Add(const UiNode& node) {
        // ordered_json keeps insertion order, so the order of these assignments is the order of
        // the fields in the text.
        ordered_json o;
        o["path"] = node.path;
        o["name"] = node.name;
        o["active"] = node.active;
        o["visible"] = node.visible;
        // Four plain numbers in braces become a JSON array, while the name and value pairs used
        // for the texture become an object.
        o["rect"] = {node.rect.x, node.rect.y, node.rect.width, node.rect.height};
        o["components"] = node.components;
        if (node.text) o["text"] = *node.text;
        if (node.textRect)
            o["textRect"] = {node.textRect->x, node.textRect->y, node.textRect->width, node.textRect->height};
        if (node.interactable) o["interactable"] = *node.interactable;
        if (node.sprite) o["sprite"] = *node.sprite;
        if (node.texture)
            o["texture"] = {
                {"width", node.texture->width}, {"height", node.texture->height}, {"format", node.texture->format}};
        if (node.absent) o["absent"] = true;
        // The comma is written ahead of every node but the first, so no node has to know whether
        // another follows.
        _out += _any ? ",\n    " : "\n    ";
        _any = true;
        _out += Nested(o, 2);
        // Checked after a whole node is added, so a piece ends between nodes and can exceed
        // PieceSize by part of a node.
        if (_out.size() >= PieceSize) {
            _sink(_out);
            _out.clear();
        }
    }
    // Must be called once, after the last Add: it closes the document and hands over what is still
    // buffered. With no nodes the list prints as "[]".
    void End() {
        _out += _any ? "\n  ]\n}\n" : "]\n}\n";
        _sink(_out);
    }

private:
    static constexpr size_t PieceSize = 1 << 20;
    const std::function<void(std::string_view)>& _sink;
    std::string _out;
    bool _any = false;
};

}  // namespace

UiSnapshot UiSnapshot::Take(Runtime& runtime, Absent absent) {
    UiSnapshot snapshot;
    // The size is stored with the nodes, so a later ToJson reports the screen as it was when the
    // snapshot was taken.
    snapshot._screenWidth = runtime.ScreenWidth();
    snapshot._screenHeight = runtime.ScreenHeight();
    VisitAll(runtime, absent, [&snapshot](UiNode&& node) { snapshot._nodes.push_back(std::move(node)); });
    return snapshot;
}

void UiSnapshot::WriteJson(Runtime& runtime, Absent absent, const std::function<void(std::string_view)>& sink) {
    JsonPrinter printer(sink, runtime.ScreenWidth(), runtime.ScreenHeight());
    VisitAll(runtime, absent, [&printer](UiNode&& node) { printer.Add(node); });
    printer.End();
}

// A linear search. The pointer leads into this snapshot's own nodes, so it must not outlive the
// snapshot; null means no such path.
const UiNode* UiSnapshot::FindPath(std::string_view path) const {
    for (const UiNode& node : _nodes)
        if (node.path == path) return &node;
    return nullptr;
}

const UiNode* UiSnapshot::FindVisibleText(std::string_view text) const {
    // Later nodes are drawn above earlier ones, so the search runs from the back and its first
    // match is the topmost.
    for (auto it = _nodes.rbegin(); it != _nodes.rend(); ++it)
        if (it->visible && it->text && *it->text == text) return &*it;
    return nullptr;
}

std::string UiSnapshot::ToJson() const {
    std::string out;
    WriteJson([&out](std::string_view piece) { out += piece; });
    return out;
}

void UiSnapshot::WriteJson(const std::function<void(std::string_view)>& sink) const {
    JsonPrinter printer(sink, _screenWidth, _screenHeight);
    for (const UiNode& node : _nodes) printer.Add(node);
    printer.End();
}

}  // namespace engine
