// tolvane-lv2-metadata: completes the Turtle that the framework generates for the LV2 bundle,
// so that hosts file the plug-in where they look and linters accept it:
//   - integral ranges and defaults written as float literals (375.0, not 375), since the
//     parameters are atom:Float;
//   - the plug-in's classes (a reverb and a delay) and its licence;
//   - the unit of every parameter whose label names one (Hz, ms, dB); the proportions, whose
//     LV2 values run 0..1, get none;
//   - no empty maintainer mailbox (the framework writes <> when no address is given).
// The units come from the processor's own parameters, so the table stays their one source.
//   tolvane-lv2-metadata BUNDLE_FOLDER LICENCE_IRI
// Runs after every link of the bundle, on the files the framework has just written afresh.

#include "PluginProcessor.h"

#include <iostream>
#include <map>
#include <regex>
#include <stdexcept>

namespace
{
const std::map<juce::String, juce::String> kUnitsByLabel {
    { "Hz", "units:hz" },
    { "ms", "units:ms" },
    { "dB", "units:db" },
};

juce::String readFile (const juce::File& file)
{
    if (! file.existsAsFile())
        throw std::runtime_error ("no " + file.getFullPathName().toStdString());

    return file.loadFileAsString();
}

void writeFile (const juce::File& file, const juce::String& text)
{
    if (! file.replaceWithText (text, false, false, "\n"))
        throw std::runtime_error ("cannot write " + file.getFullPathName().toStdString());
}

// Replaces the one occurrence of `from`; the framework's output changing shape must stop the
// build rather than leave the bundle half done.
juce::String replaceOnce (const juce::String& text, const juce::String& from, const juce::String& to)
{
    const auto at = text.indexOf (from);

    if (at < 0 || text.indexOf (at + 1, from) >= 0)
        throw std::runtime_error ("expected exactly one \"" + from.trim().toStdString() + "\" in dsp.ttl");

    return text.replaceSection (at, from.length(), to);
}

juce::String withFloatLiterals (const juce::String& text)
{
    static const std::regex integral { R"((lv2:(default|minimum|maximum)[ \t]+)(-?[0-9]+)(?=\s))" };
    return std::regex_replace (text.toStdString(), integral, "$1$3.0");
}

juce::String withUnits (juce::String text, juce::AudioProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
    {
        const auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter);
        const auto unit = kUnitsByLabel.find (parameter->getLabel());

        if (withId == nullptr || unit == kUnitsByLabel.end())
            continue;

        const auto subject = "plug:" + juce::URL::addEscapeChars (withId->getParameterID(), true) + "\n\ta lv2:Parameter ;\n";
        text = replaceOnce (text, subject, subject + "\tunits:unit " + unit->second + " ;\n");
    }

    return text;
}

juce::String withClassesAndLicence (const juce::String& text, const juce::String& licenceIri)
{
    return replaceOnce (text,
        "\ta lv2:Plugin ;\n",
        "\ta lv2:ReverbPlugin , lv2:DelayPlugin ;\n"
        "\tdoap:license <"
            + licenceIri + "> ;\n");
}

juce::String withoutEmptyMailbox (const juce::String& text)
{
    return text.replace ("\t\tfoaf:mbox <> ;\n", "");
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: tolvane-lv2-metadata BUNDLE_FOLDER LICENCE_IRI\n";
        return 2;
    }

    try
    {
        const juce::ScopedJuceInitialiser_GUI framework;
        TolvaneProcessor processor;

        const auto dsp = juce::File (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1])).getChildFile ("dsp.ttl");
        auto text = readFile (dsp);

        if (text.contains ("lv2:ReverbPlugin"))
            throw std::runtime_error ("dsp.ttl was completed before; it should be the framework's fresh output");

        text = withFloatLiterals (text);
        text = withUnits (text, processor);
        text = withClassesAndLicence (text, argv[2]);
        text = withoutEmptyMailbox (text);
        writeFile (dsp, text);
    }
    catch (const std::exception& e)
    {
        std::cerr << "tolvane-lv2-metadata: " << e.what() << "\n";
        return 1;
    }

    return 0;
}
