#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace tolvane::test
{
struct XmlSize
{
    int elements = 0, depth = 0;
};

// Elements (text elements aside) and nesting depth of a parsed tree, measured without
// recursion, so that a tree too deep for the stack is still measured.
inline XmlSize measure (const juce::XmlElement& root)
{
    XmlSize size;
    std::vector<std::pair<const juce::XmlElement*, int>> pending { { &root, 1 } };

    while (! pending.empty())
    {
        const auto [element, depth] = pending.back();
        pending.pop_back();

        if (element->isTextElement())
            continue;

        ++size.elements;
        size.depth = std::max (size.depth, depth);

        for (const auto* child : element->getChildIterator())
            pending.emplace_back (child, depth + 1);
    }

    return size;
}
} // namespace tolvane::test
