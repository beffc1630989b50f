/*
 * Turns log calls into lines and hands each one to the attached sinks: standard error, a file of
 * limited size, or a list kept in memory. The log resolves the context object to its path and
 * passes short-lived views, so a sink formats or copies what it needs before returning. The two
 * text sinks can pass the finished line to a disk writer instead of writing it on the calling
 * thread. The file sink tracks its size to decide when to rotate, and checks before each append
 * that its file still exists.
 */
#include "engine/core/Log.h"

#include <sys/stat.h>

#include <filesystem>

#include "engine/core/DiskWriter.h"

#include <algorithm>
#include <cstdio>

#include "engine/core/Object.h"

namespace engine {

const char* LogLevelName(LogLevel level) {
    switch (level) {
        case LogLevel::Info:
            return "info";
        case LogLevel::Warning:
            return "warning";
        case LogLevel::Error:
            return "error";
    }
    return "?";
}

// "[level] text  (context)" and a line break; a line over maxLineBytes is formatted from the
// part that is kept and cut where a character begins, so that it stays valid UTF-8, with its
// full length noted.
static std::string FormatLine(const LogLine& entry, size_t maxLineBytes) {
    const auto format = [&entry](std::string_view text) {
        std::string line = "[";
        line += LogLevelName(entry.level);
        line += "] ";
        line += text;
        if (!entry.context.empty()) {
            line += "  (";
            line += entry.context;
            line += ")";
        }
        line += "\n";
        return line;
    };
    // Copying at most 64 bytes past the limit keeps a huge text cheap, yet still leaves any
    // shortened text over the limit, so it reaches the cut below. With a limit of 100, a 1000-byte
    // info text and no context, 164 bytes are kept, the line is 172 bytes, and the full length
    // comes to 171 + 836 = 1007.
    const std::string_view kept = entry.text.substr(0, std::min(entry.text.size(), maxLineBytes + 64));
    std::string line = format(kept);
    if (line.size() <= maxLineBytes) return line;
    // The line's full length, without its line break.
    const size_t whole = line.size() - 1 + (entry.text.size() - kept.size());
    // UTF-8 continuation bytes have the form 10xxxxxx. A cut landing on the third byte of a
    // character moves back two, dropping that character whole.
    size_t cut = maxLineBytes;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    line.resize(cut);
    // The note comes on top of the limit, so a cut line ends up somewhat longer than maxLineBytes.
    line += " [cut: the line is " + std::to_string(whole) + " bytes long]\n";
    return line;
}

void StderrSink::Write(const LogLine& entry) {
    // Formatted before queueing, because the entry only views the caller's text.
    std::string line = FormatLine(entry, _maxLineBytes);
    if (_writer)
        _writer->RunQuietly([line = std::move(line)] { std::fwrite(line.data(), 1, line.size(), stderr); });
    else
        std::fwrite(line.data(), 1, line.size(), stderr);
}

FileSink::FileSink(const std::string& path, size_t maxFileBytes, size_t maxLineBytes)
    : _path(path), _maxFileBytes(maxFileBytes), _maxLineBytes(maxLineBytes), _file(std::fopen(path.c_str(), "a")) {
    // Bytes left from earlier runs count towards the size limit.
    if (_file && std::fseek(_file, 0, SEEK_END) == 0) {
        const long at = std::ftell(_file);
        _size = at > 0 ? static_cast<size_t>(at) : 0;
    }
}

FileSink::~FileSink() {
    // Lines still queued reach the file before it closes.
    if (_writer) _writer->Drain();
    if (_file) std::fclose(_file);
}

// Keeps one older file: on POSIX the rename replaces an earlier ".1". The file may be null
// afterwards, so the caller checks it.
void FileSink::Rotate() {
    std::fclose(_file);
    const std::string older = _path + ".1";
    std::rename(_path.c_str(), older.c_str());
    _file = std::fopen(_path.c_str(), "a");
    _size = 0;
}

bool FileSink::ReopenIfGone() {
    // The file, or its whole folder, was deleted while open: lines written now would go
    // nowhere. The next line makes the folder and the file again.
    struct stat status {};
    // A deleted file stays writable through its open handle, but its link count drops to zero.
    if (_file && ::fstat(::fileno(_file), &status) == 0 && status.st_nlink > 0) return true;
    if (_file) std::fclose(_file);
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(_path).parent_path(), ec);
    _file = std::fopen(_path.c_str(), "a");
    _size = 0;
    return _file != nullptr;
}

void FileSink::Write(const LogLine& entry) {
    if (!_writer && !_file) return;
    std::string line = FormatLine(entry, _maxLineBytes);
    // The job uses this sink when it runs, which is why the destructor drains the writer before
    // closing the file.
    if (_writer)
        _writer->RunQuietly([this, line = std::move(line)] { Append(line); });
    else
        Append(line);
}

void FileSink::Append(const std::string& line) {
    // The file may have gone with its folder; it is made again (off the main thread with a writer).
    if (!_file || !ReopenIfGone()) return;
    // With a limit of 1000, a 100-byte line rotates a file of 950 bytes. An empty file takes a
    // line of any length, since rotating would gain nothing.
    if (_size > 0 && _size + line.size() > _maxFileBytes) {
        Rotate();
        if (!_file) return;
    }
    std::fwrite(line.data(), 1, line.size(), _file);
    // Hands each line to the system at once, so it survives a crash of the process.
    std::fflush(_file);
    _size += line.size();
}

void LogCapture::Write(const LogLine& line) {
    LogEntry entry{line.level, std::string(line.text), std::string(line.context)};
    std::lock_guard lock(_mutex);
    _entries.push_back(std::move(entry));
}

std::vector<LogEntry> LogCapture::Entries() const {
    std::lock_guard lock(_mutex);
    return _entries;
}

std::vector<std::string> LogCapture::Texts(LogLevel level) const {
    std::lock_guard lock(_mutex);
    std::vector<std::string> texts;
    for (const auto& e : _entries)
        if (e.level == level) texts.push_back(e.text);
    return texts;
}

bool LogCapture::Contains(std::string_view fragment) const { return CountContaining(fragment) > 0; }

size_t LogCapture::Count(LogLevel level) const {
    std::lock_guard lock(_mutex);
    return std::count_if(_entries.begin(), _entries.end(), [&](const LogEntry& e) { return e.level == level; });
}

// Case-sensitive, and looks at the text only, not the context. An empty fragment matches every
// entry.
size_t LogCapture::CountContaining(std::string_view fragment) const {
    std::lock_guard lock(_mutex);
    return std::count_if(_entries.begin(), _entries.end(),
                         [&](const LogEntry& e) { return e.text.find(fragment) != std::string::npos; });
}

void LogCapture::Clear() {
    std::lock_guard lock(_mutex);
    _entries.clear();
}

void Log::Info(std::string_view text, const Object* context) { Write(LogLevel::Info, text, context); }
void Log::Warning(std::string_view text, const Object* context) { Write(LogLevel::Warning, text, context); }
void Log::Error(std::string_view text, const Object* context) { Write(LogLevel::Error, text, context); }

void Log::Write(LogLevel level, std::string_view text, const Object* context) {
    const std::string path = context ? context->Path() : std::string();
    const LogLine line{level, text, path};
    // Held across all sinks, so lines from different threads reach them one at a time and in the
    // same order.
    std::lock_guard lock(_mutex);
    for (auto& sink : _sinks) sink->Write(line);
}

void Log::AddSink(std::shared_ptr<LogSink> sink) {
    std::lock_guard lock(_mutex);
    _sinks.push_back(std::move(sink));
}

}  // namespace engine
