// The "Dropbox-API-Result" record kept beside a download: any bytes read without an exception.

#include "app/item/DownloadRecord.h"
#include "fuzz/Finding.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        DownloadRecord::Parse(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const std::exception& error) {
        fuzz::Finding("reading a record threw", error.what());
    }
    return 0;
}
