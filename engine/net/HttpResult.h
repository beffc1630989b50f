#pragma once

namespace engine::net {

// The outcome of a request. InProgress until it is done; ProtocolError is an answer with an HTTP
// status of 400 or more; ConnectionError is everything that kept a whole answer from arriving.
enum class HttpResult {
    InProgress,
    Success,
    ConnectionError,
    ProtocolError,
};

}  // namespace engine::net
