#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace tolvane::render
{
// One --set as the user typed it: the parameter id and the value text after the '='.
struct ParameterAssignment
{
    juce::String id;
    juce::String valueText;
    juce::String argument; // the whole ID=VALUE, for messages
};

struct RenderOptions
{
    juce::String input;
    juce::String output;
    std::optional<juce::String> preset;
    std::vector<ParameterAssignment> assignments; // in command-line order
    std::optional<juce::String> stateFile;
    std::optional<juce::String> saveStateFile;
    std::optional<double> tailSeconds; // none: the plug-in's own tail
    int blockSize = 512;
};

enum class Action
{
    render,
    help,
    listPresets,
    listParameters,
};

struct CommandLine
{
    Action action = Action::render;
    RenderOptions options;
};

constexpr int kMaxBlockSize = 65536;
constexpr double kMaxTailSeconds = 3600.0;

// Reads the arguments after the program name. Throws a usage error for anything it cannot
// make sense of; presets and parameters are checked later, against the processor.
CommandLine parseCommandLine (const juce::StringArray& arguments);

// Parses a whole decimal number (no trailing text, finite); empty when it is not one.
std::optional<double> parseNumber (const juce::String& text);
} // namespace tolvane::render
