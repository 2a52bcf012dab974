#include "SavedState.h"

#include <expat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale>
#include <memory>
#include <sstream>
#include <vector>

namespace tolvane::state
{
namespace
{
// Expat's memory comes through these functions, so that what the parser allocates counts as
// the read's work. Expat hands them no context, so the count is found through the thread: a
// read runs on one thread from the parser's creation to its release.
thread_local size_t* expatAllocations = nullptr;

void* allocate (size_t size)
{
    *expatAllocations += size;
    return std::malloc (size);
}

void* reallocate (void* block, size_t size)
{
    *expatAllocations += size;
    return std::realloc (block, size);
}

void release (void* block)
{
    std::free (block);
}

const XML_Memory_Handling_Suite countedMemory { allocate, reallocate, release };

struct ParserRelease
{
    void operator() (XML_Parser parser) const { XML_ParserFree (parser); }
};

using Parser = std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserRelease>;

// Builds the tree straight from expat's events, without recursion: an element's tag becomes
// a node's type, its attributes plain text properties in their order (whatever a name says:
// "base64:x" stays text, nothing is decoded or allocated from what a value declares), its
// child elements child nodes in their order. Character data, CDATA sections, comments and
// processing instructions have no handler and are skipped, as the framework's conversion
// from XML to a tree skips them. Every limit is checked as an element opens, before anything
// of it is built; the first breach stops the parser.
//
// Expat itself refuses what is not well-formed: malformed or overlong UTF-8, an attribute
// given twice in one element, an undefined entity, a character reference to a character that
// XML does not allow. The text is read as UTF-8 whatever its declaration says. A document
// type is refused as it starts, and entities are declared only inside one, so none is ever
// declared or expanded. Expat reads the text in one call, in time and memory in proportion
// to its length (fed in pieces, expat 2.5 reads an unfinished token again from its start
// with each piece).
class Reader
{
public:
    explicit Reader (const juce::Identifier& rootTypeToRead) :
        rootType (rootTypeToRead) {}

    // The tree that `text` holds: invalid when the text is refused.
    juce::ValueTree read (std::string_view text)
    {
        if (text.empty() || text.size() > kMaxTextBytes)
            return {};

        auto* const outerCount = expatAllocations;
        expatAllocations = &work;

        {
            const Parser owner { XML_ParserCreate_MM ("UTF-8", &countedMemory, nullptr) };
            parser = owner.get();

            if (parser != nullptr)
                parse (text);

            parser = nullptr;
        }

        expatAllocations = outerCount;
        return refused ? juce::ValueTree() : root;
    }

    // What the read cost: each byte expat allocated, each byte of a name or value taken, one
    // for each element and attribute.
    size_t work = 0;

private:
    void parse (std::string_view text)
    {
        XML_SetUserData (parser, this);
        XML_SetElementHandler (parser, openElement, closeElement);
        XML_SetStartDoctypeDeclHandler (parser, refuseDocumentType);

        if (XML_Parse (parser, text.data(), static_cast<int> (text.size()), XML_TRUE) != XML_STATUS_OK)
            refused = true;
    }

    // Expat may still report an element's end after the parser was stopped as it opened.
    static void XMLCALL openElement (void* reader, const XML_Char* name, const XML_Char** attributes)
    {
        if (auto* self = static_cast<Reader*> (reader); ! self->refused)
            self->open (name, attributes);
    }

    static void XMLCALL closeElement (void* reader, const XML_Char*)
    {
        if (auto* self = static_cast<Reader*> (reader); ! self->refused)
            self->openElements.pop_back();
    }

    static void XMLCALL refuseDocumentType (void* reader, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        static_cast<Reader*> (reader)->stop();
    }

    void open (const XML_Char* name, const XML_Char** namesAndValues)
    {
        if (! isWithinTheLimits (name, namesAndValues))
            return stop();

        juce::ValueTree node (juce::String::fromUTF8 (name));

        for (auto** attribute = namesAndValues; *attribute != nullptr; attribute += 2)
            node.setProperty (juce::String::fromUTF8 (attribute[0]), juce::String::fromUTF8 (attribute[1]), nullptr);

        if (openElements.empty())
            root = node;
        else
            openElements.back().appendChild (node, nullptr);

        openElements.push_back (node);
    }

