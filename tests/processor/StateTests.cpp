// The saved state as a host stores it in a project: the exact block a save writes, what a
// restore takes from a block, and the damaged blocks it must ignore without harm.

#include "ParameterAccess.h"
#include "PluginProcessor.h"
#include "ProcessorProbes.h"
#include "SavedState.h"
#include "StateBlocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

using tolvane::ParameterId;
using tolvane::test::kDeclaration;
using tolvane::test::makeBlock;
using tolvane::test::observe;
using tolvane::test::plainValue;

namespace
{
// Wraps the children in a root element after the declaration, separated by one space as a save
// writes it: paramsText ("<X/>") gives the declaration followed by " <PARAMS><X/></PARAMS>". The
// root tag can be changed so damaged cases can try other names.
std::string paramsText (const std::string& children, const std::string& rootTag = "PARAMS")
{
    return std::string (kDeclaration) + " <" + rootTag + ">" + children + "</" + rootTag + ">";
}

std::string saveText (TolvaneProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    // Drops the eight header bytes and the closing zero byte, so size - 9 is the text's length; a
    // save writes at least nine bytes, as the layout test checks.
    return std::string (static_cast<const char*> (block.getData()) + 8, block.getSize() - 9);
}

void restore (TolvaneProcessor& processor, const juce::MemoryBlock& block)
{
    // The block's own size is passed, so a restore sees exactly the bytes that were built.
    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
}

// Everything a restore could change.

// A processor whose settings differ from the defaults everywhere, so that an unwanted
// restore would show.
struct StateTest : testing::Test
{
    // Both the program and mix differ from a fresh instance, so a restore that wrongly reset
    // either would show in observe.
    StateTest()
    {
        processor.setCurrentProgram (3);
        tolvane::test::parameter (processor, ParameterId::mix).setValueNotifyingHost (0.8f);
    }

