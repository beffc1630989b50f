#pragma once

#include <string>
#include <vector>

#include "engine/core/Behaviour.h"

namespace engine::test {

// A behaviour that writes each of its steps, prefixed with its name, into a shared vector.
class Recorder : public Behaviour {
public:
    Recorder(std::vector<std::string>& log, std::string name) : _log(log), _name(std::move(name)) {}
    void OnCreate() override { _log.push_back(_name + ".create"); }
    void OnEnable() override { _log.push_back(_name + ".enable"); }
    void Start() override { _log.push_back(_name + ".start"); }
    void Update() override {
        if (recordUpdates) _log.push_back(_name + ".update");
    }
    void OnDisable() override { _log.push_back(_name + ".disable"); }
    void OnDestroy() override { _log.push_back(_name + ".destroy"); }
    bool recordUpdates = false;

private:
    std::vector<std::string>& _log;
    std::string _name;
};

}  // namespace engine::test
