#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

// Reading a saved-state block, as a host hands it back from a project that may be damaged
// or made by an attacker: the block's text, the tree that expat reads from it within fixed
// limits, and the numbers its values hold.
namespace tolvane::state
{
// The most elements a block may hold, and so the deepest any recursion over its tree can go
// (building, saving, destroying). The plug-in's own block has 14; the cap leaves room for
// extra children that a later version may add, and at its depth every recursion fits a
// 256 KiB thread stack even with the sanitizers' frames.
constexpr int kMaxElements = 128;

// The most attributes a block may hold: the plug-in's own has 26. The framework looks each
// new property up among those of its node and saves a node's attributes in quadratic time.
constexpr int kMaxAttributes = 1024;

// The longest name or value, in bytes of UTF-8 as expat hands them over (references
// decoded): the plug-in's own are at most 18.
constexpr size_t kMaxNameOrValueBytes = 128;

// The longest text read. The plug-in's own is about 600 bytes. Expat reads a megabyte of
// its slowest markup, a start tag holding a hundred thousand attributes, in a few hundredths
// of a second (tolvane-state-bench); a longer text is refused before it is parsed.
constexpr size_t kMaxTextBytes = 1 << 20;

// The framework's writer escapes a byte of text into at most six: "&quot;" for '"'. Other
// characters take fewer a byte: a code point beyond U+FFFF, four bytes of UTF-8, takes ten
// ("&#1114111;").
constexpr size_t kMaxEscapedBytesPerByte = 6;

// The longest text that a tree within the limits saves as: the declaration and a space,
// every element as an opening and a closing tag, every attribute as ` name="value"`.
constexpr size_t kLongestSavedText = 39 + kMaxElements * (2 * kMaxNameOrValueBytes + 5)
                                     + kMaxAttributes * (kMaxNameOrValueBytes + 4 + kMaxEscapedBytesPerByte * kMaxNameOrValueBytes);

// So whatever a restore accepts saves as a text that a restore reads again.
static_assert (kLongestSavedText <= kMaxTextBytes);

// The text of a saved block: magic number, signed length, then at most that many bytes of
// UTF-8, ending early at a zero byte. Empty when the block fails a check.
std::string_view textOfBlock (const void* data, int sizeInBytes);

// The tree that a block holds, ready for the parameter state's replaceState; an invalid tree
// when the block is to be ignored. `complete` adds what the block left out; a tree that would
// then save as a block this function refuses is refused now, so that every restore can be
// saved and restored again. `work`, when given, receives what the read cost (see
// Reader::work in the implementation): it grows in proportion to the text, whatever the text.
juce::ValueTree read (const void* data,
    int sizeInBytes,
    const juce::Identifier& rootType,
    const std::function<void (juce::ValueTree&)>& complete,
    size_t* work = nullptr);

// The number that a saved value holds: its whole text must be a finite number in any form
// the framework writes ("0.35", "375.0", "1.2e4", "-3"), read the same in every locale.
// Nothing for NaN, infinity, hexadecimal, white space, an empty text or any other junk.
std::optional<double> numberIn (std::string_view text);
} // namespace tolvane::state
