#pragma once

// Forward declarations of the UI types, so headers can name them without including them.
namespace engine::ui {
class UiSystem;
class UiComponent;
class Canvas;
class Camera;
class CanvasGroup;
class Graphic;
class Image;
class RawImage;
class Text;
class TextSystem;
class Button;
class ScrollRect;
class RectMask;
class BoxCollider;
class LayoutController;
class LayoutElement;
class LayoutGroup;
class HorizontalOrVerticalLayoutGroup;
class HorizontalLayoutGroup;
class VerticalLayoutGroup;
class GridLayoutGroup;
class ContentSizeFitter;
class Animator;
class PointerRouter;
struct Sprite;
struct VisibleNode;
struct PointerEvent;
}  // namespace engine::ui
