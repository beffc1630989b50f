// The token endpoint's answer: any bytes either give the non-empty "access_token" string of a
// JSON object, or a StorageError that calls the answer damaged, in one line.

#include "app/catalogue/DropboxHelper.h"
#include "fuzz/Finding.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view answer(reinterpret_cast<const char*>(data), size);
    try {
        const std::string token = DropboxHelper::AccessTokenOf(answer);
        fuzz::Require(!token.empty(), "an empty access token was taken");
        // The token comes from the answer's own text: a token the answer cannot hold is made up.
        fuzz::Require(token.size() <= answer.size(), "the token is longer than the answer");
    } catch (const StorageError& error) {
        fuzz::Require(error.failure == StorageFailure::Damaged, "a bad token answer is not called damaged");
        fuzz::Require(fuzz::IsOneLine(error.what()), "the message is not one line");
    }
    return 0;
}
