#pragma once

// The module's entry points (InitDll/ExitDll on Windows, ModuleEntry/ModuleExit on Linux),
// written from the interface headers. A nesting counter: the first entry runs the module's
// initialisation, the exit that brings the counter back to zero runs its finalisation.

#include <string>

namespace Steinberg {

// Handle of the loaded module as the operating system gave it (HINSTANCE or dlopen handle).
void* moduleHandle();
// Folder of the module file, as recorded by the load notification; empty when unknown.
const std::string& moduleFolder();

// Called once by the first entry and once by the last exit. This module registers no
// initialisation or finalisation of its own, so both simply succeed.
bool InitModule();
bool DeinitModule();

} // namespace Steinberg
