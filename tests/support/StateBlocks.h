#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Saved-state blocks for the tests, the fuzzer and the benchmark: blocks as the plug-in
// writes them, the shapes of text that hang or crash a careless reader, and the bound on
// what reading any text may cost.
namespace tolvane::test
{
inline const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// A block as the plug-in writes it: magic number, length of the text, text, zero byte.
inline juce::MemoryBlock makeBlock (const std::string& text, std::optional<int32_t> lengthField = {},
    uint32_t magic = 0x21324356, bool closingZero = true)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (static_cast<int> (magic));
    out.writeInt (lengthField.value_or (static_cast<int32_t> (text.size())));
    out.write (text.data(), text.size());

    if (closingZero)
        out.writeByte (0);

    out.flush();
    return block;
}

// The reader's work (tolvane::state::read) grows in proportion to the block, whatever the
// block holds: at most this many steps a byte, above what setting up the parser costs (about
// 8 000). The costliest text, a start tag packed with short attributes, takes expat about 13
// bytes of memory a byte; a read that took time or memory in proportion to the square of
// anything unbounded in the text would exceed the bound within a few kilobytes.
constexpr size_t kReadWorkPerByte = 32;
constexpr size_t kReadWorkOfAnyBlock = 16 << 10;

inline bool isInProportion (size_t work, size_t blockBytes)
{
    return work <= kReadWorkOfAnyBlock + kReadWorkPerByte * blockBytes;
}

// Hostile texts of any length: each repeats one piece of markup that a reader might handle
// in more than linear time, or that would allocate in proportion to what it declares.
struct HostileShape
{
    const char* description;
    std::string before, piece, after;
    bool numbered; // the piece's "#" becomes a running number (attribute names differ)
    bool readWhenLong; // from 100 KB up to kMaxTextBytes: read, its mix entry taken, or refused

    // The text, as long as it can be within `bytes`.
    std::string text (size_t bytes) const
    {
        const auto hash = numbered ? piece.find ('#') : std::string::npos;
        const auto pieceBefore = piece.substr (0, hash);
        const auto pieceAfter = hash == std::string::npos ? std::string() : piece.substr (hash + 1);

        std::string result = before;
        result.reserve (bytes);

        for (size_t i = 0;; ++i)
        {
            const auto number = numbered ? std::to_string (i) : std::string();

            if (result.size() + pieceBefore.size() + number.size() + pieceAfter.size() + after.size() > bytes)
                break;

            result.append (pieceBefore).append (number).append (pieceAfter);
        }

        return result + after;
    }
};

inline const std::vector<HostileShape>& hostileShapes()
{
    static const std::string root = "<PARAMS><PARAM id=\"mix\" value=\"0.9\"/>";

    static const std::vector<HostileShape> shapes {
        { "a run of '&' without ';' in text", root, "&", "</PARAMS>", false, false },
        { "'&#60;' over and over in an attribute", root + "<X a=\"", "&#60;", "\"/></PARAMS>", false, false },
        { "'&#60;' over and over in text", root, "&#60;", "</PARAMS>", false, true },
        { "attributes in one start tag", "<PARAMS", " a#=\"\"", "><PARAM id=\"mix\" value=\"0.9\"/></PARAMS>", true, false },
        { "attributes named base64: declaring a hundred megabytes", "<PARAMS", " base64:a#=\"100000000.\"", "><PARAM id=\"mix\" value=\"0.9\"/></PARAMS>", true, false },
        { "elements one after another", root, "<a/>", "</PARAMS>", false, false },
        { "elements one inside another", root, "<a>", "</PARAMS>", false, false },
        { "a comment", root + "<!--", "x", "--></PARAMS>", false, true },
        { "a name", root + "<a", "a", "/></PARAMS>", false, false },
        { "entries whose value is not a number", root, "<PARAM id=\"mix\" value=\"nan\"/>", "</PARAMS>", false, false },
    };

    return shapes;
}
} // namespace tolvane::test
