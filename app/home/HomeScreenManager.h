#pragma once

#include "engine/core/Behaviour.h"

// The home screen manager.
class HomeScreenManager : public engine::Behaviour {};
