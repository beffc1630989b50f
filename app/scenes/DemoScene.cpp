/*
 * Builds a scene that exercises pictures, text, layout, scrolling and taps with content made in
 * memory. DemoPictures::Get computes pictures pixel by pixel through Picture functions, encodes
 * them as PNG or as ETC2 blocks in a PKM container, and decodes the embedded JPEG text; the result
 * is built on first use and shared from then on. BuildDemoScene sets up the camera and canvas,
 * then the Add helpers place their parts at fixed positions from top to bottom, with AddPictures
 * turning the encoded bytes into textures.
 */
#include "app/scenes/DemoScene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <string_view>

#include "app/catalogue/SHAKAL.h"
#include "engine/core/Behaviour.h"
#include "engine/core/Engine.h"
#include "engine/gfx/EtcTables.h"
#include "engine/core/Object.h"
#include "engine/core/Scene.h"
#include "engine/gfx/Image.h"
#include "engine/gfx/ImageEncoder.h"
#include "engine/gfx/Texture.h"
#include "engine/ui/Button.h"
#include "engine/ui/Camera.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/ContentSizeFitter.h"
#include "engine/ui/HorizontalLayoutGroup.h"
#include "engine/ui/Image.h"
#include "engine/ui/RawImage.h"
#include "engine/ui/RectMask.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Text.h"
#include "engine/ui/VerticalLayoutGroup.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A 48 x 32 JPEG (a sun over a gradient) made once with libjpeg-turbo at quality 75; the app has
// a JPEG decoder but no encoder.
constexpr const char* DemoJpegBase64 =
    "/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAgGBgcGBQgHBwcJCQgKDBQNDAsLDBkSEw8UHRofHh0aHBwgJC4nICIsIxwcKDcp"
    "LDAxNDQ0Hyc5PTgyPC4zNDL/2wBDAQkJCQwLDBgNDRgyIRwhMjIyMjIyMjIyMjIyMjIyMjIyMjIyMjIyMjIyMjIyMjIyMjIy"
    "MjIyMjIyMjIyMjIyMjL/wAARCAAgADADASIAAhEBAxEB/8QAHwAAAQUBAQEBAQEAAAAAAAAAAAECAwQFBgcICQoL/8QAtRAA"
    "AgEDAwIEAwUFBAQAAAF9AQIDAAQRBRIhMUEGE1FhByJxFDKBkaEII0KxwRVS0fAkM2JyggkKFhcYGRolJicoKSo0NTY3ODk6"
    "Q0RFRkdISUpTVFVWV1hZWmNkZWZnaGlqc3R1dnd4eXqDhIWGh4iJipKTlJWWl5iZmqKjpKWmp6ipqrKztLW2t7i5usLDxMXG"
    "x8jJytLT1NXW19jZ2uHi4+Tl5ufo6erx8vP09fb3+Pn6/8QAHwEAAwEBAQEBAQEBAQAAAAAAAAECAwQFBgcICQoL/8QAtREA"
    "AgECBAQDBAcFBAQAAQJ3AAECAxEEBSExBhJBUQdhcRMiMoEIFEKRobHBCSMzUvAVYnLRChYkNOEl8RcYGRomJygpKjU2Nzg5"
    "OkNERUZHSElKU1RVVldYWVpjZGVmZ2hpanN0dXZ3eHl6goOEhYaHiImKkpOUlZaXmJmaoqOkpaanqKmqsrO0tba3uLm6wsPE"
    "xcbHyMnK0tPU1dbX2Nna4uPk5ebn6Onq8vP09fb3+Pn6/9oADAMBAAIRAxEAPwDi0h9qnSH2q0kPtV2xsftV7Bb7tnmyKm7G"
    "cZOM4r26mLUU5N6I4KFW7SRWtNMurvd9mtpptuN3lxlsZ6ZxViTSry1QPcWk8KE4DSRlRn05FeuWNjb6fapb28aoigAkAAsQ"
    "MZOOpOOtSyxRzxmOaNJI26q6gg/ga+OnxbP2mlP3fXU+jp0HFavU8eSH2qdIfatXUdNWw1Ka2Ri6IRtJHOCAf61GkPtX0Mcb"
    "GpBTi9Hqb0qtnZmYkPtV6w2219bzsCVjlVyB1wDmnpD7VOkPtXnVMQpJxfU+AoV7NNHosciTRJLGco6hlOOoNOribK6u7NGS"
    "3mKKxyRgEZ/GrEt5eXUXlTTFkJyRgDP5V8lLKZKekly/j/XzPq6ebU5R1Tv+BX1J0vNTmnjyUYjBIxnAA/pUSQ+1Wkh9qnSH"
    "2r3Y1lTgoR2SsKlXu7n/2Q==";

