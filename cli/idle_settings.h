#pragma once

// Settings that cannot change the output: their effect is switched off, or no slot of the
// chain holds it. Read from the parameters a chain plug-in exposes ("FX Chain N" lists naming
// the effects, each effect's "... On" switch and "... Mix"), so it says nothing for other
// plug-ins.

#include <string>
#include <vector>

#include "session.h"

namespace Tolvane::Cli {

// One text per such setting, "Phaser Mix (the Phaser is switched off: Phaser On is Off)", in
// the order given, with the values the settings give over what the controller shows. A switch
// or mix set to switch its effect off is not counted.
std::vector<std::string> idleSettings(const Session& session, const std::vector<ParameterSetting>& settings);

// The warning for them ("settings that cannot change the output: ..."); empty for none.
std::string idleSettingsWarning(const std::vector<std::string>& idle);

} // namespace Tolvane::Cli
