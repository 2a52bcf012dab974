#include "SavedState.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_set>

namespace tolvane::state
{
namespace
{
bool startsWith (std::string_view text, size_t at, std::string_view prefix)
{
    return text.compare (at, prefix.size(), prefix) == 0;
}

// The framework's parser is recursive: one level for each element it reads, in parsing,
// building the tree, saving it and destroying it. Rather than follow its rules for where a
// tag ends (they differ from the standard's: a closing tag ends at the first '>', quoted or
// not), this bounds what it can possibly do. It makes an element only where it reads a '<'
// that a tag name follows, and never twice from the same '<': its position in the text only
// moves forward (it steps back only over white space and comments it has just skipped), and
// the name of an unknown entity that it reads again as markup (`&<a><b>;`) is a piece of the
// text that it then skips. So a text makes at most as many
// elements as it has '<' that no '/', '!' or '?' follows, wherever they stand: in quotes,
// comments, closing tags, declarations or character data. Nothing else can bring a '<' in:
// overlong UTF-8 forms are refused, a character reference (`&#60;`) yields a lone '<' that
// stays text, and declared entities, which could bring the same '<' in again and again, need
// a document type, refused with every other '<!' that is neither a comment nor CDATA.
//
// One more: a processing instruction inside an element that text follows (`<a><?p?>x</a>`)
// makes the parser loop for ever. The plug-in writes one only before its root, so one after
// the first '<' that may open an element is refused.
bool staysWithinTheParsersLimits (std::string_view text)
{
    int elements = 0;

    for (auto i = text.find ('<'); i != std::string_view::npos; i = text.find ('<', i + 1))
    {
        const auto next = i + 1 < text.size() ? text[i + 1] : '\0';

        if (next == '!' && ! startsWith (text, i, "<!--") && ! startsWith (text, i, "<![CDATA["))
            return false; // a document type, entity or other markup declaration

        if (next == '?' && elements > 0)
            return false;

        if (next != '/' && next != '!' && next != '?' && ++elements > kMaxElements)
            return false;
    }

    return true;
}

// The framework's UTF-8 reading trusts a lead byte's count of the bytes that follow it, and
// so reads past the end of malformed text; it also decodes overlong forms, so 0xC0 0xBC
// would reach the parser as a '<' that the byte-level count never saw. A saved block always
// holds well-formed UTF-8, so nothing less is accepted.
bool isWellFormedUtf8 (std::string_view text)
{
    size_t i = 0;

    while (i < text.size())
    {
        const auto lead = static_cast<unsigned char> (text[i]);
        size_t following = 0;
        unsigned char lowestSecond = 0x80, highestSecond = 0xbf; // no overlong forms, surrogates or code points above U+10FFFF

        if (lead < 0x80)
            following = 0;
        else if (lead >= 0xc2 && lead <= 0xdf)
            following = 1;
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            following = 2;
            lowestSecond = lead == 0xe0 ? 0xa0 : 0x80;
            highestSecond = lead == 0xed ? 0x9f : 0xbf;
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            following = 3;
            lowestSecond = lead == 0xf0 ? 0x90 : 0x80;
            highestSecond = lead == 0xf4 ? 0x8f : 0xbf;
        }
        else
            return false;

        if (following >= text.size() - i)
            return false;

        for (size_t k = 1; k <= following; ++k)
        {
            const auto byte = static_cast<unsigned char> (text[i + k]);

            if (byte < (k == 1 ? lowestSecond : 0x80) || byte > (k == 1 ? highestSecond : 0xbf))
                return false;
        }

        i += following + 1;
    }

