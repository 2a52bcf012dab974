#pragma once

// Runs the built programs as a user would, in a scratch folder, and reads and writes the
// audio files they work on.

#include "ParameterAccess.h"
#include "PluginProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace rendertest
{
namespace fs = std::filesystem;

//==============================================================================
struct Outcome
{
    int exitCode = -1; // 128 + the signal's number when a signal ended the program
    std::string standardOutput, standardError;
};

// Runs a program to its end, capturing what it prints; relative paths in the arguments are
// taken from the working folder. A memory limit (bytes of address space) makes an allocation
// beyond it fail.
Outcome run (const std::string& program, const std::vector<std::string>& arguments, const fs::path& workingFolder,
    std::size_t memoryLimit = 0);

Outcome runRenderer (const std::vector<std::string>& arguments, const fs::path& workingFolder, std::size_t memoryLimit = 0);

// Runs the renderer under a file-size limit (bytes), as `ulimit -f` sets one.
Outcome runRendererLimitingFileSize (const std::vector<std::string>& arguments, const fs::path& workingFolder,
    std::size_t fileSizeLimit);

// Runs the renderer with its standard error on a terminal of its own, as in an interactive shell.
Outcome runRendererOnTerminal (const std::vector<std::string>& arguments, const fs::path& workingFolder);

// A renderer started in the background, to be interrupted or waited for.
class RunningRenderer
{
public:
    RunningRenderer (const std::vector<std::string>& arguments, const fs::path& workingFolder);
    ~RunningRenderer();

    // Sends the signal and waits for the program to end; returns its exit code as Outcome does.
    int stopWith (int signalNumber);

    // Waits for the program to end by itself.
    Outcome finish();

private:
    int processId = -1;
    std::unique_ptr<std::FILE, int (*) (std::FILE*)> output, error;
};

//==============================================================================
// A private, empty folder that disappears with the object.
class ScratchFolder
{
public:
    ScratchFolder();
    ~ScratchFolder();

    const fs::path& path() const { return folder; }
    fs::path operator/ (const std::string& name) const { return folder / name; }

    // Every name in the folder, hidden ones included.
    std::set<std::string> names() const;

private:
    fs::path folder;
};

std::string readBytes (const fs::path& file);
void writeBytes (const fs::path& file, const std::string& bytes);
void writeBytes (const fs::path& file, const juce::MemoryBlock& bytes);

//==============================================================================
// Noise bursts, a decaying tone and silence between them: something for every part of the
// chain to work on. The same on every call.
juce::AudioBuffer<float> makeTestSignal (int numChannels, int numFrames, double sampleRate);

enum class FileFormat
{
    wav,
    aiff,
    flac,
};

void writeAudio (const fs::path& file, const juce::AudioBuffer<float>& audio, double sampleRate, FileFormat format,
    int bitsPerSample);

struct AudioFile
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
    int bitsPerSample = 0;
    bool isFloatingPoint = false;
    juce::String formatName;
};

AudioFile readAudio (const fs::path& file);

bool bitIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);

//==============================================================================
using P = tolvane::ParameterId;
using tolvane::test::plainValue;
using tolvane::test::setPlainValue;
juce::MemoryBlock savedState (TolvaneProcessor& processor);

// The parameter values a state file holds, read back by the plug-in's own restore.
TolvaneProcessor& restoredFrom (TolvaneProcessor& freshProcessor, const fs::path& stateFile);

// A state block as the plug-in lays it out, around any text.
juce::MemoryBlock stateBlockAround (const std::string& text, uint32_t magic = 0x21324356);

// Names each case of a parameterised test after its `name`.
struct NameOfCase
{
    template <typename ParamInfo>
    std::string operator() (const ParamInfo& paramInfo) const
    {
        return paramInfo.param.name;
    }
};
} // namespace rendertest