// Each character adds 6 bits, and a byte is taken off as soon as 8 are waiting. For "TWFu" the
// values 19, 22, 5 and 46 give the bytes 0x4d, 0x61 and 0x6e.
Bytes DecodeBase64(std::string_view text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        return c == '+' ? 62 : c == '/' ? 63 : -1;
    };
    Bytes out;
    unsigned bits = 0;
    int count = 0;
    for (char c : text) {
        int v = value(c);
        // The padding sign "=" has no value, so it ends the loop like any other foreign character;
        // leftover bits, fewer than 8, are dropped.
        if (v < 0) break;
        bits = (bits << 6) | static_cast<unsigned>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            // Bytes already written stay in the upper bits and are cut off by the cast; shifting
            // them out of the unsigned value later is harmless.
            out.push_back(static_cast<std::uint8_t>(bits >> count));
        }
    }
    return out;
}

// Channels run from 0 to 255 but are held as int, so the encoders can sum and subtract them
// without wrapping.
struct Rgba {
    int r, g, b, a;
};

using Picture = std::function<Rgba(int x, int y)>;

// ETC1 individual mode (valid ETC2 RGB8): each 2 x 4 half of a block gets its mean colour in
// 4 bits and the modifier table that fits it best. Plain, but the blocks are exact ETC.
std::array<std::uint8_t, 8> EncodeColourBlock(const std::array<Rgba, 16>& px) {
    constexpr auto& Tables = engine::gfx::etc::kIntensityTables;
    std::uint64_t block = 0;
    std::uint32_t msb = 0, lsb = 0;
    for (int half = 0; half < 2; ++half) {
        int sum[3] = {0, 0, 0};
        for (int x = half * 2; x < half * 2 + 2; ++x)
            for (int y = 0; y < 4; ++y) {
                const Rgba& p = px[y * 4 + x];
                sum[0] += p.r, sum[1] += p.g, sum[2] += p.b;
            }
        int base4[3];
        // The half has 8 pixels, so sum / 8 is the mean, which is then scaled to 0..15 with
        // rounding. A sum of 1600 gives a mean of 200, then (3000 + 127) / 255 = 12, which decodes
        // to 12 * 17 = 204.
        for (int c = 0; c < 3; ++c) base4[c] = std::clamp((sum[c] / 8 * 15 + 127) / 255, 0, 15);
        int best = 0;
        long bestError = -1;
        std::uint32_t bestIndices[8] = {};
        for (int t = 0; t < 8; ++t) {
            // Indices 0 and 1 add the table's two values, 2 and 3 subtract them, so the high bit
            // of an index is the sign and the low bit picks the value. The order must stay,
            // because the indices are stored as they are.
            const int mods[4] = {Tables[t][0], Tables[t][1], -Tables[t][0], -Tables[t][1]};
            long error = 0;
            std::uint32_t indices[8];
            int n = 0;
            for (int x = half * 2; x < half * 2 + 2; ++x)
                for (int y = 0; y < 4; ++y, ++n) {
                    const Rgba& p = px[y * 4 + x];
                    long pixelBest = -1;
                    for (int i = 0; i < 4; ++i) {
                        long e = 0;
                        const int target[3] = {p.r, p.g, p.b};
                        for (int c = 0; c < 3; ++c) {
                            // Times 17 widens 4 bits to 8 (15 becomes 255). One modifier shifts
                            // all three channels and the sum is clamped, as in a decoder, so the
                            // error measured is the one that will be seen.
                            int d = std::clamp(base4[c] * 17 + mods[i], 0, 255) - target[c];
                            e += d * d;
                        }
                        if (pixelBest < 0 || e < pixelBest) pixelBest = e, indices[n] = static_cast<std::uint32_t>(i);
                    }
                    error += pixelBest;
                }
            // The negative start value lets the first table in; after that a tie keeps the lower
            // table number.
            if (bestError < 0 || error < bestError) {
                bestError = error;
                best = t;
                std::copy(std::begin(indices), std::end(indices), bestIndices);
            }
        }
        // The two halves share a byte per channel: red goes to bits 60 and 56, green to 52 and 48,
        // blue to 44 and 40.
        for (int c = 0; c < 3; ++c) block |= static_cast<std::uint64_t>(base4[c]) << (60 - c * 8 - half * 4);
        // The table numbers land at bits 37 and 34. Bits 33 and 32 stay 0, which selects
        // individual mode and halves that lie side by side.
        block |= static_cast<std::uint64_t>(best) << (37 - half * 3);
        int n = 0;
        for (int x = half * 2; x < half * 2 + 2; ++x)
            for (int y = 0; y < 4; ++y, ++n) {
                // ETC numbers pixels down the columns while px is stored by rows: the pixel at x =
                // 2, y = 1 is bit 9 here but px[6].
                int bit = x * 4 + y;
                msb |= (bestIndices[n] >> 1) << bit;
                lsb |= (bestIndices[n] & 1) << bit;
            }
    }
    // The high index bits fill bits 31 to 16 and the low ones bits 15 to 0.
    block |= static_cast<std::uint64_t>(msb) << 16 | lsb;
    std::array<std::uint8_t, 8> out;
    // The format stores a block with its most significant byte first, whatever the byte order of
    // the machine.
    for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(block >> (56 - i * 8));
    return out;
}

