#include "idle_settings.h"

#include <algorithm>
#include <map>
#include <optional>

namespace Tolvane::Cli {

namespace {

using Steinberg::Vst::ParameterInfo;
using Steinberg::Vst::ParamID;

// A Mix at or below this is silence: the effects pass the input untouched there.
constexpr double kSilentMix = 0.001;

// The effect a title belongs to, among the chain's effect names: its first word begins with the
// name ("Compressor Ratio" is the Comp's), after an "FX " ("FX Filter Cutoff" is the Filter's).
std::optional<std::string> ownerOf(const std::string& title, const std::vector<std::string>& effects)
{
    const std::string rest = title.rfind("FX ", 0) == 0 ? title.substr(3) : title;
    const std::string word = rest.substr(0, rest.find(' '));
    for (const std::string& effect : effects)
        if (word != rest && word.rfind(effect, 0) == 0)
            return effect;
    return std::nullopt;
}

struct EffectState {
    bool inChain = false;
    std::optional<ParamID> offBy; // the switch or mix that silences it
    std::string offText;          // "Phaser On is Off", "Delay Mix is 0%"
};

} // namespace

std::vector<std::string> idleSettings(const Session& session, const std::vector<ParameterSetting>& settings)
{
    const std::vector<ParameterDescription> parameters = session.parameters();
    std::map<ParamID, double> given;
    for (const ParameterSetting& s : settings)
        given[s.id] = s.normalized;
    const auto valueOf = [&](const ParameterDescription& p) {
        const auto found = given.find(p.info.id);
        return found != given.end() ? found->second : session.currentNormalized(p.info.id);
    };
    // The effects the chain can hold, and those its slots hold now.
    std::vector<std::string> effects;
    std::map<std::string, EffectState> state;
    for (const ParameterDescription& p : parameters) {
        if (p.title.rfind("FX Chain ", 0) != 0 || !(p.info.flags & ParameterInfo::kIsList) || p.info.stepCount < 1)
            continue;
        for (int32_t step = 1; step <= p.info.stepCount && effects.size() < static_cast<size_t>(p.info.stepCount);
             ++step)
            effects.push_back(session.valueText(p.info.id, static_cast<double>(step) / p.info.stepCount));
        state[session.valueText(p.info.id, valueOf(p))].inChain = true;
    }
    if (effects.empty())
        return {};
    for (const ParameterDescription& p : parameters) {
        const std::optional<std::string> owner = ownerOf(p.title, effects);
        if (!owner)
            continue;
        const bool isSwitch = p.title.size() > 3 && p.title.compare(p.title.size() - 3, 3, " On") == 0 &&
                              (p.info.flags & ParameterInfo::kIsList);
        const bool isMix = p.title.size() > 4 && p.title.compare(p.title.size() - 4, 4, " Mix") == 0;
        if (!isSwitch && !isMix)
            continue;
        EffectState& effect = state[*owner];
        const double value = valueOf(p);
        if (!effect.offBy && (isSwitch ? value < 0.5 : value <= kSilentMix)) {
            effect.offBy = p.info.id;
            effect.offText = p.title + " is " + session.valueText(p.info.id, value);
        }
    }
    std::vector<std::string> idle;
    for (const ParameterSetting& s : settings) {
        const auto description = std::find_if(parameters.begin(), parameters.end(),
                                              [&](const ParameterDescription& p) { return p.info.id == s.id; });
        if (description == parameters.end())
            continue;
        const std::optional<std::string> owner = ownerOf(description->title, effects);
        if (!owner)
            continue;
        const EffectState& effect = state[*owner];
        if (!effect.inChain)
            idle.push_back(description->title + " (no FX Chain slot holds the " + *owner + ")");
        else if (effect.offBy && *effect.offBy != s.id) // switching an effect off is no idle setting
            idle.push_back(description->title + " (the " + *owner + " is switched off: " + effect.offText + ")");
    }
    return idle;
}

std::string idleSettingsWarning(const std::vector<std::string>& idle)
{
    if (idle.empty())
        return "";
    std::string text = idle.size() == 1 ? "a setting cannot change the output: "
                                        : "settings that cannot change the "
                                          "output: ";
    for (size_t i = 0; i < idle.size(); ++i)
        text += (i ? "; " : "") + idle[i];
    return text;
}

} // namespace Tolvane::Cli
