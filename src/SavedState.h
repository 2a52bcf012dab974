#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <string_view>

// Reading a saved-state block, as a host hands it back from a project that may be damaged
// or made by an attacker: the block's text, the checks that keep the framework's XML parser
// safe from it, and the tree it yields.
namespace tolvane::state
{
// The most elements a block may hold, and so the deepest any recursion over its tree can go
// (parsing, building, saving, destroying). The plug-in's own block has 14; the cap leaves
// room for extra children that a later version may add, and at its depth every recursion
// fits a 256 KiB thread stack even with the sanitizers' frames (about 1.5 KB a level).
constexpr int kMaxElements = 128;

// The most attributes a restored tree may hold: the plug-in's own has 26. The framework saves
// a node's attributes in quadratic time, forty thousand of them in seconds.
constexpr int kMaxAttributes = 1024;

// The text of a saved block: magic number, signed length, then at most that many bytes of
// UTF-8, ending early at a zero byte. Empty when the block fails a check.
std::string_view textOfBlock (const void* data, int sizeInBytes);

// Whether the framework's parser can read `text` with nothing worse than a parse error: at
// most kMaxElements elements, no declarations, no processing instruction after the root's
// start, well-formed UTF-8.
bool isSafeToParse (std::string_view text);

// The tree that a block holds, ready for the parameter state's replaceState; an invalid tree
// when the block is to be ignored. `complete` adds what the block left out; a tree that would
// then save as a block this function refuses is refused now, so that every restore can be
// saved and restored again.
juce::ValueTree read (const void* data,
    int sizeInBytes,
    const juce::Identifier& rootType,
    const std::function<void (juce::ValueTree&)>& complete);
} // namespace tolvane::state