    TolvaneProcessor processor;
};

TEST (SavedBlock, FreshInstanceWritesTheExactLayout)
{
    TolvaneProcessor processor;
    juce::MemoryBlock block;
    // The block starts with 30 bytes; the length and layout checks below pass only if the save
    // replaces them rather than appending.
    block.append ("previous contents that must go", 30);
    processor.getStateInformation (block);

    const auto* bytes = static_cast<const uint8_t*> (block.getData());
    const auto size = block.getSize();
    ASSERT_GT (size, 9u);

    // The first four bytes are a fixed magic value that the save begins with.
    EXPECT_EQ (std::vector<uint8_t> (bytes, bytes + 4), (std::vector<uint8_t> { 0x56, 0x43, 0x32, 0x21 }));
    // Bytes 4 to 7 hold the text's length, little-endian, without the closing zero: a block of n
    // bytes has n - 8 - 1 text bytes.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), size - 9);
    EXPECT_EQ (bytes[size - 1], 0);

    const std::string text (reinterpret_cast<const char*> (bytes) + 8, size - 9);
    // The text is one line with no zero bytes, so it can be compared whole with the single-line
    // string built below.
    EXPECT_EQ (text.find ('\0'), std::string::npos);
    EXPECT_EQ (text.find ('\n'), std::string::npos);
    EXPECT_EQ (text.find ('\r'), std::string::npos);

    // Values as the parameters hold them: integral ones with one decimal place, the others
    // with every digit of the single-precision value.
    const auto valueText = [&processor] (ParameterId id) -> std::string
    {
        // Integral values are written with one decimal place, 3500 as "3500.0"; others as the
        // var's text of the float widened to double.
        const auto value = static_cast<double> (plainValue (processor, id));

        if (value == std::floor (value))
            return juce::String (value, 1).toStdString();

        return juce::var (value).toString().toStdString();
    };

    std::string expected = std::string (kDeclaration) + " <PARAMS>";

    // Sorted by identifier.
    std::vector<const tolvane::ParameterInfo*> byIdentifier;

    for (const auto& info : tolvane::kParameters)
        byIdentifier.push_back (&info);

    // Entries are expected in identifier order rather than in the parameter table's order.
    std::sort (byIdentifier.begin(), byIdentifier.end(), [] (auto* a, auto* b)
        { return a->identifier < b->identifier; });

    for (const auto* info : byIdentifier)
        expected += "<PARAM id=\"" + std::string (info->identifier) + "\" value=\"" + valueText (info->id) + "\"/>";

    expected += "</PARAMS>";
    EXPECT_EQ (text, expected);

    // These three literal entries check the integral form without going through valueText.
    EXPECT_NE (text.find ("<PARAM id=\"springDamp\" value=\"3500.0\"/>"), std::string::npos);
    EXPECT_NE (text.find ("<PARAM id=\"outGain\" value=\"0.0\"/>"), std::string::npos);
    EXPECT_NE (text.find ("<PARAM id=\"delayTime\" value=\"375.0\"/>"), std::string::npos);
}

TEST (SavedBlock, FractionalValuesKeepEveryDigitOfTheFloat)
{
    TolvaneProcessor processor;
    const auto text = saveText (processor);

    const auto start = text.find ("<PARAM id=\"mix\" value=\"");
    ASSERT_NE (start, std::string::npos);
    // The prefix <PARAM id="mix" value=" is 23 characters long, so strtod starts at the value's
    // first digit and stops at the closing quote.
    const auto written = std::strtod (text.c_str() + start + 23, nullptr);
    const auto held = static_cast<double> (plainValue (processor, ParameterId::mix));

    EXPECT_EQ (static_cast<float> (written), plainValue (processor, ParameterId::mix));
    // The default mix is 0.35f, which as a double is about 0.350000024; a text of 0.35 would not
    // carry the float's exact value.
    EXPECT_NEAR (written, held, 1.0e-15) << "written as the float's double, not as 0.35";
    EXPECT_NE (written, 0.35);
}

TEST_F (StateTest, RoundTripBringsBackAllThirteenAndKeepsTheProgram)
{
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    const auto before = observe (processor);

    // The program and every parameter change after the save, so the restore has something to undo.
    processor.setCurrentProgram (6);

    for (auto* p : processor.getParameters())
        p->setValueNotifyingHost (0.77f);

    restore (processor, saved);

    const auto after = observe (processor);
    EXPECT_EQ (after.values, before.values);
    // Only parameter values come back; the program index chosen after the save stays.
    EXPECT_EQ (processor.getCurrentProgram(), 6) << "a restore leaves the current program alone";
}

TEST (SavedBlock, RestoredIntoAFreshInstanceSavesTheSameBytes)
{
    TolvaneProcessor source;
    // A program change and then one parameter change, so the saved block differs from a fresh
    // instance's.
    source.setCurrentProgram (7);
    tolvane::test::parameter (source, ParameterId::delayTime).setValueNotifyingHost (0.61f);

    juce::MemoryBlock first;
    source.getStateInformation (first);

    TolvaneProcessor copy;
    restore (copy, first);

    juce::MemoryBlock second;
    copy.getStateInformation (second);
    EXPECT_EQ (first, second);

    // Also compared parameter by parameter as normalised values, beyond the byte comparison above.
    for (int i = 0; i < source.getParameters().size(); ++i)
        EXPECT_EQ (copy.getParameters()[i]->getValue(), source.getParameters()[i]->getValue());
}

// A block that a restore must refuse, with a description for the failure trace.
struct DamagedCase
{
    const char* description;
    juce::MemoryBlock block;
};

std::vector<DamagedCase> damagedBlocks()
{
    const auto good = paramsText (R"(<PARAM id="mix" value="0.1"/>)");
    std::vector<DamagedCase> cases;

    // Nine truncations, from zero bytes up to exactly the eight-byte header, none with any text.
    for (size_t size = 0; size <= 8; ++size)
    {
        auto block = makeBlock (good);
        block.setSize (size);
        cases.push_back ({ "truncated to a few bytes", block });
    }

    // The text alone, without its header.
    cases.push_back ({ "bare XML text", juce::MemoryBlock (good.data(), good.size()) });
    cases.push_back ({ "another magic number", makeBlock (good, {}, 0x21324357) });
    // The length field is zero, negative, or the most negative 32-bit value, which has no positive
    // counterpart; each block must be refused like the others.
    cases.push_back ({ "length field zero", makeBlock (good, 0) });
    cases.push_back ({ "length field negative", makeBlock (good, -5) });
    cases.push_back ({ "length field most negative", makeBlock (good, std::numeric_limits<int32_t>::min()) });
    cases.push_back ({ "text that is not XML", makeBlock ("mix = 0.1") });
    cases.push_back ({ "empty text", makeBlock ("") });
    // A zero byte ahead of otherwise valid text.
    cases.push_back ({ "zero byte first", makeBlock (std::string ("\0", 1) + good) });
    cases.push_back ({ "unclosed root", makeBlock (std::string (kDeclaration) + " <PARAMS><PARAM id=\"mix\" value=\"0.1\"/>") });
    cases.push_back ({ "another root tag", makeBlock (paramsText (R"(<PARAM id="mix" value="0.1"/>)", "STATE")) });
    // The root is a single entry rather than the parameters element.
    cases.push_back ({ "root tag is a parameter", makeBlock (std::string (kDeclaration) + R"( <PARAM id="mix" value="0.1"/>)") });

    // The root's name is matched exactly.
    cases.push_back ({ "the root's name in lower case", makeBlock (paramsText (R"(<PARAM id="mix" value="0.1"/>)", "params")) });
    cases.push_back ({ "the root's name in mixed case", makeBlock (paramsText (R"(<PARAM id="mix" value="0.1"/>)", "Params")) });
    cases.push_back ({ "the root's name with a prefix", makeBlock (paramsText (R"(<PARAM id="mix" value="0.1"/>)", "x:PARAMS")) });

    // A document type could declare entities that expand without end: refused as it starts.
    cases.push_back ({ "self-referring entity", makeBlock (R"(<!DOCTYPE PARAMS [<!ENTITY a "&xa;">]><PARAMS x="&a;"/>)") });
    // Any document type is refused, even one whose entity would expand to a valid number.
    cases.push_back ({ "entity in a valid-looking state",
        makeBlock (R"(<?xml version="1.0"?><!DOCTYPE PARAMS [<!ENTITY v "0.1">]><PARAMS><PARAM id="mix" value="&v;"/></PARAMS>)") });
    cases.push_back ({ "a document type that declares nothing", makeBlock (R"(<!DOCTYPE PARAMS><PARAMS><PARAM id="mix" value="0.1"/></PARAMS>)") });
    // XML keywords are case-sensitive, so this is not a document type declaration and the text is
    // not well-formed.
    cases.push_back ({ "lower-case document type", makeBlock (R"(<!doctype PARAMS><PARAMS><PARAM id="mix" value="0.1"/></PARAMS>)") });

    // Text that is not well-formed XML, each of which a lenient parser would read.
    cases.push_back ({ "an entry with an attribute but no value", makeBlock (paramsText (R"(<PARAM id><PARAM id="mix" value="0.1"/>)")) });
    // After the root's end the text continues with the start of a character reference.
    cases.push_back ({ "text ending in a character reference's start", makeBlock (paramsText (R"(<PARAM id="mix" value="0.1"/>)") + "&#x") });
    cases.push_back ({ "a character reference cut short in a value", makeBlock (paramsText (R"(<PARAM id="mix" value="0.1&#x"/>)")) });
    cases.push_back ({ "'&' without ';' in text", makeBlock (paramsText (R"(&&&<PARAM id="mix" value="0.1"/>)")) });
    cases.push_back ({ "an unknown entity", makeBlock (paramsText (R"(&nope;<PARAM id="mix" value="0.1"/>)")) });
    // XML does not allow the character with code 1, even written as a reference.
    cases.push_back ({ "a reference to a character XML does not allow", makeBlock (paramsText (R"(<PARAM id="mix" value="0.1" note="&#1;"/>)")) });
    cases.push_back ({ "markup after the root", makeBlock (paramsText (R"(<PARAM id="mix" value="0.1"/>)") + "<") });
    // A document has exactly one root element.
    cases.push_back ({ "a second root", makeBlock (paramsText (R"(<PARAM id="mix" value="0.1"/>)") + "<PARAMS/>") });
    cases.push_back ({ "an unquoted value", makeBlock (paramsText (R"(<PARAM id="mix" value=0.1/>)")) });

    // Malformed UTF-8. Each would otherwise restore: the bytes stand in an attribute the
    // plug-in does not read.
    const auto withBytes = [] (const char* bytes)
    { return makeBlock (paramsText (std::string (R"(<PARAM id="mix" value="0.1" note=")") + bytes + R"("/>)")); };
    cases.push_back ({ "a lead byte that no UTF-8 has", withBytes ("\xff\xff\xff") });
    cases.push_back ({ "a sequence cut short", withBytes ("\xe2\x82") });
    cases.push_back ({ "a lone continuation byte", withBytes ("\x80") });
    cases.push_back ({ "an overlong form", withBytes ("\xc0\xbc") });
    cases.push_back ({ "a surrogate", withBytes ("\xed\xa0\x80") });
    cases.push_back ({ "a code point beyond U+10FFFF", withBytes ("\xf4\x90\x80\x80") });

    // XML allows an attribute once per element.
    cases.push_back ({ "a value given twice", makeBlock (paramsText (R"(<PARAM id="mix" value="0.1" value="0.2"/>)")) });
    cases.push_back ({ "an id given twice", makeBlock (paramsText (R"(<PARAM id="mix" id="decay" value="0.1"/>)")) });
    // The same rule on the root: each of these three repeats one attribute on one element.
    cases.push_back ({ "a root attribute given twice", makeBlock (std::string (kDeclaration) + R"( <PARAMS a="1" a="2"><PARAM id="mix" value="0.1"/></PARAMS>)") });

    // A hundred thousand opening tags after the root and none closed, about 300 KB of text; it
    // must be refused without recursing that deep.
    std::string deep = "<PARAMS>";
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    cases.push_back ({ "one hundred thousand unclosed elements", makeBlock (deep) });

    return cases;
}

TEST_F (StateTest, DamagedBlocksChangeNothing)
{
    // One processor serves every case, so a case that changed anything would also shift the
    // baseline for later ones; the assertion stops at the first such case, named by the trace.
    const auto before = observe (processor);

    for (const auto& c : damagedBlocks())
    {
        SCOPED_TRACE (c.description + std::string (", ") + std::to_string (c.block.getSize()) + " bytes");
        restore (processor, c.block);
        ASSERT_TRUE (observe (processor) == before);
    }

    // A null pointer is ignored both with a zero size and with a size that claims data.
    processor.setStateInformation (nullptr, 0);
    processor.setStateInformation (nullptr, 100);
    EXPECT_TRUE (observe (processor) == before);
}

// Runs `job` on a thread with half a macOS worker thread's stack: a recursion that the
// checks failed to bound overflows it long before a main thread's.
void onASmallStack (std::function<void()> job)
{
    struct SmallStackThread final : juce::Thread
    {
        // 256 * 1024 bytes gives the thread a 256 KiB stack.
        explicit SmallStackThread (std::function<void()> j) :
            Thread ("restore", 256 * 1024), job (std::move (j)) {}
        void run() override { job(); }
        std::function<void()> job;
    } thread (std::move (job));

    ASSERT_TRUE (thread.startThread());
    // A limit of -1 waits without a time limit, so the job has finished before the caller
    // continues, and the references it captured stay valid throughout.
    ASSERT_TRUE (thread.waitForThreadToExit (-1));
}

// What a restore leaves behind saves as a block that restores, into a fresh instance, to
// the same values and the same bytes.
void expectToSaveAndRestoreAgain (TolvaneProcessor& processor)
{
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);

    TolvaneProcessor reopened;
    restore (reopened, saved);
    EXPECT_EQ (observe (reopened).values, observe (processor).values);

    juce::MemoryBlock savedAgain;
    reopened.getStateInformation (savedAgain);
    EXPECT_TRUE (savedAgain == saved) << "the reopened instance saves other bytes";
}

// Texts that the framework's own parser, which read the state before, nested one element
// deep for each `open`, while a check reading quotes and comments by the standard's rules saw
// few or none of them: that parser ended a closing tag at the first '>', ended an opening
// tag's attributes at an unquoted value, skipped comments between attributes, and read the
// name of an unknown entity again as markup. All but the plain nesting are not well-formed.
struct CraftedShape
{
    const char* description;
    std::string before, open, close, after;
    bool wellFormed;

    // The text is before, open repeated `levels` times, close repeated as often, then after: two
    // levels of "a quote after an unquoted value" give its before, "<b><b></b></b>", then
    // "</PARAMS>".
    std::string text (size_t levels) const
    {
        std::string result = before;
        result.reserve (before.size() + levels * (open.size() + close.size()) + after.size());

        for (size_t i = 0; i < levels; ++i)
            result += open;

        for (size_t i = 0; i < levels; ++i)
            result += close;

        return result + after;
    }

    // Picks the greatest level count whose text fits in `bytes`, rounding down, so the text may be
    // up to open.size() + close.size() - 1 bytes short; `bytes` must be at least before.size() +
    // after.size(), since the size_t subtraction would otherwise wrap.
    std::string textOfSize (size_t bytes) const
    {
        return text ((bytes - before.size() - after.size()) / (open.size() + close.size()));
    }
};

const std::vector<CraftedShape>& craftedShapes()
{
    // Built once and shared by both tests. The first shape's close is empty, so its opened
    // elements are never closed; only the last shape is well-formed.
    static const std::vector<CraftedShape> shapes {
        { "a quote in a closing tag (the reported block)", "<PARAMS><X></X q=\"", "<b>", "", "\"><PARAM id=\"mix\" value=\"0.9\"/></PARAMS>", false },
        { "a quote in a closing tag, nest closed", "<PARAMS><X></X q=\"", "<b>", "</b>", "\"></PARAMS>", false },
        { "a quote after an unquoted value", "<PARAMS><X q=x \">", "<b>", "</b>", "</PARAMS>", false },
        { "a quote in a comment between attributes", "<PARAMS><X <!-- \" --> >", "<b>", "</b>", "</X></PARAMS>", false },
        { "an unknown entity's name", "<PARAMS>&", "<b>", "</b>", ";</PARAMS>", false },
        { "plain nesting", std::string (kDeclaration) + " <PARAMS>", "<PARAM id=\"mix\" value=\"0.2\">", "</PARAM>", "</PARAMS>", true },
    };

    return shapes;
}

TEST (CraftedBlocks, WithinTheCapOnlyWellFormedShapesRestore)
{
    // A hundred levels are within every cap, so the malformed shapes are refused for their form,
    // not their size.
    constexpr size_t levels = 100;

    for (const auto& shape : craftedShapes())
    {
        SCOPED_TRACE (shape.description);
        TolvaneProcessor processor;
        // Mix starts at 0.7, apart from the plain nesting's 0.2, so either outcome is visible.
        tolvane::test::setPlainValue (processor, ParameterId::mix, 0.7f);

        onASmallStack ([&]
            {
            restore (processor, makeBlock (shape.text (levels)));
            // The plain shape nests a hundred mix entries, each holding 0.2, and restores; every
            // other shape leaves 0.7.
            EXPECT_FLOAT_EQ (plainValue (processor, ParameterId::mix), shape.wellFormed ? 0.2f : 0.7f);
            expectToSaveAndRestoreAgain (processor); });
    }
}

TEST_F (StateTest, CraftedBlocksAreRefusedAtAnySizeOnASmallStack)
{
    const auto before = observe (processor);

    for (const auto& shape : craftedShapes())
    {
        // Two thousand levels (6 KB of the reported block) overflowed a 512 KiB stack.
        for (const auto& text : { shape.text (2000), shape.textOfSize (tolvane::state::kMaxTextBytes), shape.textOfSize ((16 << 20) - 9) })
        {
            // Three sizes per shape: 2000 levels, as close to kMaxTextBytes as the shape allows,
            // and 16 MiB less the nine header and terminator bytes, so the last block is exactly
            // 16,777,216 bytes, the bound checked next.
            SCOPED_TRACE (std::string (shape.description) + ", " + std::to_string (text.size()) + " bytes");
            const auto block = makeBlock (text);
            ASSERT_LE (block.getSize(), size_t { 16 } << 20);

            onASmallStack ([&]
                { restore (processor, block); });
            // Any change from the baseline stops the test at once, named by shape and size.
            ASSERT_TRUE (observe (processor) == before);
        }
    }
}

// The entries of all thirteen parameters, each with the value given for mix or its default.
std::string allThirteenEntries (const char* mixValue, bool mixHasAValue = true)
{
    // Entries follow the parameter table's order and every parameter but mix gets 0.5; with
    // mixHasAValue false, mix's entry carries only its id, one attribute fewer.
    std::string entries;

    for (const auto& info : tolvane::kParameters)
    {
        if (info.id == ParameterId::mix)
            entries += mixHasAValue ? std::string (R"(<PARAM id="mix" value=")") + mixValue + "\"/>" : R"(<PARAM id="mix"/>)";
        else
            entries += std::string (R"(<PARAM id=")") + std::string (info.identifier) + "\" value=\"0.5\"/>";
    }

    return entries;
}

// Each level adds one element and 15 bytes: "<extra>" and "</extra>".
std::string nestedExtras (int levels)
{
    std::string text;

    for (int i = 0; i < levels; ++i)
        text += "<extra>";

    for (int i = 0; i < levels; ++i)
        text += "</extra>";

    return text;
}

std::string rootAttributes (int count)
{
    std::string text;

    // Names are unique, a0, a1 and so on, with empty values: rootAttributes (2) gives ` a0=""
    // a1=""`.
    for (int i = 0; i < count; ++i)
        text += " a" + std::to_string (i) + "=\"\"";

    return text;
}

struct CapCase
{
    const char* description;
    std::string text;
    bool accepted;
};

// A block is accepted only when what its restore saves is accepted again: the restore keeps
// extra children and attributes, and appends an entry for each parameter the block leaves out.
TEST (StateCaps, BlocksAtTheCapsRestoreAndSaveAsBlocksThatRestoreAgain)
{
    using tolvane::state::kMaxNameOrValueBytes;
    using tolvane::state::kMaxTextBytes;

    const auto withRoot = [] (const std::string& attributes, const std::string& children)
    { return std::string (kDeclaration) + " <PARAMS" + attributes + ">" + children + "</PARAMS>"; };

    // All thirteen named, and a comment that makes the text `bytes` long.
    const auto textOfLength = [&] (size_t bytes)
    {
        // The empty comment "<!---->" has the same seven bytes of markup as "<!--" plus "-->", so
        // filling it with bytes - bare.size() x's gives a text exactly `bytes` long; `bytes` must
        // be at least bare.size().
        const auto bare = withRoot ("", allThirteenEntries ("0.9") + "<!---->");
        return withRoot ("", allThirteenEntries ("0.9") + "<!--" + std::string (bytes - bare.size(), 'x') + "-->");
    };

    // The root and the thirteen entries leave this many elements for extra children.
    constexpr int extrasAtTheCap = tolvane::state::kMaxElements - 14;
    const auto onlyMix = std::string (R"(<PARAM id="mix" value="0.9"/>)");
    const auto longest = std::string (kMaxNameOrValueBytes, 'n');

    // Attributes count as 998 on the root plus two on each of the 13 entries, 1024 in all; 999
    // make 1025. With mix's value left out the text holds 999 + 24 + 1 = 1024, but the save adds
    // mix's value and reaches 1025, so that block is refused. After decoding, kMaxNameOrValueBytes
    // - 1 letters plus the referenced character's two UTF-8 bytes come to one byte over.
    const std::vector<CapCase> cases {
        { "elements to the cap, all thirteen named", withRoot ("", allThirteenEntries ("0.9") + nestedExtras (extrasAtTheCap)), true },
        { "one element more", withRoot ("", allThirteenEntries ("0.9") + nestedExtras (extrasAtTheCap + 1)), false },
        { "naming only mix, at the cap once the others are appended", withRoot ("", onlyMix + nestedExtras (extrasAtTheCap)), true },
        { "naming only mix, one beyond the cap once the others are appended",
            withRoot ("", onlyMix + nestedExtras (extrasAtTheCap + 1)), false },
        { "1024 attributes", withRoot (rootAttributes (998), allThirteenEntries ("0.9")), true },
        { "1025 attributes", withRoot (rootAttributes (999), allThirteenEntries ("0.9")), false },
        { "1024 attributes, one more once the entry without a value is replaced by mix's own",
            withRoot (rootAttributes (999), allThirteenEntries ("0.9", false)), false },
        { "markup in a comment is not counted",
            withRoot ("", "<!--" + std::string (extrasAtTheCap + 1, '<') + "-->" + allThirteenEntries ("0.9")), true },
        { "the longest attribute name", withRoot (" " + longest + "=\"\"", allThirteenEntries ("0.9")), true },
        { "an attribute name one byte longer", withRoot (" " + longest + "n=\"\"", allThirteenEntries ("0.9")), false },
        { "the longest value", withRoot (" a=\"" + longest + "\"", allThirteenEntries ("0.9")), true },
        { "a value one byte longer", withRoot (" a=\"" + longest + "n\"", allThirteenEntries ("0.9")), false },
        { "a value one byte too long once its reference is decoded",
            withRoot (" a=\"" + std::string (kMaxNameOrValueBytes - 1, 'n') + "&#xe9;\"", allThirteenEntries ("0.9")), false },
        { "the longest element name", withRoot ("", allThirteenEntries ("0.9") + "<" + longest + "/>"), true },
        { "an element name one byte longer", withRoot ("", allThirteenEntries ("0.9") + "<" + longest + "n/>"), false },
        { "the longest text", textOfLength (kMaxTextBytes), true },
        { "a text one byte longer", textOfLength (kMaxTextBytes + 1), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        TolvaneProcessor fresh;
        // Program 3 gives the fresh instance something a refused block must leave as it was.
        fresh.setCurrentProgram (3);
        const auto before = observe (fresh);

        onASmallStack ([&]
            {
            restore (fresh, makeBlock (c.text));

            // Every case names mix as 0.9, so an accepted block shows in mix and must also save as
            // a block that is accepted again.
            if (c.accepted)
            {
                EXPECT_FLOAT_EQ (plainValue (fresh, ParameterId::mix), 0.9f);
                expectToSaveAndRestoreAgain (fresh);
            }
            else
            {
                EXPECT_TRUE (observe (fresh) == before);
            } });
    }
}

TEST_F (StateTest, WellFormedUtf8BeyondAsciiStillRestores)
{
    // Two-, three- and four-byte characters in an attribute the plug-in does not read.
    restore (processor, makeBlock (paramsText (R"(<PARAM id="mix" value="0.7" note="\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb8"/>)")));
    EXPECT_FLOAT_EQ (plainValue (processor, ParameterId::mix), 0.7f);
}

TEST_F (StateTest, ShallowNestingWithinTheBoundStillRestores)
{
    // Children inside an entry do not stop its value being read.
    restore (processor, makeBlock (paramsText (R"(<PARAM id="mix" value="0.7"><note><more>text</more></note></PARAM>)")));
    EXPECT_FLOAT_EQ (plainValue (processor, ParameterId::mix), 0.7f);
}

TEST_F (StateTest, PartialBlocksChangeOnlyWhatTheyName)
{
    const auto before = observe (processor);
    restore (processor, makeBlock (paramsText (R"(<PARAM id="mix" value="0.7"/>)")));

    EXPECT_FLOAT_EQ (plainValue (processor, ParameterId::mix), 0.7f);
    const auto after = observe (processor);

    // Starts at 1 because mix is the first parameter; every other value must be as before.
    for (size_t i = 1; i < after.values.size(); ++i)
        EXPECT_EQ (after.values[i], before.values[i]) << processor.getParameters()[static_cast<int> (i)]->getName (64);

    EXPECT_EQ (processor.getCurrentProgram(), 3);
}

TEST_F (StateTest, RootWithNoChildrenChangesNoValue)
{
    const auto before = observe (processor);
    restore (processor, makeBlock (std::string (kDeclaration) + " <PARAMS/>"));
    EXPECT_EQ (observe (processor).values, before.values);
    EXPECT_EQ (processor.getCurrentProgram(), 3);
}

struct ValueCase
{
    const char* description;
    std::string children;
    ParameterId id;
    float expected;
};

TEST_F (StateTest, RestoredValuesAreSnappedAndClamped)
{
    // Traced: -100 for delayTime clamps to 20, 1e300 for highCut to 20000, 444.4 snaps to 444,
    // "5e-0000000000001" is 0.5, and "&#48;.&#x34;" spells "0.4", the references being the
    // characters 0 and 4. All cases share one processor and each checks only its own parameter.
    const std::vector<ValueCase> cases {
        { "value above the range clamps", R"(<PARAM id="mix" value="5"/>)", ParameterId::mix, 1.0f },
        { "value below the range clamps", R"(<PARAM id="delayTime" value="-100"/>)", ParameterId::delayTime, 20.0f },
        { "value beyond a float's range clamps", R"(<PARAM id="highCut" value="1e300"/>)", ParameterId::highCut, 20000.0f },
        { "off-grid value snaps to the step", R"(<PARAM id="delayTime" value="444.4"/>)", ParameterId::delayTime, 444.0f },
        { "the later of two entries wins", R"(<PARAM id="decay" value="0.1"/><PARAM id="decay" value="0.9"/>)", ParameterId::decay, 0.9f },
        { "any tag is read by its id", R"(<SOMETHING id="drive" value="0.66"/>)", ParameterId::drive, 0.66f },
        { "scientific notation", R"(<PARAM id="highCut" value="1.2e4"/>)", ParameterId::highCut, 12000.0f },
        { "a capital E and a signed exponent", R"(<PARAM id="lowCut" value="2.5E+02"/>)", ParameterId::lowCut, 250.0f },
        { "an exponent's leading zeros do not count", R"(<PARAM id="mix" value="5e-0000000000001"/>)", ParameterId::mix, 0.5f },
        { "no digit before the point", R"(<PARAM id="mix" value=".25"/>)", ParameterId::mix, 0.25f },
        { "no digit after the point", R"(<PARAM id="outGain" value="-6."/>)", ParameterId::outGain, -6.0f },
        { "a value spelt with references", R"(<PARAM id="mix" value="&#48;.&#x34;"/>)", ParameterId::mix, 0.4f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        restore (processor, makeBlock (paramsText (c.children)));
        EXPECT_FLOAT_EQ (plainValue (processor, c.id), c.expected);
    }
}

// A value that is not a finite number leaves its parameter as it was, whatever the framework
// would make of it (NaN, which silenced or filled the output with NaN, 0, or the default),
// and is never saved back; the rest of the block is restored.
TEST_F (StateTest, ValuesThatAreNoNumberLeaveTheParameterAndAreNotSavedBack)
{
    // The list includes exponents that overflow or underflow, a leading plus sign, surrounding
    // spaces, hexadecimal, a decimal comma and trailing letters; even "0e310", whose value is
    // zero, is refused.
    const std::vector<std::string> junk {
        "nan", "NaN", "-nan", "inf", "-inf", "infinity", "1e400", "-1e400", "abc", "0x10", "1,5", "0.5abc", "",
        " 0.5", "0.5 ", "+0.5", "--1", "1e", "e5", ".", "-", "1e-1000000000", "0e800000011920929",
        "1&#101;9999999999", "0e310", "1e309", "9.9e308"
    };

    // An entry with no value attribute at all is refused the same way.
    auto cases = std::vector<std::pair<std::string, std::string>> { { "a missing value", R"(<PARAM id="mix"/>)" } };

    for (const auto& text : junk)
        cases.push_back ({ "value \"" + text + "\"", R"(<PARAM id="mix" value=")" + text + R"("/>)" });

    for (const auto& [description, entry] : cases)
    {
        SCOPED_TRACE (description);
        const auto mixBefore = plainValue (processor, ParameterId::mix);

        // Decay 0.2 after the bad entry shows that only the bad entry itself is skipped.
        restore (processor, makeBlock (paramsText (entry + R"(<PARAM id="decay" value="0.2"/>)")));

        EXPECT_EQ (plainValue (processor, ParameterId::mix), mixBefore);
        EXPECT_FLOAT_EQ (plainValue (processor, ParameterId::decay), 0.2f) << "the rest of the block is restored";

        const auto saved = saveText (processor);
        // Built the way a save writes a fractional value, so it matches only if mix kept its
        // earlier value.
        const auto mixEntry = std::string (R"(<PARAM id="mix" value=")") + juce::var (static_cast<double> (mixBefore)).toString().toStdString() + "\"/>";
        EXPECT_NE (saved.find (mixEntry), std::string::npos) << "mix is saved with the value it kept: " << saved;
        // The first and last mix entries are at the same position, so the save writes mix exactly
        // once.
        EXPECT_EQ (saved.find (R"(<PARAM id="mix")"), saved.rfind (R"(<PARAM id="mix")")) << saved;
        expectToSaveAndRestoreAgain (processor);
    }
}

TEST_F (StateTest, AnEntryWithoutANumberDoesNotUndoAnEarlierOne)
{
    // The later entry without a number is skipped, so mix keeps the 0.1 from the first rather than
    // returning to its default.
    restore (processor, makeBlock (paramsText (R"(<PARAM id="mix" value="0.1"/><PARAM id="mix" value="nan"/>)")));
    EXPECT_FLOAT_EQ (plainValue (processor, ParameterId::mix), 0.1f);
}

// Every text the framework writes for a value is read back to the same number, by this
// reader and by the framework's own reading, which sets the parameter.
TEST (SavedValues, EveryFormTheFrameworkWritesIsRead)
{
    // Includes both zeros, the largest float in both signs, the smallest normal float and the
    // smallest denormal one.
    std::vector<double> values { 0.0, -0.0, 1.0, -24.0, 375.0, 3500.0, 12000.0, 0.5, 1.0e-5, 1.0e6, 123456789.0, -9.87654321e-7,
        static_cast<double> (0.35f), static_cast<double> (1.15f), static_cast<double> (std::numeric_limits<float>::max()),
        static_cast<double> (std::numeric_limits<float>::min()), static_cast<double> (std::numeric_limits<float>::denorm_min()),
        static_cast<double> (-std::numeric_limits<float>::max()) };

    for (const auto value : values)
    {
        // As a save writes a value, and as the framework writes a double otherwise.
        for (const auto& text : { juce::var (value).toString(), juce::String (value), juce::String (value, 3, true) })
        {
            SCOPED_TRACE (text);
            const auto read = tolvane::state::numberIn (text.toStdString());
            ASSERT_TRUE (read.has_value());
            // Exact equality: numberIn must agree with the framework's reading to the last bit.
            EXPECT_EQ (*read, text.getDoubleValue());
        }

        // The save form, read back and narrowed, gives the float it came from.
        EXPECT_EQ (static_cast<float> (*tolvane::state::numberIn (juce::var (value).toString().toStdString())), static_cast<float> (value));
    }
}

TEST_F (StateTest, TheRootsNameIsMatchedExactly)
{
    const auto before = observe (processor);

    // Lower and mixed case, one letter's case changed, an extra character and a prefix.
    for (const auto* root : { "params", "Params", "PARAMs", "PARAMS2", "x:PARAMS" })
    {
        SCOPED_TRACE (root);
        restore (processor, makeBlock (paramsText (R"(<PARAM id="mix" value="0.25"/>)", root)));
        EXPECT_TRUE (observe (processor) == before);
    }
}

TEST_F (StateTest, LengthBeyondTheDataCutsTheTextAtTheEnd)
{
    const auto text = paramsText (R"(<PARAM id="mix" value="0.45"/>)");
    // The length field claims 1000 bytes more than the text; the text still ends at the block's
    // end and its value is read.
    restore (processor, makeBlock (text, static_cast<int32_t> (text.size() + 1000), 0x21324356, false));
    EXPECT_FLOAT_EQ (plainValue (processor, ParameterId::mix), 0.45f);
}

// Character data, CDATA sections, comments and processing instructions are skipped wherever
// they stand, as the framework's conversion from XML to a tree skips them: each of these
// texts gives the tree the framework's own parser and conversion give.
TEST (SavedState, ReadsTheTreeTheFrameworksConversionGives)
{
    const std::vector<std::string> texts {
        paramsText (R"(<PARAM id="mix" value="0.15"/>)"),
        "<?xml version=\"1.0\"?><!-- saved <by> hand --><PARAMS><!-- <deep><deeper> --><PARAM id=\"mix\" value=\"0.15\"/></PARAMS>",
        "<?xml version=\"1.0\"?><?p x?><!-- c --><PARAMS><PARAM id=\"mix\" value=\"0.4\"/></PARAMS>",
        paramsText (R"(text <![CDATA[<b>"]]> &lt;c&gt;&#60;<PARAM id="mix" value="0.3">more</PARAM> tail)"),
        paramsText (R"(<PARAM id="mix" value="0.6" note="mine"/><EXTRA id="x" value="3"><deeper a="&amp;&quot;&apos;"/></EXTRA>)"),
        paramsText (R"(<PARAM id='mix' value='0.6' note='"é€🎸'/>)"),
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><PARAMS><PARAM id=\"mix\" value=\"0.7\" note=\"é\"/></PARAMS>",
        paramsText ("\n  <PARAM id=\"mix\" value=\"0.7\"\n   note=\"a&#9;b&#10;c\"/>\n"),
    };

    for (const auto& text : texts)
    {
        SCOPED_TRACE (text);
        const auto block = makeBlock (text);
        // read takes the bytes, the expected root name and a callback, here one that does nothing;
        // the tree it returns is compared with the framework's parse and conversion of the same
        // text.
        const auto read = tolvane::state::read (block.getData(), static_cast<int> (block.getSize()), "PARAMS", [] (juce::ValueTree&) {});
        ASSERT_TRUE (read.isValid());

        const auto xml = juce::parseXML (juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())));
        ASSERT_NE (xml, nullptr);
        const auto frameworks = juce::ValueTree::fromXml (*xml);
        EXPECT_TRUE (read.isEquivalentTo (frameworks)) << read.toXmlString() << "\n"
                                                       << frameworks.toXmlString();
    }
}

// Markup on which the framework's own parser hung or read beyond the number it could hold
// is plain, well-formed XML: the block is restored.
TEST_F (StateTest, MarkupTheFrameworksParserMishandledIsRead)
{
    // A processing instruction and stray text stand before the entry.
    restore (processor, makeBlock (paramsText (R"( <?p?>x<PARAM id="mix" value="0.1"/>)")));
    EXPECT_FLOAT_EQ (plainValue (processor, ParameterId::mix), 0.1f);

    // A long exponent in an attribute the plug-in does not read stays text, and a save writes it
    // back unchanged.
    restore (processor, makeBlock (paramsText (R"(<PARAM id="mix" value="0.2" note="0e800000011920929"/>)")));
    EXPECT_FLOAT_EQ (plainValue (processor, ParameterId::mix), 0.2f);
    EXPECT_NE (saveText (processor).find (R"(note="0e800000011920929")"), std::string::npos);
}

// An attribute whose name starts "base64:" is text like any other: the framework's own
// conversion would decode it and allocate whatever size it declares (a hundred megabytes
// here, or a negative size that throws).
TEST_F (StateTest, AttributesNamedBase64AreKeptAsText)
{
    const auto children = std::string (R"(<PARAM id="mix" value="0.6" base64:a="100000000.AAAA" base64:b="-1."/>)")
                          + R"(<EXTRA base64:value="3.AAAA"/>)";
    // The restore must keep each base64 attribute as a plain string, whatever size it names.
    restore (processor, makeBlock (paramsText (children)));

    EXPECT_FLOAT_EQ (plainValue (processor, ParameterId::mix), 0.6f);

    // The restored tree is looked up directly in the processor's state to check the attribute
    // types.
    const auto entry = processor.apvts.state.getChildWithProperty ("id", "mix");
    ASSERT_TRUE (entry.isValid());
    EXPECT_TRUE (entry["base64:a"].isString());
    EXPECT_EQ (entry["base64:a"].toString(), "100000000.AAAA");
    EXPECT_EQ (entry["base64:b"].toString(), "-1.");

    const auto saved = saveText (processor);
    EXPECT_NE (saved.find (R"(<PARAM id="mix" value="0.6" base64:a="100000000.AAAA" base64:b="-1."/><EXTRA base64:value="3.AAAA"/>)"), std::string::npos)
        << saved;
    expectToSaveAndRestoreAgain (processor);
}

TEST (SavedBlock, ExtraAttributesAndChildrenSurviveTheNextSave)
{
    TolvaneProcessor processor;
    restore (processor, makeBlock (std::string (kDeclaration)
                                   + R"( <PARAMS version="2"><PARAM id="mix" value="0.6" note="mine"/>)"
                                   + R"(<EXTRA id="notAParameter" value="3"/></PARAMS>)"));
    EXPECT_FLOAT_EQ (plainValue (processor, ParameterId::mix), 0.6f);

    const auto text = saveText (processor);
    // The restored root attribute and children keep their order and are written first.
    EXPECT_NE (text.find (R"(<PARAMS version="2"><PARAM id="mix" value="0.6" note="mine"/><EXTRA id="notAParameter" value="3"/>)"),
        std::string::npos)
        << "the restored children come first, in their order, with all their attributes: " << text;

    // The twelve parameters the block did not name are appended after them, with values.
    const auto appended = text.find ("<EXTRA");
    // Each of the other twelve parameters must appear after the EXTRA child, that is, after
    // everything the block held.
    for (const auto& info : tolvane::kParameters)
    {
        if (info.id == ParameterId::mix)
            continue;

        const std::string id (info.identifier);
        const auto at = text.find ("<PARAM id=\"" + id + "\" value=\"");
        EXPECT_NE (at, std::string::npos) << id;
        EXPECT_GT (at, appended) << id;
    }
}

TEST (SavedBlock, EverySaveHoldsAllThirteenValuesEvenAfterAPartialRestore)
{
    TolvaneProcessor processor;
    processor.setCurrentProgram (5);

    juce::MemoryBlock flushed;
    processor.getStateInformation (flushed); // nothing is pending after this

    // The block names only mix; the other twelve keep the values left by program 5.
    restore (processor, makeBlock (paramsText (R"(<PARAM id="mix" value="0.2"/>)")));
    const auto before = observe (processor).values;

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);

    TolvaneProcessor reopened;
    restore (reopened, saved);
    // A fresh instance restored from the save matches only if the save wrote every value, not just
    // mix.
    EXPECT_EQ (observe (reopened).values, before) << saveText (processor);
}
} // namespace