// EAC alpha: the table, multiplier and base that fit the block's alphas best, searched in full.
std::array<std::uint8_t, 8> EncodeAlphaBlock(const std::array<Rgba, 16>& px) {
    constexpr auto& Tables = engine::gfx::etc::kAlphaTables;
    int low = 255, high = 0;
    for (const Rgba& p : px) low = std::min(low, p.a), high = std::max(high, p.a);
    // Bases near the middle of the range are enough for the demo's alphas.
    int middle = (low + high + 1) / 2;
    std::uint64_t best = 0;
    long bestError = -1;
    // Tries up to 17 bases around the middle: alphas of 0 and 255 give middle 128 and bases 120 to
    // 136. The bestError test in the three loops ends the whole search at the first exact match.
    for (int base = std::max(0, middle - 8); base <= std::min(255, middle + 8) && bestError != 0; ++base)
        for (int multiplier = 1; multiplier < 16 && bestError != 0; ++multiplier)
            for (int t = 0; t < 16 && bestError != 0; ++t) {
                long error = 0;
                std::uint64_t indices = 0;
                for (int x = 0; x < 4; ++x)
                    for (int y = 0; y < 4; ++y) {
                        int target = px[y * 4 + x].a;
                        long pixelBest = -1;
                        int pick = 0;
                        for (int i = 0; i < 8; ++i) {
                            // Multiplier 0 is left out of the search, since it would cancel the
                            // table and give each pixel the base itself.
                            int d = std::clamp(base + Tables[t][i] * multiplier, 0, 255) - target;
                            if (pixelBest < 0 || d * d < pixelBest) pixelBest = d * d, pick = i;
                        }
                        error += pixelBest;
                        // Three bits per pixel, again column by column from the top: the pixel at
                        // x = 1, y = 0 goes to bit 33, the last one to bit 0.
                        indices |= static_cast<std::uint64_t>(pick) << (45 - (x * 4 + y) * 3);
                    }
                if (bestError < 0 || error < bestError) {
                    bestError = error;
                    // The base takes the top byte, the multiplier and the table number four bits
                    // each, and the 48 index bits fill the rest.
                    best = static_cast<std::uint64_t>(base) << 56 | static_cast<std::uint64_t>(multiplier) << 52 |
                           static_cast<std::uint64_t>(t) << 48 | indices;
                }
            }
    std::array<std::uint8_t, 8> out;
    for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(best >> (56 - i * 8));
    return out;
}

