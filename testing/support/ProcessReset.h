// The process-wide state the program's objects keep (hooks, sinks, the
// program folder, the global project, the device manager, the report model,
// ...) back to what a fresh process has, so that no test sees what an
// earlier one left. Each layer's part of the test support adds the reset
// of its own objects; the test programs' main runs them all, layer by layer
// from the bottom, before and after every test.
#pragma once

#include <functional>

namespace support {

// Layers in reset order.
enum class Layer { Common = 0, Project = 1, Devlink = 2, Services = 3, Site = 4, Windows = 5 };

// Adds a reset; returns true so that it can initialise a static.
bool AddReset(Layer layer, std::function<void()> reset);
void ResetProcessState();

} // namespace support
