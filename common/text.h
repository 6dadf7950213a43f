#pragma once

// Small text helpers shared by the command line's parsers and the preset table reader.

#include <algorithm>
#include <cctype>
#include <string>

namespace Tolvane::Cli {

// Without leading and trailing spaces, tabs and carriage returns.
inline std::string trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return "";
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// ASCII letters in lower case.
inline std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// "TITLE=TEXT" split at its first '=', both sides trimmed; false when there is no '='.
inline bool splitAssignment(const std::string& assignment, std::string& title, std::string& text)
{
    const size_t equals = assignment.find('=');
    if (equals == std::string::npos)
        return false;
    title = trim(assignment.substr(0, equals));
    text = trim(assignment.substr(equals + 1));
    return true;
}

} // namespace Tolvane::Cli
