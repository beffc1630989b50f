/*
 * Exercises the catalogue's formats by writing a value, reading it back and then damaging the text
 * or bytes in one place at a time. A head lists shards by digest and size, a shard holds the
 * entries of one category, and compression and deltas carry content that is checked against an
 * expected size. Refusals are thrown, as SignatureError for keys and signatures and as FormatError
 * for most of the rest, while path parsing, FromHex and SizeInShard return an empty optional and
 * Mismatch returns a text.
 */
#include "app/catalogue_format/Compression.h"
#include "app/catalogue_format/Head.h"
#include "app/catalogue_format/Minisign.h"
#include "app/catalogue_format/Shard.h"

#include <gtest/gtest.h>

#include <array>

namespace cf = catalogue_format;

namespace {

cf::Head SampleHead() {
    cf::Head head;
    head.version = 7;
    head.published = 1000;
    head.expires = 2000;
    head.mirrors = {"https://mirror.example/tree/"};
    cf::ShardRef shard{"Maps", {cf::Digest::Of("frame"), 5}, {cf::Digest::Of("content"), 7}, 3, {}};
    shard.deltas.push_back({cf::Digest::Of("older frame"), {cf::Digest::Of("delta"), 5}});
    head.shards = {shard};
    return head;
}

TEST(Signature, VerifiesWhatWasSignedAndRefusesEveryAlteration) {
    const cf::SecretKey secret = cf::SecretKey::Generate();
    const cf::SecretKey other = cf::SecretKey::Generate();
    const std::array<cf::PublicKey, 2> slots{other.Public(), secret.Public()};
    const std::string message = "the head body";
    const cf::Signature signature =
        cf::Signature::Parse(cf::Signature::Make(secret, cf::AsBytes(message), "version 1").FileText("untrusted"));

    // The second slot holds the signing key: a rotation in progress.
    EXPECT_EQ(signature.CheckComment(slots), 1u);
    // CheckComment returned the slot of the signing key; CheckMessage takes that one key, so the
    // two calls go in this order.
    EXPECT_NO_THROW(signature.CheckMessage(slots[1], cf::AsBytes(message)));
    EXPECT_THROW(signature.CheckMessage(slots[1], cf::AsBytes(message + " ")), cf::SignatureError);

    cf::Signature comment = signature;
    // Changed after signing, on a copy: the trusted comment is itself signed, so an untouched
    // message signature does not help.
    comment.trustedComment = "version 9";
    EXPECT_THROW(comment.CheckComment(slots), cf::SignatureError);

    try {
        // A span of one leaves out the signing key. The error has to name the id of the key that
        // signed, so a reader can tell which key is missing.
        signature.CheckComment(std::span(&slots[0], 1));
        FAIL() << "a signature of an untrusted key was accepted";
    } catch (const cf::SignatureError& error) {
        EXPECT_NE(std::string(error.what()).find(cf::KeyIdText(secret.id)), std::string::npos) << error.what();
    }
    EXPECT_THROW(cf::Signature::Make(secret, cf::AsBytes(message), "two\nlines"), cf::SignatureError);
}

TEST(Signature, FilesThatAreNotPrehashedMinisignSignaturesAreRefused) {
    const cf::SecretKey secret = cf::SecretKey::Generate();
    const std::string good = cf::Signature::Make(secret, cf::AsBytes("x"), "c").FileText("u");
    std::string legacy = good;
    legacy.replace(legacy.find("\nRUT") + 1, 3, "RWT");  // "Ed": the signature of the raw file
    for (const std::string& text : {std::string(), std::string("untrusted comment: u\n"), legacy,
                                    good.substr(0, good.size() - 10)})
        EXPECT_THROW(cf::Signature::Parse(text), cf::SignatureError) << text;
}

TEST(Keys, SecretKeyFileRoundTripsAndDamageIsRefused) {
    const cf::SecretKey secret = cf::SecretKey::Generate();
    const cf::SecretKey read = cf::SecretKey::Parse(secret.FileText());
    EXPECT_EQ(read.id, secret.id);
    EXPECT_EQ(read.key, secret.key);
    EXPECT_EQ(cf::PublicKey::Parse(secret.Public().FileText()), secret.Public());
    EXPECT_EQ(cf::PublicKey::Parse(secret.Public().Line()), secret.Public());

    std::string damaged = secret.FileText();
    const std::size_t line = damaged.find('\n') + 1;
    // Character 120 of the base64 line falls in byte 90, since four characters make three bytes.
    // The choice between A and B makes sure that the character really changes.
    damaged[line + 120] = damaged[line + 120] == 'A' ? 'B' : 'A';
    EXPECT_THROW(cf::SecretKey::Parse(damaged), cf::SignatureError);
    // A password-protected key says so rather than failing its checksum.
    std::string encrypted = secret.FileText();
    encrypted.replace(line, 4, "RWRT");  // kdf "Sc"
    try {
        cf::SecretKey::Parse(encrypted);
        FAIL();
    } catch (const cf::SignatureError& error) {
        EXPECT_NE(std::string(error.what()).find("password"), std::string::npos) << error.what();
    }
}

TEST(Head, RoundTripsAndNamesWhatIsWrong) {
    const cf::Head head = SampleHead();
    EXPECT_EQ(cf::Head::Parse(head.Serialize()), head);
    EXPECT_EQ(cf::Head::Parse(head.Serialize()).Find("Maps")->entries, 3u);
    // The limit is exclusive: at 2000 itself the head has already expired, and 1999 is the last
    // moment it holds.
    EXPECT_TRUE(head.Expired(2000));
    EXPECT_FALSE(head.Expired(1999));

    const std::string text = head.Serialize();
    cf::Head twice = head;
    twice.shards.push_back(twice.shards[0]);
    // Edits the first occurrence in the serialized text. When the spelling is not found, find
    // gives npos and std::string::replace throws std::out_of_range, so a row that no longer
    // matches the output cannot pass unnoticed.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string copy = text;
        copy.replace(copy.find(from), from.size(), to);
        return copy;
    };
    // Each row pairs a broken head with a piece of the message that must name the cause. Serialize
    // writes a duplicate shard without complaint, and it is Parse that refuses it. The last row is
    // spaces, one over MaxHeadSize, and must fail for its size rather than as bad JSON.
    const struct {
        std::string text;
        std::string says;
    } cases[] = {
        {"[]", "not a JSON object"},
        {replaced("\"format\":1", "\"format\":2"), "format 2"},
        {replaced("\"version\":7", "\"version\":-7"), "\"version\""},
        {replaced("\"expires\":2000,", ""), "\"expires\""},
        {replaced("https://mirror", "ftp://mirror"), "not an http(s) address"},
        {replaced("\"sha256\":\"" + cf::Digest::Of("frame").Hex(), "\"sha256\":\"ABC"), "not a SHA-256"},
        {twice.Serialize(), "listed twice"},
        {std::string(cf::MaxHeadSize + 1, ' '), "larger than"},
    };
    for (const auto& c : cases) {
        try {
            cf::Head::Parse(c.text);
            ADD_FAILURE() << "accepted: " << c.text.substr(0, 200);
        } catch (const cf::FormatError& error) {
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
        }
    }
}

