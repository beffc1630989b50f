#pragma once

#include <memory>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class DiskWriter;

class Object;

enum class LogLevel { Info, Warning, Error };
const char* LogLevelName(LogLevel level);

struct LogEntry {
    LogLevel level;
    std::string text;
    std::string context;  // path of the context object, empty when none was given
};

// A line as it is logged: its text and context viewed where the caller holds them, for the
// call only. A sink keeps what it needs of it: a line of the catalogue's text is megabytes.
struct LogLine {
    LogLevel level;
    std::string_view text;
    std::string_view context;
};

class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void Write(const LogLine& line) = 0;
};

// The longest line the stderr and file sinks write whole, by default.
constexpr size_t DefaultMaxLogLineBytes = 64 * 1024;

// Writes to stderr. A line longer than maxLineBytes is cut there, with its full length noted,
// as in the log file.
class StderrSink final : public LogSink {
public:
    explicit StderrSink(size_t maxLineBytes = DefaultMaxLogLineBytes) : _maxLineBytes(maxLineBytes) {}
    void Write(const LogLine& line) override;
    // Lines go to stderr through `writer` from now on, in order, so that the main thread never
    // waits on it.
    void SetWriter(std::shared_ptr<DiskWriter> writer) { _writer = std::move(writer); }

private:
    size_t _maxLineBytes;
    std::shared_ptr<DiskWriter> _writer;
};

// Appends to a file, flushing each line so that a killed process keeps what it logged. The
// file stays small: a line longer than maxLineBytes is cut there, with its full length noted,
// and once the file would pass maxFileBytes it becomes "<path>.1" (replacing the older one) and
// a new file begins. A file deleted while open (its folder with it) is made again at the next
// line.
class FileSink final : public LogSink {
public:
    static constexpr size_t DefaultMaxFileBytes = 4 * 1024 * 1024;

    explicit FileSink(const std::string& path, size_t maxFileBytes = DefaultMaxFileBytes,
                      size_t maxLineBytes = DefaultMaxLogLineBytes);
    ~FileSink() override;
    void Write(const LogLine& line) override;
    bool IsOpen() const { return _file != nullptr; }
    // Lines go to the file through `writer` from now on, in order with the other writes queued
    // there, so the main thread never waits on the file; the file is only touched by it.
    void SetWriter(std::shared_ptr<DiskWriter> writer) { _writer = std::move(writer); }

private:
    void Rotate();
    // False when the file is gone and cannot be made again.
    bool ReopenIfGone();
    void Append(const std::string& line);

    std::string _path;
    size_t _maxFileBytes;
    size_t _maxLineBytes;
    size_t _size = 0;
    std::FILE* _file = nullptr;
    std::shared_ptr<DiskWriter> _writer;
};

// Keeps every entry in memory for tests to read.
class LogCapture final : public LogSink {
public:
    void Write(const LogLine& line) override;
    std::vector<LogEntry> Entries() const;
    std::vector<std::string> Texts(LogLevel level) const;
    bool Contains(std::string_view fragment) const;
    size_t Count(LogLevel level) const;
    size_t CountContaining(std::string_view fragment) const;
    void Clear();

private:
    mutable std::mutex _mutex;
    std::vector<LogEntry> _entries;
};

// The engine's log. Safe to call from any thread.
class Log {
public:
    void Info(std::string_view text, const Object* context = nullptr);
    void Warning(std::string_view text, const Object* context = nullptr);
    void Error(std::string_view text, const Object* context = nullptr);
    void Write(LogLevel level, std::string_view text, const Object* context = nullptr);

    void AddSink(std::shared_ptr<LogSink> sink);

private:
    std::mutex _mutex;
    std::vector<std::shared_ptr<LogSink>> _sinks;
};

// Runs `step`; an error it throws goes to the log (with its context) instead of unwinding
// through the frame loop, so one failing behaviour step does not stop the app.
template <class F>
void RunGuarded(Log& log, const Object* context, F&& step) {
    try {
        step();
    } catch (const std::exception& e) {
        log.Error(e.what(), context);
    } catch (...) {
        log.Error("unknown error", context);
    }
}

}  // namespace engine
