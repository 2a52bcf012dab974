/*
 * Turns the renderer's preset, state and --set arguments into checked settings, applies them to
 * the processor, and builds the preset and parameter tables. findProgram and resolveAssignment
 * check the user's text before anything runs, throwing usage errors that hint at the likely
 * intended id. applySettings then restores the state block, selects the preset and applies each
 * resolved assignment in that order, so each step can override the one before it. Values stay in
 * the parameter's plain units until they are applied, when they are converted to the 0-to-1 range.
 */
#include "Settings.h"

#include "UserError.h"

#include <algorithm>
#include <cstdio>

namespace tolvane::render
{
namespace
{
std::optional<int> parseProgramNumber (const juce::String& text)
{
    // The sign is stripped only for the digit check, while getIntValue reads the whole text with
    // its sign: "-3" passes and yields -3, "+2" yields 2, and "2a" yields nothing, so it is then
    // looked up as a name.
    const auto body = text.startsWithChar ('-') || text.startsWithChar ('+') ? text.substring (1) : text;

    // More than nine digits is refused so the number cannot overflow an int.
    if (body.isEmpty() || ! body.containsOnly ("0123456789") || body.length() > 9)
        return std::nullopt;

    return text.getIntValue();
}

juce::String formatNumber (double value)
{
    char text[32];
    // "%g" keeps six significant digits: 2000.0 prints "2000", 0.5 prints "0.5", 1234567 prints
    // "1.23457e+06".
    std::snprintf (text, sizeof (text), "%g", value);
    return text;
}

juce::String formatNumber (float value) { return formatNumber (static_cast<double> (value)); }

float plainDefault (const juce::RangedAudioParameter& parameter)
{
    // The default is stored normalised, so it is converted back to the parameter's own units.
    return parameter.convertFrom0to1 (parameter.getDefaultValue());
}

// A proportion shows its value as a percentage ("35 %") and has no unit of its own.
bool isProportion (const juce::RangedAudioParameter& parameter)
{
    // The test is whether the parameter renders its default value with a trailing '%'.
    return parameter.getLabel().isEmpty() && parameter.getText (parameter.getDefaultValue(), 0).endsWithChar ('%');
}

// "0 to 1 (0 % to 100 %)" or "20 to 2000 ms".
juce::String describeRange (const juce::RangedAudioParameter& parameter)
{
    const auto& range = parameter.getNormalisableRange();
    const auto plain = formatNumber (range.start) + " to " + formatNumber (range.end);

    if (isProportion (parameter))
        return plain + " (" + parameter.getText (0.0f, 0) + " to " + parameter.getText (1.0f, 0) + ")";

    return plain + " " + parameter.getLabel();
}

juce::String describeDefault (const juce::RangedAudioParameter& parameter)
{
    const auto plain = formatNumber (plainDefault (parameter));

    if (isProportion (parameter))
        return plain + " (" + parameter.getText (parameter.getDefaultValue(), 0) + ")";

    return plain + " " + parameter.getLabel();
}

// The id the user probably meant when the typed one differs only in letter case, or names
// the parameter by its display name.
juce::String closeMatch (TolvaneProcessor& processor, const juce::String& typed)
{
    // Parameters that are not ranged are skipped, and the first match in the processor's order
    // wins.
    for (auto* p : processor.getParameters())
        if (auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p))
            if (parameter->getParameterID().equalsIgnoreCase (typed) || parameter->getName (100).equalsIgnoreCase (typed))
                return parameter->getParameterID();