TEST(Head, PointerCommentIsReadOnlyInTheExactFormItIsWritten) {
    const cf::HeadPointer pointer{42, {cf::Digest::Of("body"), 1976}};
    const cf::HeadPointer read = cf::HeadPointer::Parse(pointer.Comment());
    EXPECT_EQ(read.version, 42u);
    EXPECT_EQ(read.head, pointer.head);
    const std::string comment = pointer.Comment();
    // The cases are a trailing space, a lost first character, a foreign comment, an x in place of
    // the separator before the size (five characters go, the separator and 1976) and 42 written as
    // 042. The last is the same number, so only a check of the exact spelling refuses it.
    for (const std::string& bad : {comment + " ", comment.substr(1), std::string("timestamp:1 file:head"),
                                   comment.substr(0, comment.size() - 5) + "x1976",
                                   std::string(comment).replace(comment.find("42"), 2, "042")})
        EXPECT_THROW(cf::HeadPointer::Parse(bad), cf::FormatError) << bad;
}

TEST(Shard, IsACatalogueDocumentOfOneCategoryThatRoundTrips) {
    cf::Shard shard{"Maps", {}};
    shard.entries.push_back({"a1", "Castle", "A castle", cf::ObjectRef{cf::Digest::Of("png"), 3},
                             cf::ObjectRef{cf::Digest::Of("zip"), 3}, "castle.zip"});
    shard.entries.push_back({"a2", std::nullopt, std::nullopt, std::nullopt, std::nullopt, ""});
    const std::string text = shard.Serialize();
    // rfind from position 0 can match only at the start, which makes this a prefix check; it fixes
    // these member names and their order.
    EXPECT_EQ(text.rfind("{\"elkoh6f\":{\"Maps\":[{\"id\":\"a1\",\"-dl\":\"Castle\"", 0), 0u) << text;
    EXPECT_EQ(cf::Shard::Parse(text), shard);

    const std::string path = cf::ObjectPath(cf::Digest::Of("png"));
    EXPECT_EQ(cf::DigestOfObjectPath(path), cf::Digest::Of("png"));
    // The first case puts 00 in place of the two directory characters that follow "objects/": the
    // directory has to agree with the digest after it. The others add or cut characters.
    for (const std::string& bad : {"objects/00/" + path.substr(11), path + "/", "x" + path, path.substr(0, 70)})
        EXPECT_FALSE(cf::DigestOfObjectPath(bad)) << bad;
    EXPECT_THROW(cf::Shard::Parse("{\"elkoh6f\":{\"Maps\":[{\"-dl\":\"no id\"}]}}"), cf::FormatError);
    EXPECT_THROW(cf::Shard::Parse("{\"elkoh6f\":{\"Maps\":[{\"id\":\"x\",\"w9a4g\":\"pictures/a.png\"}]}}"),
                 cf::FormatError);
    EXPECT_THROW(cf::Shard::Parse("{\"elkoh6f\":{\"A\":[],\"B\":[]}}"), cf::FormatError);

    // A mod file's path names the object and, after it, the name its downloaded copy takes.
    const std::string file = cf::ObjectPath(cf::Digest::Of("zip")) + "/castle.zip";
    EXPECT_NE(text.find("\"4mt5\":\"" + file + "\""), std::string::npos) << text;
    const auto parsed = cf::ParseObjectPath(file);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->objectPath, cf::ObjectPath(cf::Digest::Of("zip")));
    EXPECT_EQ(parsed->fileName, "castle.zip");
    // A file name is a single path element. The cases are a second element, an empty name, "..",
    // which would lead to the parent folder, and text joined on without a slash.
    for (const std::string& bad : {file + "/x", path + "/", path + "/..", path + "x"})
        EXPECT_FALSE(cf::ParseObjectPath(bad)) << bad;
}

