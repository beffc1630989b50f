#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Weak.h"
#include "engine/gfx/DrawList.h"

namespace engine {

class Object;
class Runtime;

// One object of the tree as the scripted user sees it after a frame.
struct UiNode {
    struct TextureInfo {
        int width = 0;
        int height = 0;
        std::string format;  // "RGBA8", "ETC2_RGB8", "ETC2_RGBA8"
    };

    Weak<Object> object;
    // Names from the root down joined by "/"; a sibling whose name an earlier sibling already
    // bears gets "#2", "#3", ... so that every path is unique.
    std::string path;
    std::string name;
    bool active = false;
    // Active in the hierarchy.
    bool visible = false;
    // Screen pixels, origin top left: the bounding box of the rect's four corners.
    gfx::Rect rect;
    // Type names of the behaviours and controls on the object, in order.
    std::vector<std::string> components;
    std::optional<std::string> text;
    // Screen pixels: the box of the glyphs the text draws, for a visible text that draws any,
    // so that text running out of its object shows.
    std::optional<gfx::Rect> textRect;
    std::optional<bool> interactable;
    std::optional<std::string> sprite;
    std::optional<TextureInfo> texture;
    // A child its parent keeps a place for without an object (ui::AbsentChildren): no object,
    // not visible, no components; its own children are those that would show a text, with its
    // rect.
    bool absent = false;
};

// The whole tree, depth first with parents before children (which is drawing order, so a later
// node lies above an earlier one), roots of the active scene first, then the surviving objects.
class UiSnapshot {
public:
    enum class Absent { Leave, Include };
    // With Absent::Include, the children that objects keep absent stand among the real ones, in
    // their places and with their paths (a real child's path is the same either way). They
    // cannot be tapped or waited for, so the snapshots taken every frame leave them out.
    static UiSnapshot Take(Runtime& runtime, Absent absent = Absent::Leave);

    const std::vector<UiNode>& Nodes() const { return _nodes; }
    const UiNode* FindPath(std::string_view path) const;
    // The topmost visible node that shows exactly `text`.
    const UiNode* FindVisibleText(std::string_view text) const;
    // {"screen": {"width", "height"}, "objects": [...]}, the fields of UiNode by their names
    // (rect and textRect as [x, y, width, height]), the optional ones only where they apply.
    std::string ToJson() const;
    // The same text, handed to `sink` in pieces of about a megabyte.
    void WriteJson(const std::function<void(std::string_view)>& sink) const;
    // The text of Take(runtime, absent).ToJson(), printed as the tree is walked: no more than a
    // node and a piece of text are held at once, however many objects there are.
    static void WriteJson(Runtime& runtime, Absent absent, const std::function<void(std::string_view)>& sink);

    int ScreenWidth() const { return _screenWidth; }
    int ScreenHeight() const { return _screenHeight; }

private:
    std::vector<UiNode> _nodes;
    int _screenWidth = 0;
    int _screenHeight = 0;
};

}  // namespace engine
