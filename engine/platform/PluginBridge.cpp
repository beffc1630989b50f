/*
 * Routes by-name calls on platform classes to whichever bridge the engine holds as its service. A
 * PluginClass keeps an engine pointer and a class name, so each call looks the bridge up again and
 * passes the name along. The desktop bridge matches the method name against a fixed set, checks
 * the arguments, and acts through the URL opener, the toast presenter or the log. The recording
 * bridge appends to public vectors and answers with canned strings.
 */
#include "engine/platform/PluginBridge.h"

#include <filesystem>
#include <memory>
#include <stdexcept>

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/platform/OpenUrl.h"
#include "engine/platform/Paths.h"
#include "engine/platform/ShareSheet.h"

namespace engine {

namespace {

// Indexes `args` without a bounds check, so ExpectCount has to run first. The result refers into
// `args` and is valid no longer than that vector. The message counts from one: i = 0 is reported
// as "argument 1".
const std::string& StringArg(const std::string& method, const std::vector<PluginArg>& args, size_t i) {
    const auto* value = std::get_if<std::string>(&args[i]);
    if (!value)
        throw std::invalid_argument("\"" + method + "\": argument " + std::to_string(i + 1) + " must be a string");
    return *value;
}

const PlatformObject& ObjectArg(const std::string& method, const std::vector<PluginArg>& args, size_t i) {
    const auto* value = std::get_if<PlatformObject>(&args[i]);
    if (!value)
        throw std::invalid_argument("\"" + method + "\": argument " + std::to_string(i + 1) + " must be an object");
    return *value;
}

void ExpectCount(const std::string& method, const std::vector<PluginArg>& args, size_t count) {
    if (args.size() != count)
        throw std::invalid_argument("\"" + method + "\" takes " + std::to_string(count) + " arguments, not " +
                                    std::to_string(args.size()));
}

}  // namespace

void PluginClass::CallStatic(const std::string& method, const std::vector<PluginArg>& args) const {
    PluginBridge::Of(*_engine).CallStatic(_name, method, args);
}

std::string PluginClass::CallStaticString(const std::string& method, const std::vector<PluginArg>& args) const {
    return PluginBridge::Of(*_engine).CallStaticString(_name, method, args);
}

PluginClass PluginBridge::FindClass(Engine& engine, const std::string& className) {
    // Loading first makes an unknown class fail here instead of at the first call. The handle
    // itself carries no loaded state.
    Of(engine).LoadClass(className);
    return PluginClass(engine, className);
}

PluginBridge& PluginBridge::Of(Engine& engine) {
    if (auto* bridge = engine.FindService<PluginBridge>()) return *bridge;
    // Paths is optional: without it the bridge gets an empty data folder, and "getDataPath"
    // returns that. The folder is copied when the bridge is created, so a Paths service attached
    // later has no effect on it.
    const auto* paths = engine.FindService<Paths>();
    // The lambda asks for the LinkOpener at each call, not at creation. It holds the engine by
    // reference, so the engine must outlive the bridge.
    return engine.AddService<PluginBridge>(
        std::make_unique<DesktopPluginBridge>(paths ? paths->dataDir : std::string(), engine.GetLog(),
                                              [&engine](const std::string& url) { LinkOpener::Of(engine).Open(url); }));
}

// An empty opener is replaced here, which is why CallStatic can invoke `_opener` without testing
// it.
DesktopPluginBridge::DesktopPluginBridge(std::string dataDir, Log& log, UrlOpener opener)
    : _dataDir(std::move(dataDir)),
      _log(log),
      _opener(opener ? std::move(opener) : DesktopShareSheet::DefaultOpener()) {}

// Nothing is really loaded; this is a name check. Both call methods run it first, so a wrong class
// is reported before a wrong method or argument.
void DesktopPluginBridge::LoadClass(const std::string& className) {
    if (className != OpenUrlClass) throw std::runtime_error("Class not found: " + className);
}

void DesktopPluginBridge::CallStatic(const std::string& className, const std::string& method,
                                     const std::vector<PluginArg>& args) {
    LoadClass(className);
    if (method == "setActivity") {
        ExpectCount(method, args, 1);
        // ObjectArg throws before the assignment, so an argument of the wrong type leaves the
        // earlier activity and its flag as they were.
        _activity = ObjectArg(method, args, 0);
        _hasActivity = true;
    } else if (method == "installMode") {
        ExpectCount(method, args, 3);
        const std::string& package = StringArg(method, args, 0);
        const std::string& path = StringArg(method, args, 1);
        // The result is dropped on purpose: the call is there to reject a third argument that is
        // not an object.
        ObjectArg(method, args, 2);
        std::error_code ec;
        // With the error_code overload a failed lookup yields false instead of a filesystem_error,
        // so a missing file, a folder and an unreachable path all end in the same runtime_error.
        if (!std::filesystem::is_regular_file(path, ec))
            throw std::runtime_error("Cannot hand over " + path + ": there is no such file");
        // No app of that package lives on a desktop; the user is shown the file instead.
        _log.Info("Handing " + path + " to " + package + ": showing its folder");
        _opener(DesktopShareSheet::FolderUrlOf(path));
    } else if (method == "showToast") {
        ExpectCount(method, args, 1);
        const std::string& text = StringArg(method, args, 0);
        if (_toastPresenter)
            _toastPresenter(text);
        else
            _log.Info("Toast: " + text);
    } else {
        // "getDataPath" ends here too, because it has a result; CallStaticString refuses the other
        // three methods in the same way.
        throw std::runtime_error(className + " has no static method \"" + method + "\" without a result");
    }
}

std::string DesktopPluginBridge::CallStaticString(const std::string& className, const std::string& method,
                                                  const std::vector<PluginArg>& args) {
    LoadClass(className);
    if (method != "getDataPath")
        throw std::runtime_error(className + " has no static method \"" + method + "\" with a string result");
    ExpectCount(method, args, 0);
    return _dataDir;
}

void RecordingPluginBridge::LoadClass(const std::string& className) {
    // Recorded before the check, so a class named in `missingClasses` still appears in `loads`
    // although the call throws.
    loads.push_back(className);
    if (missingClasses.count(className)) throw std::runtime_error("Class not found: " + className);
}

void RecordingPluginBridge::CallStatic(const std::string& className, const std::string& method,
                                       const std::vector<PluginArg>& args) {
    // `missingClasses` is not consulted here; a call on such a class is recorded and succeeds.
    calls.push_back({className, method, args});
}

std::string RecordingPluginBridge::CallStaticString(const std::string& className, const std::string& method,
                                                    const std::vector<PluginArg>& args) {
    calls.push_back({className, method, args});
    // The first pair with this method name wins and the class name plays no part, so a later pair
    // for the same method is never reached.
    for (const auto& [name, result] : stringResults)
        if (name == method) return result;
    return {};
}

std::vector<RecordingPluginBridge::Call> RecordingPluginBridge::CallsOf(const std::string& method) const {
    std::vector<Call> out;
    for (const auto& call : calls)
        if (call.method == method) out.push_back(call);
    return out;
}

RecordingPluginBridge& RecordingPluginBridge::Install(Engine& engine) {
    auto bridge = std::make_unique<RecordingPluginBridge>();
    // Taken before the move, which leaves `bridge` null. The object stays at its address, so the
    // reference holds for as long as the engine keeps this service.
    RecordingPluginBridge& ref = *bridge;
    engine.AddService<PluginBridge>(std::move(bridge));
    return ref;
}

}  // namespace engine