    return true;
}

// XML forbids an attribute given twice in one element, but the framework's parser keeps
// both: the restored tree would then read one value and save the other.
bool repeatsAnAttribute (const juce::ValueTree& tree)
{
    std::unordered_set<const void*> names; // identifiers are pooled: one address per name

    for (int i = 0; i < tree.getNumProperties(); ++i)
        if (! names.insert (tree.getPropertyName (i).getCharPointer().getAddress()).second)
            return true;

    for (const auto& child : tree)
        if (repeatsAnAttribute (child))
            return true;

    return false;
}

// The framework reads a number's exponent into an int without a bound, so that ten digits
// of it ("1e9999999999") overflow (undefined behaviour). The plug-in writes no exponents; a
// value with ten significant exponent digits or more, however it was spelt (`&#101;` is an
// 'e'), is refused.
bool hasAnExponentTooLongToRead (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (c != 'e' && c != 'E')
            continue;

        auto digit = p;

        if (*digit == '+' || *digit == '-')
            ++digit;

        while (*digit == '0')
            ++digit;

        int significantDigits = 0;

        for (; digit.isDigit(); ++digit)
            if (++significantDigits >= 10)
                return true;
    }

    return false;
}

bool holdsAValueTooLongToRead (const juce::ValueTree& tree)
{
    for (int i = 0; i < tree.getNumProperties(); ++i)
        if (hasAnExponentTooLongToRead (tree.getProperty (tree.getPropertyName (i)).toString()))
            return true;

    for (const auto& child : tree)
        if (holdsAValueTooLongToRead (child))
            return true;

    return false;
}

struct TreeSize
{
    int nodes = 0, attributes = 0;
};

// What the tree will save as, at most. One element per node: nothing else in the saved text
// (names are identifiers, values are escaped) holds a '<' that the count above would see.
// One attribute per property, and one more for an entry with an identifier but no value,
// which the parameter state may give one. Restoring the saved block gives a tree of the same
// size or smaller, so a tree within the limits saves as a block that is restored again.
TreeSize sizeOnceSaved (const juce::ValueTree& tree)
{
    static const juce::Identifier idProperty { "id" }, valueProperty { "value" };

    TreeSize size { 1, tree.getNumProperties() };

    if (tree.hasProperty (idProperty) && ! tree.hasProperty (valueProperty))
        ++size.attributes;

    for (const auto& child : tree)
    {
        const auto childSize = sizeOnceSaved (child);
        size.nodes += childSize.nodes;
        size.attributes += childSize.attributes;
    }

    return size;
}
} // namespace

std::string_view textOfBlock (const void* data, int sizeInBytes)
{
    constexpr uint32_t magic = 0x21324356;

    if (data == nullptr || sizeInBytes < 9)
        return {};

    const auto* bytes = static_cast<const char*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != magic)
        return {};

    const auto declaredLength = static_cast<int32_t> (juce::ByteOrder::littleEndianInt (bytes + 4));

    if (declaredLength <= 0)
        return {};

    const auto available = static_cast<size_t> (std::min (sizeInBytes - 8, declaredLength));
    const auto* text = bytes + 8;
    const auto* zero = static_cast<const char*> (std::memchr (text, 0, available));

    return { text, zero != nullptr ? static_cast<size_t> (zero - text) : available };
}

bool isSafeToParse (std::string_view text)
{
    return isWellFormedUtf8 (text) && staysWithinTheParsersLimits (text);
}

juce::ValueTree read (const void* data,
    int sizeInBytes,
    const juce::Identifier& rootType,
    const std::function<void (juce::ValueTree&)>& complete)
{
    const auto text = textOfBlock (data, sizeInBytes);

    if (text.empty() || ! isSafeToParse (text))
        return {};

    const auto xml = juce::parseXML (juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())));

    if (xml == nullptr || ! xml->hasTagName (rootType))
        return {};

    auto tree = juce::ValueTree::fromXml (*xml);

    if (repeatsAnAttribute (tree) || holdsAValueTooLongToRead (tree))
        return {};

    complete (tree);

    // Also keeps the save fast: the framework writes a node's attributes in quadratic time.
    const auto saved = sizeOnceSaved (tree);

    if (saved.nodes > kMaxElements || saved.attributes > kMaxAttributes)
        return {};

    return tree;
}
} // namespace tolvane::state
