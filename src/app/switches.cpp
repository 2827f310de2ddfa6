/*
 * Finds the one maintenance job asked for on the command line by comparing arguments with a fixed
 * table of words.
 */
#include "app/switches.h"

#include <array>
#include <utility>

namespace kodrel {

Switch MatchSwitch(const QStringList& arguments)
{
    static const std::array<std::pair<QLatin1StringView, Switch>, 4> words = {{
        {QLatin1StringView("reset"), Switch::Reset},
        {QLatin1StringView("clearlog"), Switch::ClearLog},
        {QLatin1StringView("convert"), Switch::Convert},
        {QLatin1StringView("nodb"), Switch::NoDb},
    }};
    // Keeps the loop inside a shorter list; a switch given as the fifth argument is not looked at.
    const qsizetype examined = std::min<qsizetype>(arguments.size(), 4);
    for (qsizetype i = 0; i < examined; ++i) {
        for (const auto& [word, which] : words) {
            if (arguments[i] == word)
                return which;
        }
    }
    return Switch::None;
}

} // namespace kodrel
