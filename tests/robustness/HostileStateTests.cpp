// Saved states made to hang or exhaust a host, at the lengths that did with the framework's
// own parser and at the longest a restore reads: each is refused or read, with nothing else
// changed, and reading it costs work in proportion to its length. How long they take is
// measured by tolvane-state-bench, not here.

#include "ParameterAccess.h"
#include "PluginProcessor.h"
#include "ProcessorProbes.h"
#include "SavedState.h"
#include "StateBlocks.h"

#include <gtest/gtest.h>

using tolvane::ParameterId;
using tolvane::test::observe;

TEST (HostileStates, EachShapeIsRefusedOrReadInProportionToItsLength)
{
    // 100 and 300 KB of '&' took the framework's parser 5 and 33 s; 200 000 "&#60;" (1 MB) in
    // one attribute 7 s; 16 MB is the most the renderer reads from a state file.
    const std::vector<size_t> blockSizes { 100'000, 300'000, tolvane::state::kMaxTextBytes + 9, size_t { 16 } << 20 };

    for (const auto& shape : tolvane::test::hostileShapes())
    {
        for (const auto blockSize : blockSizes)
        {
            const auto block = tolvane::test::makeBlock (shape.text (blockSize - 9));
            SCOPED_TRACE (std::string (shape.description) + ", " + std::to_string (block.getSize()) + " bytes");
            ASSERT_LE (block.getSize(), blockSize);

            size_t work = 0;
            const auto tree = tolvane::state::read (
                block.getData(), static_cast<int> (block.getSize()), "PARAMS", [] (juce::ValueTree&) {}, &work);
            EXPECT_TRUE (tolvane::test::isInProportion (work, block.getSize())) << work << " steps";

            const auto isRead = shape.readWhenLong && blockSize <= tolvane::state::kMaxTextBytes + 9;
            EXPECT_EQ (tree.isValid(), isRead);

            TolvaneProcessor processor;
            tolvane::test::setPlainValue (processor, ParameterId::mix, 0.2f);
            auto before = observe (processor);
            processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));

            if (isRead)
            {
                EXPECT_FLOAT_EQ (tolvane::test::plainValue (processor, ParameterId::mix), 0.9f);
                before.values[tolvane::indexOf (ParameterId::mix)] = observe (processor).values[tolvane::indexOf (ParameterId::mix)];
                EXPECT_EQ (observe (processor).values, before.values);
            }
            else
            {
                EXPECT_TRUE (observe (processor) == before);
            }
        }
    }
}