// A PKM 2.0 container of a picture whose size is a multiple of 4: data type 1 (ETC2 RGB) or
// 3 (ETC2 RGBA with EAC alpha, each block's alpha before its colour).
Bytes EncodePkm(int width, int height, bool withAlpha, const Picture& picture) {
    Bytes out = {'P', 'K', 'M', ' ', '2', '0', 0, static_cast<std::uint8_t>(withAlpha ? 3 : 1)};
    // The header holds the size padded to whole blocks and then the real size. They are equal here
    // because the size is a multiple of 4. Each number is two bytes, high byte first, so 64 is
    // written as 0 and 64.
    for (int v : {width, height, width, height}) {
        out.push_back(static_cast<std::uint8_t>(v >> 8));
        out.push_back(static_cast<std::uint8_t>(v & 0xff));
    }
    // Blocks follow each other in rows from the top left. A 64 x 64 picture has 256 of them, so
    // the container takes 16 + 2048 bytes, or 16 + 4096 with alpha.
    for (int by = 0; by < height; by += 4)
        for (int bx = 0; bx < width; bx += 4) {
            std::array<Rgba, 16> px;
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x) px[y * 4 + x] = picture(bx + x, by + y);
            if (withAlpha) {
                auto alpha = EncodeAlphaBlock(px);
                out.insert(out.end(), alpha.begin(), alpha.end());
            }
            auto colour = EncodeColourBlock(px);
            out.insert(out.end(), colour.begin(), colour.end());
        }
    return out;
}

Bytes EncodePngPicture(int width, int height, const Picture& picture) {
    engine::gfx::Image image{width, height, {}};
    image.pixels.reserve(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            Rgba p = picture(x, y);
            // The cast would wrap a value outside 0..255, so a Picture function has to keep its
            // channels in that range.
            for (int c : {p.r, p.g, p.b, p.a}) image.pixels.push_back(static_cast<std::uint8_t>(c));
        }
    return engine::gfx::EncodePng(image);
}

using engine::Color;
using engine::Object;
using engine::Vec2;

constexpr int PictureSize = 64;

// Colour bands under a sun: smooth areas and sharp edges, so ETC's blocks show.
Rgba Landscape(int x, int y) {
    float dx = static_cast<float>(x) - 40.0f, dy = static_cast<float>(y) - 20.0f;
    // A disc around (40, 20) with a radius of just under 11 pixels, tested first so that it covers
    // the sky.
    if (dx * dx + dy * dy < 120.0f) return {250, 200, 40, 255};
    // Green climbs by 2 per pixel and starts over after 30 pixels: 198 at x = 29, 140 again at x =
    // 30. The jump makes a sharp edge.
    if (y > 44) return {40, 140 + (x * 2) % 60, 60, 255};
    // This line sees rows up to 44, so within a 64-pixel picture blue stays at 132 or more and no
    // channel leaves its range.
    return {60 + x, 110 + y, 220 - y * 2, 255};
}

// The landscape with a see-through ring and a half-transparent corner.
Rgba Ring(int x, int y) {
    Rgba p = Landscape(x, y);
    // 31.5 is the middle of pixels 0 to 63, so the ring is centred for PictureSize 64.
    float dx = static_cast<float>(x) - 31.5f, dy = static_cast<float>(y) - 31.5f;
    float r = std::sqrt(dx * dx + dy * dy);
    // The ring is tested before the corner and wins where they overlap: pixel (15, 15) is about
    // 23.3 from the centre and becomes fully transparent, while (0, 0) gets alpha 128.
    if (r > 14.0f && r < 24.0f)
        p.a = 0;
    else if (x < 16 && y < 16)
        p.a = 128;
    return p;
}

