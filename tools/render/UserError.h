#pragma once

#include <juce_core/juce_core.h>

#include <stdexcept>

namespace tolvane::render
{
// The renderer's exit codes, as its help text lists them.
enum class ExitCode : int
{
    success = 0,
    failure = 1, // something the user could not have caused
    usage = 2, // the command line: options, presets, parameters, values
    fileProblem = 3, // the input, the state file or the place the output goes
};

// A mistake the user can fix. Its message is printed as one line and the program stops
// with its code, leaving no output behind.
class UserError : public std::runtime_error
{
public:
    UserError (ExitCode exitCode, const juce::String& message) :
        std::runtime_error (message.toStdString()), code (exitCode)
    {
    }

    ExitCode code;
};

inline UserError usageError (const juce::String& message) { return { ExitCode::usage, message }; }
inline UserError fileError (const juce::String& message) { return { ExitCode::fileProblem, message }; }

// A path as the user should recognise it in a message.
inline juce::String inQuotes (const juce::String& text) { return "\"" + text + "\""; }
} // namespace tolvane::render
