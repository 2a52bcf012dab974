// A factory program chosen and a saved state restored in the orders hosts use, through the
// built VST3's own interfaces (Vst3InterfaceHost.h): afterwards the plug-in must play and
// save what the host meant, and the host must show it.

#include "Parameters.h"
#include "Vst3InterfaceHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>

using namespace tolvane::vst3host;
using tolvane::kFactoryPresets;
using tolvane::kParameters;
using tolvane::ParameterId;
using tolvane::ParameterValues;

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr int kBlockSize = 256;
constexpr int kVocalThrow = 7;

const Module& tolvaneModule()
{
    static const Module module (TOLVANE_VST3_LIBRARY);
    return module;
}

ParamID idOf (const Instance& instance, ParameterId id)
{
    return instance.parameterTitled (tolvane::infoOf (id).name);
}

// A plain value comes back from the plug-in's normalised position within a float's rounding.
float closeTo (const tolvane::ParameterInfo& info)
{
    return 1.0e-6f * (info.max - info.min);
}

// The plug-in's own text for a plain value, as a user types it: whole percent for the
// proportions, the plain number otherwise.
std::string typedText (const tolvane::ParameterInfo& info, float plain)
{
    const auto shown = info.unit == tolvane::kPercent ? std::round (plain * 100.0f) : plain;
    char text[32];
    std::snprintf (text, sizeof (text), "%g", static_cast<double> (shown));
    return text;
}

ParameterValues vocalThrowWithEdits()
{
    auto values = kFactoryPresets[kVocalThrow].values;
    values[tolvane::indexOf (ParameterId::mix)] = 0.6f;
    values[tolvane::indexOf (ParameterId::delayTime)] = 600.0f;
    values[tolvane::indexOf (ParameterId::drive)] = 0.7f;
    return values;
}

// The state of a project saved after choosing "Vocal Throw" and moving three knobs.
const std::vector<char>& editedProject()
{
    static const auto project = []
    {
        Instance instance (tolvaneModule(), kSampleRate, kBlockSize);
        instance.chooseProgram (kVocalThrow);
        instance.processBlock();

        const auto edited = vocalThrowWithEdits();

        for (const auto id : { ParameterId::mix, ParameterId::delayTime, ParameterId::drive })
        {
            const auto host = idOf (instance, id);
            instance.setParameter (host, instance.positionForText (host, typedText (tolvane::infoOf (id), edited[tolvane::indexOf (id)])));
        }

        instance.processBlock();
        instance.processBlock();
        return instance.saveState();
    }();

    return project;
}

ParameterValues withValue (ParameterValues values, ParameterId id, float plain)
{
    values[tolvane::indexOf (id)] = plain;
    return values;
}

struct HostSequence
{
    const char* name;
    std::function<void (Instance&)> beforeTheNextBlock;
    ParameterValues expected;
};

// What a host does before the plug-in's next block. The first is how Ardour 7 reopens a
// project in which a program was chosen: the program again, although the project records
// that knobs moved since, then the state.
const HostSequence kSequences[] = {
    { "ReopeningAProjectWhoseProgramWasEdited",
        [] (Instance& instance)
        {
            instance.chooseProgram (kVocalThrow);
            instance.restore (editedProject());
        },
        vocalThrowWithEdits() },
    { "ChoosingAProgramFromTheHostsList",
        [] (Instance& instance)
        { instance.chooseProgram (5); },
        kFactoryPresets[5].values },
    { "MovingAKnobRightAfterChoosingAProgram",
        [] (Instance& instance)
        {
            instance.chooseProgram (6);
            instance.setParameter (idOf (instance, ParameterId::mix), 1.0);
        },
        withValue (kFactoryPresets[6].values, ParameterId::mix, 1.0f) },
};

void PrintTo (const HostSequence& sequence, std::ostream* os)
{
    *os << sequence.name;
}

class ProgramAndState : public testing::TestWithParam<HostSequence>
{
};

TEST_P (ProgramAndState, EndsWithWhatTheHostDidLast)
{
    const auto& sequence = GetParam();
    Instance instance (tolvaneModule(), kSampleRate, kBlockSize);
    sequence.beforeTheNextBlock (instance);

    for (int block = 0; block < 4; ++block)
        instance.processBlock();

    const auto saved = instance.saveState();
    const auto shown = instance.hostView();

    for (const auto& info : kParameters)
    {
        SCOPED_TRACE (info.name);
        const auto expected = sequence.expected[tolvane::indexOf (info.id)];
        const auto id = instance.parameterTitled (info.name);

        EXPECT_NEAR (savedValue (saved, std::string (info.identifier)), expected, closeTo (info)) << "what the plug-in plays and saves";
        EXPECT_FLOAT_EQ (static_cast<float> (shown.at (id)), static_cast<float> (instance.positionForText (id, typedText (info, expected))))
            << "what the host shows";
        EXPECT_EQ (instance.controllerPosition (id), shown.at (id)) << "what the host reads back from the controller";
    }
}

INSTANTIATE_TEST_SUITE_P (HostOrders, ProgramAndState, testing::ValuesIn (kSequences),
    [] (const testing::TestParamInfo<HostSequence>& test)
    { return std::string (test.param.name); });

// The project itself holds what the first sequence reopens.
TEST (ProgramAndState, TheEditedProjectSavedItsEdits)
{
    const auto expected = vocalThrowWithEdits();

    for (const auto& info : kParameters)
        EXPECT_NEAR (savedValue (editedProject(), std::string (info.identifier)), expected[tolvane::indexOf (info.id)], closeTo (info))
            << info.name;
}
} // namespace
