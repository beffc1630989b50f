#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools::sample_content {

// A zip archive of stored (uncompressed) members with one fixed timestamp, so that the
// same members always give the same bytes.
class ZipWriter {
public:
    void Add(const std::string& name, const std::string& bytes);
    std::vector<std::uint8_t> Finish() const;

private:
    struct Member {
        std::string name;
        std::string bytes;
        std::uint32_t crc = 0;
    };
    std::vector<Member> _members;
};

}  // namespace tools::sample_content
