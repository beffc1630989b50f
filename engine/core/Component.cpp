/*
 * Reaches the engine and the active state through the owning object, and hands out kind bits from
 * one process-wide counter.
 */
#include "engine/core/Component.h"

#include "engine/core/Object.h"

#include <atomic>
#include <stdexcept>

namespace engine {

Engine& Component::GetEngine() const { return _object->GetEngine(); }

std::uint32_t Component::NewKind() {
    static std::atomic<unsigned> made{0};
    const unsigned bit = made.fetch_add(1);
    // Bit 31 is the last that fits, giving 0x80000000.
    if (bit >= 32) throw std::logic_error("Component::NewKind: all 32 kinds are taken");
    return std::uint32_t{1} << bit;
}

bool Component::IsActiveAndEnabled() const { return IsAlive() && _object && _object->ActiveInHierarchy(); }

}  // namespace engine