// Adding the two cell numbers makes a checkerboard of 8-pixel squares: (0, 0) and (8, 8) are
// light, (8, 0) is red.
Rgba Stripes(int x, int y) { return ((x / 8 + y / 8) % 2) ? Rgba{230, 90, 70, 255} : Rgba{250, 240, 220, 255}; }

// Places `object` in its parent by its top-left corner, in the parent's units.
Object& Place(Object& object, float x, float yFromTop, float width, float height) {
    auto& r = object.Rect();
    // With both anchors on one point the parent's size adds nothing, so sizeDelta below is the
    // plain width and height.
    r.anchorMin = r.anchorMax = {0, 1};
    r.pivot = {0, 1};
    // The rect's y axis points up, so a distance from the top goes in negated.
    r.anchoredPosition = {x, -yFromTop};
    r.sizeDelta = {width, height};
    return object;
}

engine::ui::Text& Label(Object& object, std::string text, float size, Color color = {1, 1, 1, 1}) {
    auto& label = object.AddComponent<engine::ui::Text>();
    label.SetText(std::move(text));
    label.SetFontSize(size);
    label.color = color;
    // Captions let the pointer through, so a tap on the words reaches the button they lie on.
    label.raycastTarget = false;
    return label;
}

engine::ui::Image& Panel(Object& object, Color color, float cornerRadius = 0) {
    auto& image = object.AddComponent<engine::ui::Image>();
    image.color = color;
    image.cornerRadius = cornerRadius;
    return image;
}

// Counts the taps of the demo's button on its label.
class DemoTapCounter : public engine::Behaviour {
public:
    engine::Weak<engine::ui::Text> label;
    int taps = 0;

    void OnTap() {
        ++taps;
        // The count goes up even when no label is set or it is gone; one tap reads "time", other
        // counts "times".
        if (label) label->SetText("Tapped " + std::to_string(taps) + (taps == 1 ? " time" : " times"));
    }
};

void AddPicture(Object& parent, const char* name, const char* caption, float x,
                const std::vector<std::uint8_t>& bytes) {
    engine::gfx::TextureRef texture = SHAKAL::CreateTexture(parent.GetEngine(), &bytes);
    // One canvas unit per texture pixel, so the 96 x 48 PNG gets a slot of that size.
    Object& picture = Place(parent.CreateChild(name), x, 0, static_cast<float>(texture->Width()),
                            static_cast<float>(texture->Height()));
    picture.AddComponent<engine::ui::RawImage>().SetTexture(texture);
    // The caption's position depends on PictureSize and not on the texture, so the captions line
    // up at 72 units, under the lower PNG as well.
    Object& text = Place(parent.CreateChild(std::string(name) + "Caption"), x, PictureSize + 8, 140, 28);
    Label(text, caption, 18, {0.8f, 0.85f, 0.9f, 1});
}

void AddTapper(Object& canvas) {
    auto& counter = canvas.AddComponent<DemoTapCounter>();
    Object& button = Place(canvas.CreateChild("TapButton"), 40, 130, 300, 90);
    Panel(button, Color::Rgba8(0x3d7bf0ff), 16);
    auto& tap = button.AddComponent<engine::ui::Button>();
    // counter is a reference to the component, so the lambda stays usable after this function
    // returns; the component is also passed as the listener's target.
    tap.onClick.AddPersistentListener(counter, [&counter] { counter.OnTap(); });
    Object& caption = button.CreateChild("Label");
    caption.Rect().Stretch();
    Label(caption, "Tap me", 34)
        .SetAlignment(engine::ui::HorizontalAlignment::Center, engine::ui::VerticalAlignment::Middle);
    Object& count = Place(canvas.CreateChild("TapCount"), 370, 130, 310, 90);
    auto& countLabel = Label(count, "Not tapped yet", 30);
    countLabel.SetAlignment(engine::ui::HorizontalAlignment::Left, engine::ui::VerticalAlignment::Middle);
    // Connected last because the text is created after the button.
    counter.label = &countLabel;
}

