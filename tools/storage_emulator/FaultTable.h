#pragma once

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tools::storage_emulator {

// One injected misbehaviour. A rule matches by glob (fnmatch, where "*" also crosses "/")
// on the storage path of a download, or on the endpoint path of any other request.
struct FaultRule {
    std::string match;
    int status = 0;                   // 0 answers normally; otherwise this status replaces the answer
    int retryAfter = -1;              // >= 0: "Retry-After" header; implies status 429
    int delayMs = 0;                  // wait before answering
    std::int64_t cutAfter = -1;       // >= 0: close the connection after this many body bytes
    int stallMs = 0;                  // after the headers (and cutAfter bytes), send nothing, then close
    std::int64_t shortBy = 0;         // declare this many bytes more than the body has, then close
    int count = -1;                   // applies to the next `count` matching requests; -1 for ever
    std::optional<std::string> body;  // replaces the service-shaped body of an injected status

    bool ShapesBody() const { return cutAfter >= 0 || stallMs > 0 || shortBy > 0; }

    // "match=GLOB,status=503,count=2": the keys are the JSON member names below.
    static FaultRule Parse(const std::string& text);
    // {"match": "...", "status": 503, "retry_after": 2, "delay_ms": 100, "cut_after": 10,
    //  "stall_ms": 5000, "short_by": 100, "count": 1, "body": "..."}
    static FaultRule FromJson(const nlohmann::json& value);
    nlohmann::json ToJson() const;
};

// The rules in force, shared by the request threads. Rules are tried in the order added;
// the first that matches and has uses left applies, and one use is taken from it.
class FaultTable {
public:
    void Add(FaultRule rule);
    // Drops every rule and wakes every request waiting in a delay or stall.
    void Clear();
    std::vector<FaultRule> Rules() const;
    std::optional<FaultRule> Take(const std::string& path);

    // Waits for `duration`; true when it ran out, false when Clear() or Shutdown() cut it short.
    bool Wait(std::chrono::milliseconds duration);
    void Shutdown();

private:
    mutable std::mutex _mutex;
    std::condition_variable _wake;
    std::vector<FaultRule> _rules;
    std::uint64_t _generation = 0;
    bool _shuttingDown = false;
};

}  // namespace tools::storage_emulator
