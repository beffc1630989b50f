#include "app/catalogue/PictureReads.h"

#include <gtest/gtest.h>

namespace {

// The reads go by the element's address only; two distinct addresses stand for two elements.
struct Elements {
    alignas(16) unsigned char storage[2] = {};
    const engine::ui::RawImage* first() const { return reinterpret_cast<const engine::ui::RawImage*>(&storage[0]); }
    const engine::ui::RawImage* second() const { return reinterpret_cast<const engine::ui::RawImage*>(&storage[1]); }
};

}  // namespace

// An element stays loaded into until its last read ends, and a drop cancels every read for it
// and none for another element.
TEST(PictureReads, DropCancelsEveryReadOfTheElementAndTheLastHandleEndsIt) {
    Elements elements;
    PictureReads reads;
    auto a = reads.Begin(elements.first());
    auto b = reads.Begin(elements.first());
    auto other = reads.Begin(elements.second());
    auto flag = b.Flag();

    reads.Drop(*elements.first());
    EXPECT_FALSE(a.Wanted());
    EXPECT_FALSE(flag->load());
    EXPECT_TRUE(other.Wanted());

    a = PictureReads::Handle();
    EXPECT_TRUE(reads.IsReading(*elements.first()));
    { auto moved = std::move(b); }
    EXPECT_FALSE(reads.IsReading(*elements.first()));
    EXPECT_TRUE(reads.IsReading(*elements.second()));
}

// A read of an element that went counts nowhere; a handle may outlive the reads it came from
// (a coroutine's frame outliving its loader).
TEST(PictureReads, HandlesWithoutElementOrOutlivingTheReadsAreHarmless) {
    Elements elements;
    PictureReads::Handle late;
    {
        PictureReads reads;
        PictureReads::Handle none = reads.Begin(nullptr);
        EXPECT_TRUE(none.Wanted());
        late = reads.Begin(elements.first());
        EXPECT_TRUE(reads.IsReading(*elements.first()));
    }
    EXPECT_TRUE(late.Wanted());
}
