#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine::net {

// Name/value pairs sent in this order.
using FormFields = std::vector<std::pair<std::string, std::string>>;

// Percent-encodes every byte except the unreserved characters of RFC 3986.
std::string PercentEncode(std::string_view text);

// The application/x-www-form-urlencoded text of the fields, in their order.
std::string EncodeForm(const FormFields& fields);

}  // namespace engine::net
