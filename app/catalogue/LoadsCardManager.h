#pragma once

#include "engine/core/Behaviour.h"

// The picture loader.
class LoadsCardManager : public engine::Behaviour {};