    bool isWithinTheLimits (const XML_Char* name, const XML_Char** namesAndValues)
    {
        ++work;

        if (++elements > kMaxElements || ! takes (name))
            return false;

        if (elements == 1 && std::strcmp (name, rootType.getCharPointer().getAddress()) != 0)
            return false; // the root's name is matched exactly

        for (auto** attribute = namesAndValues; *attribute != nullptr; attribute += 2)
        {
            ++work;

            if (++attributes > kMaxAttributes || ! takes (attribute[0]) || ! takes (attribute[1]))
                return false;
        }

        return true;
    }

    // Whether a name or value is short enough, looking no further than the limit.
    bool takes (const XML_Char* text)
    {
        const auto length = strnlen (text, kMaxNameOrValueBytes + 1);
        work += length;
        return length <= kMaxNameOrValueBytes;
    }

    void stop()
    {
        refused = true;
        XML_StopParser (parser, XML_FALSE);
    }

    const juce::Identifier& rootType;
    XML_Parser parser = nullptr;
    juce::ValueTree root;
    std::vector<juce::ValueTree> openElements;
    int elements = 0, attributes = 0;
    bool refused = false;
};

struct TreeSize
{
    int nodes = 0, attributes = 0;
};

// A tree saves as one element per node and one attribute per property; the completed tree
// is at most kMaxElements deep, which bounds the recursion.
TreeSize sizeOf (const juce::ValueTree& tree)
{
    TreeSize size { 1, tree.getNumProperties() };

    for (const auto& child : tree)
    {
        const auto childSize = sizeOf (child);
        size.nodes += childSize.nodes;
        size.attributes += childSize.attributes;
    }

    return size;
}

bool isDigit (char c) { return c >= '0' && c <= '9'; }

// The shape of a number as the framework writes one: an optional minus, digits with an
// optional fraction, an optional exponent. The framework reads the text again itself when it
// binds a parameter: it takes an exponent's digits into an int without a bound and gives up
// beyond ±309 whatever digits come before. An exponent is therefore taken up to 308 in
// magnitude, beyond any float's.
bool hasTheShapeOfANumber (std::string_view text)
{
    size_t i = 0;
    const auto skipDigits = [&]
    {
        const auto start = i;
        while (i < text.size() && isDigit (text[i]))
            ++i;
        return i - start;
    };

    if (i < text.size() && text[i] == '-')
        ++i;

    auto digits = skipDigits();

    if (i < text.size() && text[i] == '.')
    {
        ++i;
        digits += skipDigits();
    }

    if (digits == 0)
        return false;

    if (i < text.size() && (text[i] == 'e' || text[i] == 'E'))
    {
        ++i;

        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;

        int exponent = 0;
        const auto start = i;

        for (; i < text.size() && isDigit (text[i]); ++i)
            exponent = std::min (exponent * 10 + (text[i] - '0'), 1000);

        if (i == start || exponent > 308)
            return false;
    }

    return i == text.size();
}

// The nearest double, whatever the locale; nothing when the number is beyond a double's range.
std::optional<double> readDouble (std::string_view text)
{
    double value = 0.0;
#if defined(__cpp_lib_to_chars)
    const auto [end, error] = std::from_chars (text.data(), text.data() + text.size(), value);

    if (error != std::errc() || end != text.data() + text.size())
        return {};
#else
    // Standard libraries without a floating-point from_chars (older macOS ones).
    std::istringstream stream { std::string (text) };
    stream.imbue (std::locale::classic());

    if (! (stream >> value) || stream.peek() != std::char_traits<char>::eof())
        return {};
#endif
    return value;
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

juce::ValueTree read (const void* data,
    int sizeInBytes,
    const juce::Identifier& rootType,
    const std::function<void (juce::ValueTree&)>& complete,
    size_t* work)
{
    Reader reader (rootType);
    auto tree = reader.read (textOfBlock (data, sizeInBytes));

    if (work != nullptr)
        *work = reader.work;

    if (! tree.isValid())
        return {};

    complete (tree);

    const auto saved = sizeOf (tree);

    if (saved.nodes > kMaxElements || saved.attributes > kMaxAttributes)
        return {};

    return tree;
}

std::optional<double> numberIn (std::string_view text)
{
    if (! hasTheShapeOfANumber (text))
        return {};

    const auto value = readDouble (text);

    if (! value || ! std::isfinite (*value))
        return {};

    return value;
}
} // namespace tolvane::state
