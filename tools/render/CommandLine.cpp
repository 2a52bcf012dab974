/*
 * Turns the program's arguments into a CommandLine. parseCommandLine walks them with an
 * ArgumentReader, which takes each option's value from after its '=' or from the next argument.
 * Each value goes to a parser that checks its range and throws a usage error at the first bad one.
 * Arguments that are not options are collected as inputs, and the input and output are checked
 * only after every argument is read, and only for a render.
 */
#include "CommandLine.h"

#include "UserError.h"

#include <cmath>
#include <cstdlib>

namespace tolvane::render
{
namespace
{
// Whole numbers for messages, so 3600.0 prints as 3600.
juce::String formatLimit (double value) { return juce::String (value, 0); }

// Splits "--name=value" into its two halves; other arguments keep an empty value.
std::pair<juce::String, std::optional<juce::String>> splitInlineValue (const juce::String& argument)
{
    // Only long options are split: "--output=x" gives "--output" and "x", while "-o=x" stays whole
    // and is rejected as an unknown option.
    if (argument.startsWith ("--") && argument.containsChar ('='))
        return { argument.upToFirstOccurrenceOf ("=", false, false), argument.fromFirstOccurrenceOf ("=", false, false) };

    return { argument, std::nullopt };
}

ParameterAssignment parseAssignment (const juce::String& argument)
{
    const auto id = argument.upToFirstOccurrenceOf ("=", false, false).trim();
    const auto value = argument.fromFirstOccurrenceOf ("=", false, false).trim();

    // Without '=', id would be the whole argument, hence the containsChar test; " mix = 0.35 "
    // gives id "mix" and value "0.35", and "mix=" or "=0.3" throws.
    if (! argument.containsChar ('=') || id.isEmpty() || value.isEmpty())
        throw usageError ("--set needs ID=VALUE, as in mix=0.35 or mix=35%, not " + inQuotes (argument));

    return { id, value, argument };
}

int parseBlockSize (const juce::String& text)
{
    const auto number = parseNumber (text);

    // The digit test rejects what parseNumber would accept, such as "512.0", "+512" or "1e3". A
    // long run of digits fails the upper bound before the cast.
    if (! text.containsOnly ("0123456789") || ! number || *number < 1 || *number > kMaxBlockSize)
        throw usageError ("--block needs a whole number of frames from 1 to " + juce::String (kMaxBlockSize)
                          + ", not " + inQuotes (text));

    return static_cast<int> (*number);
}

double parseTailSeconds (const juce::String& text)
{
    const auto number = parseNumber (text);

    // Fractions and exponents pass here, so "1.5" and "1e3" are accepted, while "4000" and "-1"
    // throw.
    if (! number || *number < 0.0 || *number > kMaxTailSeconds)
        throw usageError ("--tail needs a number of seconds from 0 to " + formatLimit (kMaxTailSeconds)
                          + ", not " + inQuotes (text));

    return *number;
}

// Walks the arguments, handing out each option's value.
class ArgumentReader
{
public:
    explicit ArgumentReader (const juce::StringArray& args) :
        arguments (args) {}

    bool atEnd() const { return position >= arguments.size(); }
    // Callers test atEnd first.
    juce::String next() { return arguments[position++]; }

    // An inline value wins even when empty. Otherwise the next argument is taken as it stands,
    // even one starting with '-', so "-o --tail" makes "--tail" the output.
    juce::String valueFor (const juce::String& option, const std::optional<juce::String>& inlineValue)
    {
        if (inlineValue)
            return *inlineValue;

        if (atEnd())
            throw usageError (option + " needs a value (see --help)");

        return next();
    }

private:
    const juce::StringArray& arguments;
    int position = 0;
};
} // namespace

std::optional<double> parseNumber (const juce::String& text)
{
    const auto trimmed = text.trim().toStdString();

    if (trimmed.empty())
        return std::nullopt;

    char* end = nullptr;
    const auto value = std::strtod (trimmed.c_str(), &end);

    // The whole trimmed text must be consumed, so "35%" fails; isfinite rejects "inf", "nan" and
    // overflows such as "1e999".
    if (end != trimmed.c_str() + trimmed.size() || ! std::isfinite (value))
        return std::nullopt;

    return value;
}

CommandLine parseCommandLine (const juce::StringArray& arguments)
{
    CommandLine result;
    auto& options = result.options;
    juce::StringArray inputs;
    auto onlyFilesFollow = false;

    ArgumentReader reader (arguments);

    while (! reader.atEnd())
    {
        const auto argument = reader.next();

        // A lone "-", and every argument after "--", counts as an input.
        if (onlyFilesFollow || ! argument.startsWithChar ('-') || argument == "-")
        {
            inputs.add (argument);
            continue;
        }

        const auto [option, inlineValue] = splitInlineValue (argument);

        // Actions only set result.action, and the last one given wins. Later arguments are still
        // parsed, so "--help --bogus" throws. A repeated value option keeps its last value, while
        // --set accumulates.
        if (option == "--")
            onlyFilesFollow = true;
        else if (option == "-h" || option == "--help")
            result.action = Action::help;
        else if (option == "--list-presets")
            result.action = Action::listPresets;
        else if (option == "--list-parameters")
            result.action = Action::listParameters;
        else if (option == "-o" || option == "--output")
            options.output = reader.valueFor (option, inlineValue);
        else if (option == "--preset")
            options.preset = reader.valueFor (option, inlineValue);
        else if (option == "--set")
            options.assignments.push_back (parseAssignment (reader.valueFor (option, inlineValue)));
        else if (option == "--state")
            options.stateFile = reader.valueFor (option, inlineValue);
        else if (option == "--save-state")
            options.saveStateFile = reader.valueFor (option, inlineValue);
        else if (option == "--tail")
            options.tailSeconds = parseTailSeconds (reader.valueFor (option, inlineValue));
        else if (option == "--block")
            options.blockSize = parseBlockSize (reader.valueFor (option, inlineValue));
        else
            throw usageError ("unknown option " + inQuotes (option) + " (see --help)");
    }

    // Help and the listings need no files, so the input and output checks are skipped for them.
    if (result.action != Action::render)
        return result;

    if (inputs.isEmpty())
        throw usageError ("no input file given (usage: tolvane-render INPUT -o OUTPUT [options]; see --help)");

    if (inputs.size() > 1)
        throw usageError ("one input file at a time, not " + juce::String (inputs.size()) + ": "
                          + inputs.joinIntoString (", "));

    // An empty "--output=" also lands here.
    if (options.output.isEmpty())
        throw usageError ("no output file given: add -o OUTPUT (see --help)");

    options.input = inputs[0];
    return result;
}
} // namespace tolvane::render
