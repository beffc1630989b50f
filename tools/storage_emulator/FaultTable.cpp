/*
 * Parses fault rules from text or JSON and hands them out to requests. Both forms go through the
 * same member setter and the same validation, so they accept the same keys and limits. The table
 * keeps the rules in order under a mutex, and its condition variable lets waiting requests be
 * released early.
 */
#include "tools/storage_emulator/FaultTable.h"

#include <nlohmann/json.hpp>

#include <fnmatch.h>

#include <charconv>
#include <stdexcept>

namespace tools::storage_emulator {

namespace {

std::int64_t ParseInteger(const std::string& key, const std::string& text) {
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        throw std::invalid_argument("fault: " + key + " needs an integer, got '" + text + "'");
    return value;
}

int ToInt(const std::string& key, std::int64_t value) {
    // Lets -1 through because it is the unset or unlimited value of some fields. Validate rejects
    // it for those where it has no meaning.
    if (value < -1 || value > 1'000'000'000) throw std::invalid_argument("fault: " + key + " out of range");
    return static_cast<int>(value);
}

// Integers may come as JSON numbers or as strings, since the text form passes every value as a
// string.
void SetMember(FaultRule& rule, const std::string& key, const nlohmann::json& value) {
    auto integer = [&]() -> std::int64_t {
        if (value.is_number_integer()) return value.get<std::int64_t>();
        if (value.is_string()) return ParseInteger(key, value.get<std::string>());
        throw std::invalid_argument("fault: " + key + " needs an integer");
    };
    if (key == "match") {
        if (!value.is_string()) throw std::invalid_argument("fault: match needs a string");
        rule.match = value.get<std::string>();
    } else if (key == "status") {
        rule.status = ToInt(key, integer());
    } else if (key == "retry_after") {
        rule.retryAfter = ToInt(key, integer());
    } else if (key == "delay_ms") {
        rule.delayMs = ToInt(key, integer());
    } else if (key == "cut_after") {
        rule.cutAfter = integer();
    } else if (key == "stall_ms") {
        rule.stallMs = ToInt(key, integer());
    } else if (key == "short_by") {
        rule.shortBy = integer();
    } else if (key == "count") {
        rule.count = ToInt(key, integer());
    } else if (key == "body") {
        if (!value.is_string()) throw std::invalid_argument("fault: body needs a string");
        rule.body = value.get<std::string>();
    } else {
        throw std::invalid_argument("fault: unknown key '" + key + "'");
    }
}

// Runs after all keys are set, because the checks span several fields and keys may come in any
// order.
void Validate(FaultRule& rule) {
    if (rule.match.empty()) throw std::invalid_argument("fault: match is required");
    // "retry_after=2" alone becomes a 429, while an explicit status is kept.
    if (rule.retryAfter >= 0 && rule.status == 0) rule.status = 429;
    if (rule.status != 0 && (rule.status < 200 || rule.status > 599))
        throw std::invalid_argument("fault: status must be between 200 and 599");
    if (rule.delayMs < 0 || rule.stallMs < 0 || rule.shortBy < 0 || rule.cutAfter < -1)
        throw std::invalid_argument("fault: negative duration or size");
    if (rule.count == 0 || rule.count < -1) throw std::invalid_argument("fault: count must be positive");
    // A rule with only a match, a count or a body would use up requests without changing them.
    if (rule.status == 0 && rule.delayMs == 0 && !rule.ShapesBody())
        throw std::invalid_argument("fault: '" + rule.match + "' has no effect");
}

}  // namespace

FaultRule FaultRule::Parse(const std::string& text) {
    FaultRule rule;
    std::size_t start = 0;
    // The last item sets start to size + 1, which ends the loop. "match=/a,status=503" has 19
    // characters: start goes from 0 to 9 to 20. Commas always separate items, so a value
    // containing one needs the JSON form.
    while (start <= text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        std::string item = text.substr(start, end - start);
        start = end + 1;
        if (item.empty()) continue;
        std::size_t equals = item.find('=');
        if (equals == std::string::npos) throw std::invalid_argument("fault: expected key=value, got '" + item + "'");
        // Only the first equals sign splits, so "body=a=b" sets the body to "a=b".
        SetMember(rule, item.substr(0, equals), nlohmann::json(item.substr(equals + 1)));
    }
    Validate(rule);
    return rule;
}

FaultRule FaultRule::FromJson(const nlohmann::json& value) {
    if (!value.is_object()) throw std::invalid_argument("fault: expected a JSON object");
    FaultRule rule;
    for (const auto& [key, member] : value.items()) SetMember(rule, key, member);
    Validate(rule);
    return rule;
}

nlohmann::json FaultRule::ToJson() const {
    // match and count are always written, the other members only when they differ from their
    // defaults, so FromJson can read the result back.
    nlohmann::json value = {{"match", match}, {"count", count}};
    if (status != 0) value["status"] = status;
    if (retryAfter >= 0) value["retry_after"] = retryAfter;
    if (delayMs > 0) value["delay_ms"] = delayMs;
    if (cutAfter >= 0) value["cut_after"] = cutAfter;
    if (stallMs > 0) value["stall_ms"] = stallMs;
    if (shortBy > 0) value["short_by"] = shortBy;
    if (body) value["body"] = *body;
    return value;
}

void FaultTable::Add(FaultRule rule) {
    std::lock_guard lock(_mutex);
    _rules.push_back(std::move(rule));
}

void FaultTable::Clear() {
    {
        std::lock_guard lock(_mutex);
        _rules.clear();
        // Tells current waiters that a clear happened, even if the table was already empty.
        ++_generation;
    }
    _wake.notify_all();
}

std::vector<FaultRule> FaultTable::Rules() const {
    std::lock_guard lock(_mutex);
    return _rules;
}

std::optional<FaultRule> FaultTable::Take(const std::string& path) {
    std::lock_guard lock(_mutex);
    for (auto it = _rules.begin(); it != _rules.end(); ++it) {
        if (fnmatch(it->match.c_str(), path.c_str(), 0) != 0) continue;
        // Copied before the use is taken, as the rule may be erased next. With count=2 the first
        // copy says 2 and the second says 1.
        FaultRule taken = *it;
        // A count of -1 is not above 0, so such a rule is never used up. Erasing invalidates the
        // iterator, which is fine only because the function returns right after.
        if (it->count > 0 && --it->count == 0) _rules.erase(it);
        return taken;
    }
    return std::nullopt;
}

bool FaultTable::Wait(std::chrono::milliseconds duration) {
    std::unique_lock lock(_mutex);
    // Remembered under the lock, so only a clear that happens during this wait ends it. Later
    // waits start from the new number, and no flag has to be reset.
    std::uint64_t generation = _generation;
    // wait_for releases the mutex while it sleeps and returns the predicate's value, which is
    // false on a plain timeout, hence the negation. After Shutdown the predicate holds at once and
    // the call returns false without waiting.
    return !_wake.wait_for(lock, duration, [&] { return _shuttingDown || _generation != generation; });
}

void FaultTable::Shutdown() {
    {
        std::lock_guard lock(_mutex);
        // Set under the mutex so that a waiter cannot miss it between testing the predicate and
        // going to sleep. The rules stay in place.
        _shuttingDown = true;
    }
    _wake.notify_all();
}

}  // namespace tools::storage_emulator