void AddPictures(Object& canvas) {
    const DemoPictures& pictures = DemoPictures::Get();
    Object& row = Place(canvas.CreateChild("Pictures"), 40, 250, 640, 110);
    AddPicture(row, "Png", "PNG", 0, pictures.png);
    AddPicture(row, "Jpeg", "JPEG", 150, pictures.jpeg);
    AddPicture(row, "EtcRgb", "ETC2 RGB", 300, pictures.etcRgbPkm);
    // A bright backdrop shows where the RGBA picture is see-through.
    Panel(Place(row.CreateChild("EtcRgbaBackdrop"), 450, 0, PictureSize, PictureSize), Color::Rgba8(0xff00ffff));
    // Comes after the backdrop at the same x, so it lies on top: magenta shows fully through the
    // ring and half through the corner.
    AddPicture(row, "EtcRgba", "ETC2 RGBA", 450, pictures.etcRgbaPkm);
}

void AddTexts(Object& canvas) {
    Object& arabic = Place(canvas.CreateChild("ArabicLabel"), 40, 380, 640, 60);
    // "Welcome to the mods library", right to left, shaped with its joining forms.
    Label(arabic,
          "\u0645\u0631\u062d\u0628\u0627 \u0628\u0643 \u0641\u064a \u0645\u0643\u062a\u0628\u0629 "
          "\u0627\u0644\u0625\u0636\u0627\u0641\u0627\u062a",
          36)
        .SetAlignment(engine::ui::HorizontalAlignment::Start, engine::ui::VerticalAlignment::Middle);

    Object& bestFit = Place(canvas.CreateChild("BestFitLabel"), 420, 460, 260, 60);
    // Box and text are siblings stretched over the same fixed area, the box first so that the text
    // is drawn over it.
    Panel(bestFit.CreateChild("Box"), {1, 1, 1, 0.08f}).GetObject().Rect().Stretch();
    auto& fitted = Label(bestFit.CreateChild("Text"), "Best fit in a fixed box", 20);
    fitted.GetObject().Rect().Stretch();
    // From here the size is sought between 10 and 48 to suit the box.
    fitted.SetAutoSize(true);
    fitted.SetAutoSizeRange(10, 48);
    fitted.SetAlignment(engine::ui::HorizontalAlignment::Center, engine::ui::VerticalAlignment::Middle);

    // Chips that size themselves to their labels, in a row that sizes itself to the chips.
    Object& chips = Place(canvas.CreateChild("Chips"), 40, 460, 0, 0);
    // The row was placed with size 0 by 0, because the fitter below sets its size from the chips.
    auto& row = chips.AddComponent<engine::ui::HorizontalLayoutGroup>();
    row.spacing = 12;
    row.childControlWidth = row.childControlHeight = true;
    auto& rowFit = chips.AddComponent<engine::ui::ContentSizeFitter>();
    rowFit.horizontalFit = rowFit.verticalFit = engine::ui::FitMode::PreferredSize;
    for (const char* name : {"Maps", "Skins", "Add-ons"}) {
        Object& chip = chips.CreateChild("Chip");
        Panel(chip, Color::Rgba8(0x4b5263ff), 12);
        // The chip takes its size from its label plus 16 units at the sides and 10 above and
        // below, and the outer row measures the chips in the same way.
        auto& inner = chip.AddComponent<engine::ui::HorizontalLayoutGroup>();
        inner.padding = {16, 16, 10, 10};
        inner.childControlWidth = inner.childControlHeight = true;
        // Without wrapping the label asks for the width of its whole text, which sets the chip's
        // width.
        Label(chip.CreateChild("Label"), name, 26).SetWrapping(engine::ui::TextWrapping::NoWrap);
    }
}