    return {};
}

juce::RangedAudioParameter& findParameter (TolvaneProcessor& processor, const ParameterAssignment& assignment)
{
    if (auto* parameter = processor.apvts.getParameter (assignment.id))
        return *parameter;

    const auto suggestion = closeMatch (processor, assignment.id);
    // The hint is added only when some parameter matches regardless of case or by display name.
    const auto hint = suggestion.isNotEmpty() ? " (did you mean " + inQuotes (suggestion) + "? ids are case-sensitive)" : juce::String();

    throw usageError ("--set " + assignment.argument + ": unknown parameter " + inQuotes (assignment.id) + hint
                      + "; --list-parameters shows them all");
}

// The plain value a --set asks for: a number, optionally followed by the parameter's unit,
// or by '%' for a proportion.
float parseValue (const juce::RangedAudioParameter& parameter, const ParameterAssignment& assignment)
{
    auto text = assignment.valueText;
    const auto isPercentage = text.endsWithChar ('%');

    if (isPercentage)
    {
        if (! isProportion (parameter))
            throw usageError ("--set " + assignment.argument + ": " + assignment.id + " is in "
                              + parameter.getLabel() + ", not a proportion, so it takes no percentage");

        // "35%" leaves "35", which is scaled to 0.35 below.
        text = text.dropLastCharacters (1);
    }
    else if (const auto unit = parameter.getLabel(); unit.isNotEmpty() && text.endsWithIgnoreCase (unit))
    {
        // The unit is matched regardless of case: "250MS" on a parameter labelled "ms" leaves
        // "250".
        text = text.dropLastCharacters (unit.length());
    }

    const auto number = parseNumber (text);

    if (! number)
        throw usageError ("--set " + assignment.argument + ": " + inQuotes (assignment.valueText) + " is not a number");

    // A percentage is divided by 100, so "35%" gives 0.35 in the proportion's plain 0-to-1 range.
    return static_cast<float> (isPercentage ? *number / 100.0 : *number);
}

void restoreState (TolvaneProcessor& processor, const juce::MemoryBlock& block, const juce::String& fileName)
{
    // The processor ignores a block that fails its checks without a word. A block it takes
    // always gives the parameter tree a new state; comparing both the tree's identity and
    // its contents also covers a restore done in place, so only a block that would change
    // nothing at all could pass unnoticed - and that one is harmless.
    const auto treeBefore = processor.apvts.state;
    // The state member is a shared handle to the live tree, so only copyState gives a separate
    // snapshot of its contents to compare against afterwards.
    const auto contentsBefore = processor.apvts.copyState();

    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));

    const auto replaced = processor.apvts.state != treeBefore;
    const auto changed = ! processor.apvts.state.isEquivalentTo (contentsBefore);

    if (! replaced && ! changed)
        throw fileError (inQuotes (fileName) + " is not a Tolvane state block: the plug-in refuses it "
                                               "(write one with --save-state)");
}

void apply (const ResolvedAssignment& assignment)
{
    // The plain value is normalised first, because the host-notifying setter takes the 0-to-1
    // range.
    assignment.parameter->setValueNotifyingHost (assignment.parameter->convertTo0to1 (assignment.value));
}
} // namespace

int findProgram (TolvaneProcessor& processor, const juce::String& nameOrNumber)
{
    const auto count = processor.getNumPrograms();

    if (const auto number = parseProgramNumber (nameOrNumber))
    {
        // A text made of digits is always treated as a number and never as a name.
        if (*number < 0 || *number >= count)
            throw usageError ("--preset " + nameOrNumber + ": no such preset number; the factory presets are numbered 0 to "
                              + juce::String (count - 1));

        return *number;
    }

    for (int i = 0; i < count; ++i)
        if (processor.getProgramName (i).equalsIgnoreCase (nameOrNumber.trim()))
            return i;

    throw usageError ("--preset: unknown preset " + inQuotes (nameOrNumber) + "; --list-presets shows the "
                      + juce::String (count) + " factory presets");
}

ResolvedAssignment resolveAssignment (TolvaneProcessor& processor, const ParameterAssignment& assignment)
{
    auto& parameter = findParameter (processor, assignment);
    const auto value = parseValue (parameter, assignment);
    const auto& range = parameter.getNormalisableRange();

    // The bounds are inclusive and in plain units: "150%" gives 1.5, which lies above a 0-to-1
    // range and is refused.
    if (value < range.start || value > range.end)
        throw usageError ("--set " + assignment.argument + ": outside the range of " + assignment.id + ", "
                          + describeRange (parameter));

    return { &parameter, value };
}

void applySettings (TolvaneProcessor& processor, const Settings& settings)
{
    // The state goes first so that a preset and every --set can override what it restores.
    if (settings.state)
        restoreState (processor, *settings.state, settings.stateFileName);

    if (settings.program)
        processor.setCurrentProgram (*settings.program);

    for (const auto& assignment : settings.assignments)
        apply (assignment);
}

juce::String describePresets (TolvaneProcessor& processor)
{
    juce::String text;

    for (int i = 0; i < processor.getNumPrograms(); ++i)
        text << juce::String (i).paddedLeft (' ', 2) << "  " << processor.getProgramName (i) << "\n";

    return text;
}

juce::String describeParameters (TolvaneProcessor& processor)
{
    struct Row
    {
        juce::String id, name, range, defaultValue;
    };

    // The header row takes part in the width pass, so each column is at least as wide as its
    // heading.
    std::vector<Row> rows { { "ID", "NAME", "RANGE", "DEFAULT" } };

    for (auto* p : processor.getParameters())
        if (auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p))
            rows.push_back ({ parameter->getParameterID(), parameter->getName (100), describeRange (*parameter),
                describeDefault (*parameter) });

    int idWidth = 0, nameWidth = 0, rangeWidth = 0;

    for (const auto& row : rows)
    {
        idWidth = std::max (idWidth, row.id.length());
        nameWidth = std::max (nameWidth, row.name.length());
        rangeWidth = std::max (rangeWidth, row.range.length());
    }

    juce::String text;

    for (const auto& row : rows)
        text << row.id.paddedRight (' ', idWidth + 2) << row.name.paddedRight (' ', nameWidth + 2)
             << row.range.paddedRight (' ', rangeWidth + 2) << row.defaultValue << "\n";

    return text;
}
} // namespace tolvane::render
