#pragma once

#include <string>
#include <utility>

#include "engine/core/Behaviour.h"

// A link button: when the scene starts it adds a listener to the button on its object (adding
// the button when there is none) that opens its address. An address the platform refuses or
// cannot open goes to the log.
class OpenLink : public engine::Behaviour {
public:
    const std::string& Link() const { return _link; }
    // The address to open (scene).
    void SetLink(std::string link) { _link = std::move(link); }

    void Start() override;
    void Open();

private:
    std::string _link;
};
