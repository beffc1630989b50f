// Text layout: a text of a megabyte costs what its box shows, in a card's name (two lines, cut
// with an ellipsis, auto-sized) and in the detail screen's scrolled description.

#include <benchmark/benchmark.h>

#include <chrono>
#include <limits>
#include <string>

#include "bench/Benchmarks.h"
#include "bench/FigureBook.h"
#include "engine/gfx/text/FontLibrary.h"
#include "engine/gfx/text/GlyphAtlas.h"
#include "engine/gfx/text/TextLayout.h"

namespace {

using engine::gfx::TextSettings;

TextSettings CardName() {
    TextSettings settings;
    settings.style = engine::gfx::FontStyle::Bold;
    settings.boxWidth = 300;
    settings.boxHeight = 70;
    settings.autoSize = true;
    settings.minSize = 18;
    settings.maxSize = 24;
    settings.maxLines = 2;
    settings.overflow = engine::gfx::TextOverflow::Ellipsis;
    return settings;
}

TextSettings Scrolled() {
    TextSettings settings;
    settings.fontSize = 30;
    settings.boxWidth = 600;
    settings.boxHeight = std::numeric_limits<float>::infinity();
    settings.lineSpacing = 1.2f;
    return settings;
}

std::string Words(std::size_t bytes) {
    std::string text;
    while (text.size() < bytes) text += "a rather long description ";
    text.resize(bytes);
    return text;
}

// One layout of the text with nothing shaped before it: the shaper's cache is emptied between
// iterations, outside the time.
void Layout(benchmark::State& state, const std::string* text, TextSettings settings) {
    static engine::gfx::FontLibrary fonts;
    engine::gfx::GlyphAtlas atlas;
    engine::gfx::TextLayout layout(fonts, atlas);
    for (auto _ : state) {
        layout.Shaper().ClearCache();
        const auto start = std::chrono::steady_clock::now();
        auto result = layout.Layout(*text, settings);
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(result);
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}

}  // namespace

void RegisterTextBenchmarks(BenchContext& context) {
    const std::size_t megabyte = 1 << 20;
    const std::size_t shown = engine::gfx::TextLayout::MaxLaidOutBytes;
    static const struct {
        const char* name;
        std::string text;
        TextSettings settings;
    } cases[] = {
        {"text_card_name/1m", std::string(megabyte, 'W'), CardName()},
        // About what two lines of the card's name (and one more) hold at its smallest size.
        {"text_card_name/8k", std::string(8 * 1024, 'W'), CardName()},
        {"text_scrolled/1m", Words(megabyte), Scrolled()},
        {"text_scrolled/64k", Words(shown), Scrolled()},
    };
    for (const auto& c : cases)
        benchmark::RegisterBenchmark(c.name, Layout, &c.text, c.settings)->UseManualTime()->Unit(benchmark::kMillisecond);
    // A megabyte costs what the box shows: a card's name no more than a text that fills its box,
    // a scrolled description no more than the part laid out (16 times as much text: unbounded,
    // each would be 16 or more).
    context.book.Define({"text_card_name_1m_vs_8k", "text_card_name/1m", "text_card_name/8k", "s", 1.5});
    context.book.Define({"text_scrolled_1m_vs_64k", "text_scrolled/1m", "text_scrolled/64k", "s", 1.5});
}
