/*
 * Supplies the engine's version as a string literal, which callers must not free.
 */
namespace engine {
const char* EngineVersion() { return "0.1.0"; }
}