TEST(Shard, SizeInShardGivesAnObjectsSizeFromAnyTextThatNamesIt) {
    const cf::Digest picture = cf::Digest::Of("png"), file = cf::Digest::Of("zip"), other = cf::Digest::Of("other");
    const std::string filePath = cf::ObjectPath(file);
    // A description that holds what a member would look like, before the real members.
    const std::string lure = ",\"4mt5\":\"" + filePath + "/x.zip\",\"4mt5_size\":999";
    cf::Shard shard{"Maps", {}};
    // The description is the lure, whose size of 999 a plain text search could meet first; inside
    // the JSON its quotes are escaped. The file name holds a quote and a backslash, so the real
    // path member contains escapes too, and the answer still has to be 22.
    shard.entries.push_back({"a1", "Castle", lure, cf::ObjectRef{picture, 11}, cf::ObjectRef{file, 22}, "ca\"st\\le.zip"});
    shard.entries.push_back({"a2", "Other", std::nullopt, cf::ObjectRef{other, 33}, std::nullopt, ""});
    const std::string published = shard.Serialize();
    const std::string sizeFirst = "{\"elkoh6f\":{\"A\":[{\"id\":\"x\",\"4mt5_size\":5,\"4mt5\":\"" + filePath + "/m.zip\"}]}}";
    const std::string onlyMentioned = "{\"elkoh6f\":{\"A\":[{\"id\":\"x\",\"t3o_\":\"see " + filePath + "\"}]}}";
    struct Case {
        const char* name;
        const std::string& text;
        cf::Digest object;
        std::optional<std::uint64_t> size;
    } cases[] = {
        {"a mod file whose name has escapes", published, file, 22},
        {"a picture", published, picture, 11},
        {"an entry without a mod file", published, other, 33},
        {"an object no entry names", published, cf::Digest::Of("none"), std::nullopt},
        {"members in another order", sizeFirst, file, 5},
        {"an object only a text mentions", onlyMentioned, file, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(cf::SizeInShard(c.text, c.object), c.size) << c.name;
}

TEST(Compression, DeltaRebuildsTheTargetFromItsBaseOnly) {
    std::string base;
    for (int i = 0; i < 2000; ++i) base += "{\"id\":\"" + std::to_string(i * 7919) + "\",\"-dl\":\"Mod " + std::to_string(i) + "\"},";
    std::string target = "{\"new\":1}," + base;
    // Together with the prefix above, this both shifts the whole base and changes one entry in the
    // middle. Counting stops at 1999, so "Mod 1000" is found only in its own entry.
    target.replace(target.find("Mod 1000"), 8, "Mod 1000 edited");

    const cf::Bytes delta = cf::MakeDelta(cf::AsBytes(base), cf::AsBytes(target), 19);
    // Both sides use the same last argument, 19, so the tenfold difference comes from knowing the
    // base.
    EXPECT_LT(delta.size(), cf::Compress(cf::AsBytes(target), 19).size() / 10);
    EXPECT_EQ(cf::AsText(cf::ApplyDelta(cf::AsBytes(base), delta, target.size())), target);

    std::string otherBase = base;
    // One flipped bit, same length: the base is refused for its content, not for its size.
    otherBase[500] ^= 1;
    cf::Bytes truncated = delta;
    truncated.resize(truncated.size() - 1);
    EXPECT_THROW(cf::ApplyDelta(cf::AsBytes(otherBase), delta, target.size()), cf::FormatError);
    EXPECT_THROW(cf::ApplyDelta(cf::AsBytes(base), truncated, target.size()), cf::FormatError);
    EXPECT_THROW(cf::ApplyDelta(cf::AsBytes(base), delta, target.size() - 1), cf::FormatError);
    EXPECT_THROW(cf::Decompress(cf::Compress(cf::AsBytes(target), 3), cf::MaxShardSize + 1), cf::FormatError);
    EXPECT_THROW(cf::Decompress(cf::AsBytes(target), target.size()), cf::FormatError);
}

// A large shard is decompressed into its file a piece at a time and hashed as it comes: the
// pieces make the content and its digest, and a frame that is not the one expected is refused
// as the whole decompression refuses it.
TEST(Compression, AStreamedFrameComesInPiecesThatMakeTheContent) {
    std::string content;
    // Grows to at least 1 MiB, enough for the content to arrive in more than one piece, as checked
    // below.
    for (int i = 0; content.size() < (1u << 20); ++i) content += "{\"id\":\"" + std::to_string(i * 7919) + "\"},";
    const cf::Bytes frame = cf::Compress(cf::AsBytes(content), 3);
    std::string out;
    int pieces = 0;
    cf::DigestStream digest;
    cf::DecompressTo(frame, content.size(), [&](cf::ByteView piece) {
        out += cf::AsText(piece);
        digest.Add(piece);
        ++pieces;
    });
    EXPECT_EQ(out, content);
    EXPECT_GT(pieces, 1);
    EXPECT_EQ(digest.Final(), cf::Digest::Of(content));

    cf::Bytes truncated = frame;
    truncated.resize(truncated.size() / 2);
    cf::Bytes trailing = frame + cf::Bytes(4, 0);
    // The size is tested from both sides: one byte less and one byte more than the content are
    // both refused, so the expected size has to be exact.
    const struct {
        const char* what;
        cf::Bytes frame;
        std::size_t expected;
    } refused[] = {
        {"cut short", truncated, content.size()},
        {"bytes after the frame", trailing, content.size()},
        {"a smaller content expected", frame, content.size() - 1},
        {"a larger content expected", frame, content.size() + 1},
        {"not a frame", cf::Bytes(cf::AsBytes(content).begin(), cf::AsBytes(content).end()), content.size()},
        {"over the limit", frame, cf::MaxShardSize + 1},
    };
    // The callback drops what it gets. A row passes on the exception alone, however many pieces
    // came before it, so a receiver can rely on its pieces only once DecompressTo has returned.
    for (const auto& row : refused)
        EXPECT_THROW(cf::DecompressTo(row.frame, row.expected, [](cf::ByteView) {}), cf::FormatError) << row.what;
}

TEST(Digest, MismatchSaysSizeOrDigest) {
    const cf::ObjectRef ref{cf::Digest::Of("abc"), 3};
    EXPECT_EQ(ref.sha256.Hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(cf::Mismatch(cf::AsBytes("abc"), ref), "");
    // A wrong length is reported as such, without mention of the digest; "abd" below has the right
    // length, so its message is about SHA-256.
    EXPECT_EQ(cf::Mismatch(cf::AsBytes("abcd"), ref), "size 4, expected 3");
    EXPECT_NE(cf::Mismatch(cf::AsBytes("abd"), ref).find("SHA-256"), std::string::npos);
    // 64 characters of the hex alphabet, but in upper case: this form is refused, while the
    // lower-case text that Hex writes is read back.
    EXPECT_FALSE(cf::Digest::FromHex(std::string(64, 'A')));
    EXPECT_EQ(cf::Digest::FromHex(ref.sha256.Hex()), ref.sha256);
}

}  // namespace
