#include "engine/runtime/FrameStats.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

#include "RuntimeTestSupport.h"
#include "engine/gfx/ImageEncoder.h"
#include "engine/core/Object.h"
#include "engine/gfx/Texture.h"
#include "engine/gfx/TextureStore.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/RawImage.h"

namespace engine {
namespace {

using test::TempDir;

std::vector<nlohmann::json> ReadLines(const std::string& path) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(test::ReadText(path));
    // Parsing throws on a malformed line, so a partly written one fails the test.
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

TEST(FrameStatsTest, EveryFrameWritesALineWithItsTimesAndPictureTextures) {
    TempDir dir;
    RuntimeOptions options;
    options.manualClock = true;
    options.headless = true;
    options.dataDir = (dir.Path() / "data").string();
    options.frameStatsFile = dir / "frames.jsonl";
    auto runtime = std::make_unique<Runtime>(options);
    gfx::Image image;
    image.width = image.height = 4;
    // 4 by 4 pixels of 4 bytes each make the 64 bytes.
    image.pixels.assign(64, 200);
    std::vector<std::uint8_t> png = gfx::EncodePng(image);

    Object& canvas = runtime->GetEngine().CreateObject("Canvas");
    canvas.AddComponent<ui::Canvas>();
    auto& shown = canvas.CreateChild("Picture").AddComponent<ui::RawImage>();
    shown.GetObject().Rect().sizeDelta = {100, 100};

    runtime->StepFrame();
    // Two pictures made before the second frame, one drawn in it and one let go before the
    // third; generated pixels are no picture.
    gfx::TextureRef kept = runtime->GetTextures().CreateFromEncoded(png);
    gfx::TextureRef dropped = runtime->GetTextures().CreateFromEncoded(png);
    gfx::TextureRef pixels = runtime->GetTextures().CreatePixels(gfx::Image(image));
    // Only this picture is drawn, which is why the second frame counts two pictures alive but one
    // upload.
    shown.SetTexture(kept);
    runtime->StepFrame();
    // Destroys the texture while the reference is still held, so the count must follow the texture
    // and not its references.
    dropped.Get()->Destroy();
    runtime->StepFrame();
    // The statistics are finished before the file is read, so all three lines are in it.
    runtime->GetFrameStats()->Finish();

    auto lines = ReadLines(options.frameStatsFile);
    ASSERT_EQ(lines.size(), 3u);
    double lastStart = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto& line = lines[i];
        EXPECT_EQ(line["frame"], i + 1);
        EXPECT_GT(line["start_ms"].get<double>(), lastStart);
        lastStart = line["start_ms"].get<double>();
        EXPECT_GE(line["work_ms"].get<double>(), 0.0);
        EXPECT_GE(line["present_ms"].get<double>(), 0.0);
        EXPECT_TRUE(line.contains("picture_uploads"));
    }
    EXPECT_EQ(lines[0]["pictures_alive"], 0);
    EXPECT_EQ(lines[1]["pictures_alive"], 2);
    EXPECT_EQ(lines[2]["pictures_alive"], 1);
    // The upload counts below need a working graphics device. The counts of living pictures above
    // are checked first because they don't.
    ASSERT_TRUE(runtime->CanDraw()) << runtime->GraphicsError();
    EXPECT_EQ(lines[1]["picture_uploads"], 1);
    EXPECT_EQ(lines[2]["picture_uploads"], 0) << "an uploaded picture is not uploaded again";
}

TEST(FrameStatsTest, AnUnwritablePathIsRefusedBeforeTheFirstFrame) {
    TempDir dir;
    RuntimeOptions options;
    options.manualClock = true;
    options.headless = true;
    options.noGraphics = true;
    options.dataDir = (dir.Path() / "data").string();
    options.frameStatsFile = dir / "missing-folder/frames.jsonl";
    try {
        // The constructor itself must throw. Reaching the next line means that the bad path was
        // accepted.
        Runtime runtime(options);
        FAIL() << "a runtime started";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("missing-folder/frames.jsonl"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("No such file"), std::string::npos) << e.what();
    }
}

TEST(FrameStatsTest, SummaryCountsFramesMedianP99MaxAndLongFrames) {
    std::vector<double> frames(100, 10.0);
    frames[3] = 30.0;   // the max, and the only frame over 25 ms
    frames[50] = 25.0;  // at the limit is not over it
    frames[70] = 20.0;  // the 99th percentile of 100 frames is the second largest
    std::vector<double> cpu(100, 2.0);
    cpu[10] = 16.0;  // a frame that spun through its wait
    cpu[20] = 9.0;
    cpu[30] = 8.0;  // at the limit is not over it
    EXPECT_EQ(FrameStats::Summary(frames, cpu, 2048),
              "frame-stats: frames 100, median 10.000 ms, p99 25.000 ms, max 30.000 ms, over 25 ms 1; main-thread "
              "CPU median 2.000 ms, p99 9.000 ms, max 16.000 ms, over 8 ms 2; peak RSS 2.000 MiB");
    EXPECT_EQ(FrameStats::Summary({}, {}, 0),
              "frame-stats: frames 0, median 0.000 ms, p99 0.000 ms, max 0.000 ms, over 25 ms 0; main-thread CPU "
              "median 0.000 ms, p99 0.000 ms, max 0.000 ms, over 8 ms 0; peak RSS 0.000 MiB");
}

// What the main thread does after a frame's step, until the next frame starts, is that frame's:
// a wait that spins shows in the frame before it.
TEST(FrameStatsTest, TheCpuTimeBetweenFramesCountsInTheFrameBefore) {
    TempDir dir;
    FrameStats stats(dir / "frames.jsonl");
    FrameRecord first;
    first.index = 1;
    first.cpuMs = 1.5;
    stats.FrameStarting();
    stats.Add(first);
    // Spins for 5 ms of this thread's CPU, however long that takes on a busy machine.
    for (const double from = FrameStats::ThreadCpuMs(); FrameStats::ThreadCpuMs() - from < 5.0;) {
    }
    stats.FrameStarting();
    FrameRecord second;
    second.index = 2;
    second.cpuMs = 0.5;
    stats.Add(second);
    stats.Finish();

    auto lines = ReadLines(dir / "frames.jsonl");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_GE(lines[0]["wait_cpu_ms"].get<double>(), 5.0);
    EXPECT_NEAR(lines[0]["cpu_ms"].get<double>(), 1.5 + lines[0]["wait_cpu_ms"].get<double>(), 0.002);
    EXPECT_EQ(lines[1]["wait_cpu_ms"].get<double>(), 0.0) << "the last frame has no wait after it";
    EXPECT_EQ(lines[1]["cpu_ms"].get<double>(), 0.5);
    EXPECT_GE(stats.FrameCpuTimes().front(), 6.5);
}

}  // namespace
}  // namespace engine