void AddList(Object& canvas) {
    Object& list = Place(canvas.CreateChild("List"), 40, 560, 640, 680);
    Panel(list, Color::Rgba8(0x20232bff), 8);
    auto& scroll = list.AddComponent<engine::ui::ScrollRect>();
    // Dragging moves the list up and down only.
    scroll.horizontal = false;
    Object& viewport = list.CreateChild("Viewport");
    viewport.Rect().Stretch();
    // Clips the rows that lie outside the list's area.
    viewport.AddComponent<engine::ui::RectMask>();
    Object& content = viewport.CreateChild("Content");
    auto& r = content.Rect();
    // Anchored along the viewport's top edge, the content takes the viewport's width, and with the
    // pivot at the top it grows downwards as rows are added.
    r.anchorMin = {0, 1};
    r.anchorMax = {1, 1};
    r.pivot = {0.5f, 1};
    r.sizeDelta = {0, 0};
    auto& column = content.AddComponent<engine::ui::VerticalLayoutGroup>();
    column.padding = {8, 8, 8, 8};
    column.spacing = 8;
    column.childControlWidth = column.childForceExpandWidth = true;
    // The content's height follows its rows: 30 of 64 units, 29 gaps of 8 and 16 of padding make
    // 2168, well over the list's 680, so there is something to scroll.
    content.AddComponent<engine::ui::ContentSizeFitter>().verticalFit = engine::ui::FitMode::PreferredSize;
    for (int i = 1; i <= 30; ++i) {
        Object& row = content.CreateChild("Row");
        row.Rect().sizeDelta = {0, 64};
        Panel(row, Color::Rgba8(i % 2 ? 0x2f3542ff : 0x394050ff), 6);
        Object& label = row.CreateChild("Label");
        label.Rect().Stretch();
        // Moves the left edge of the stretched label in by 20 units, so the text does not touch
        // the row's border.
        label.Rect().SetOffsetMin({20, 0});
        Label(label, "Row " + std::to_string(i), 26)
            .SetAlignment(engine::ui::HorizontalAlignment::Left, engine::ui::VerticalAlignment::Middle);
    }
    scroll.SetContent(&content);
    scroll.SetViewport(&viewport);
}

}  // namespace

const DemoPictures& DemoPictures::Get() {
    // A function-local static is initialised once, even with several threads, so the slow alpha
    // search runs a single time and the returned reference stays valid until the program exits.
    static const DemoPictures pictures = [] {
        DemoPictures p;
        p.png = EncodePngPicture(96, 48, Stripes);
        p.jpeg = DecodeBase64(DemoJpegBase64);
        // PictureSize must stay a multiple of 4, since EncodePkm writes whole 4 x 4 blocks.
        p.etcRgbPkm = EncodePkm(PictureSize, PictureSize, false, Landscape);
        p.etcRgbaPkm = EncodePkm(PictureSize, PictureSize, true, Ring);
        return p;
    }();
    return pictures;
}

void BuildDemoScene(engine::Scene& scene) {
    Object& cameraObject = scene.CreateRoot("Main Camera");
    cameraObject.SetTag("MainCamera");
    cameraObject.AddComponent<engine::ui::Camera>();

    Object& canvas = scene.CreateRoot("Canvas");
    canvas.AddComponent<engine::ui::Canvas>();
    // Created before the other children of the canvas, so they are drawn over it.
    Object& background = canvas.CreateChild("Background");
    background.Rect().Stretch();
    Panel(background, Color::Rgba8(0x2b2f3aff));
    Object& title = Place(canvas.CreateChild("Title"), 40, 40, 640, 60);
    Label(title, "Engine demo", 44).SetFontStyle(engine::ui::FontStyle::Bold);

    // The parts do not measure each other. They start at 130, 250, 380 and 560 units from the top,
    // so a part that gets taller needs the ones below moved by hand.
    AddTapper(canvas);
    AddPictures(canvas);
    AddTexts(canvas);
    AddList(canvas);
}
