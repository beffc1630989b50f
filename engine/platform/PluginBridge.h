#pragma once

#include <functional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace engine {

class Engine;
class Log;

// An opaque handle to an object of the platform, such as the app's current activity on Android.
struct PlatformObject {
    std::string description;
    bool operator==(const PlatformObject&) const = default;
};

// An argument of a plug-in call.
using PluginArg = std::variant<std::string, PlatformObject>;

class PluginBridge;

// A class of the platform loaded through the bridge; calls go to the engine's bridge of the
// moment, so a handle stays usable when tests swap the bridge.
class PluginClass {
public:
    PluginClass(Engine& engine, std::string name) : _engine(&engine), _name(std::move(name)) {}
    const std::string& Name() const { return _name; }
    void CallStatic(const std::string& method, const std::vector<PluginArg>& args = {}) const;
    std::string CallStaticString(const std::string& method, const std::vector<PluginArg>& args = {}) const;

private:
    Engine* _engine;
    std::string _name;
};

// The engine's bridge to the platform's own classes: static methods called by name (on
// Android, Java classes reached through JNI). Main thread only.
class PluginBridge {
public:
    virtual ~PluginBridge() = default;

    // Throws std::runtime_error naming the class when it cannot be loaded.
    virtual void LoadClass(const std::string& className) = 0;
    virtual PlatformObject CurrentActivity() = 0;
    // Throw std::runtime_error when the class has no such static method or the call fails, and
    // std::invalid_argument when the arguments do not fit it.
    virtual void CallStatic(const std::string& className, const std::string& method,
                            const std::vector<PluginArg>& args) = 0;
    virtual std::string CallStaticString(const std::string& className, const std::string& method,
                                         const std::vector<PluginArg>& args) = 0;

    // Loads the class and returns its handle; throws as LoadClass does.
    static PluginClass FindClass(Engine& engine, const std::string& className);

    // The engine's bridge: the PluginBridge service when one is attached (tests attach a
    // RecordingPluginBridge), else a DesktopPluginBridge attached on first use.
    static PluginBridge& Of(Engine& engine);
};

// The desktop stands in for the app's own plug-in class, "com.example.open.OpenUrl", with its
// four static methods: "setActivity" keeps the activity, "installMode" reveals the file's
// folder (there is no receiving app here), "showToast" hands the text to the toast presenter
// (which the app's UI sets; without one the text goes to the log), and "getDataPath" returns
// the data folder. Any other class cannot be loaded.
class DesktopPluginBridge final : public PluginBridge {
public:
    static constexpr const char* OpenUrlClass = "com.example.open.OpenUrl";
    using ToastPresenter = std::function<void(const std::string& text)>;
    // Throws std::runtime_error when the URL cannot be handed on.
    using UrlOpener = std::function<void(const std::string& url)>;

    // PluginBridge::Of passes the engine's LinkOpener; without an opener a DesktopLinkOpener is used.
    DesktopPluginBridge(std::string dataDir, Log& log, UrlOpener opener = {});

    void SetToastPresenter(ToastPresenter presenter) { _toastPresenter = std::move(presenter); }

    void LoadClass(const std::string& className) override;
    PlatformObject CurrentActivity() override { return {"desktop activity"}; }
    void CallStatic(const std::string& className, const std::string& method,
                    const std::vector<PluginArg>& args) override;
    std::string CallStaticString(const std::string& className, const std::string& method,
                                 const std::vector<PluginArg>& args) override;

    const PlatformObject* Activity() const { return _hasActivity ? &_activity : nullptr; }

private:
    std::string _dataDir;
    Log& _log;
    UrlOpener _opener;
    ToastPresenter _toastPresenter;
    PlatformObject _activity;
    bool _hasActivity = false;
};

// Records every call, for tests. Every class loads unless it is named in `missingClasses`;
// CallStaticString answers from `stringResults` by method name (empty when absent).
class RecordingPluginBridge final : public PluginBridge {
public:
    struct Call {
        std::string className;
        std::string method;
        std::vector<PluginArg> args;
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> calls;
    std::vector<std::string> loads;
    std::set<std::string> missingClasses;
    std::vector<std::pair<std::string, std::string>> stringResults;
    PlatformObject activity{"test activity"};

    void LoadClass(const std::string& className) override;
    PlatformObject CurrentActivity() override { return activity; }
    void CallStatic(const std::string& className, const std::string& method,
                    const std::vector<PluginArg>& args) override;
    std::string CallStaticString(const std::string& className, const std::string& method,
                                 const std::vector<PluginArg>& args) override;

    // The calls of one method, in order.
    std::vector<Call> CallsOf(const std::string& method) const;

    // Attaches a new recording bridge as the engine's PluginBridge service, replacing any other.
    static RecordingPluginBridge& Install(Engine& engine);
};

}  // namespace engine
