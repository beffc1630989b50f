#pragma once

#include <map>
#include <optional>
#include <string>

namespace engine {
class Engine;
}

// What the benchmarks that run the app in a child process of this binary share.

// Seconds on the steady clock, which every process of this machine reads alike, so that a
// child's moments compare with its parent's.
double SteadyNow();

// This benchmark's own binary, to run a child of.
std::string SelfPath();

// Runs the shell line `command` and reads the "name value" lines it writes to stdout into
// `values`; `spawned` is the moment it was started. False when it failed.
bool RunChildValues(const std::string& command, std::map<std::string, double>& values, double& spawned);

// The cards of the home screen's listing that are on screen, once there are some and every
// one of them shows its picture; none before.
std::optional<int> CardsShowingPictures(engine::Engine& engine);
