// The saved state as a host stores it in a project: the exact block a save writes, what a
// restore takes from a block, and the damaged blocks it must ignore without harm.

#include "ParameterAccess.h"
#include "PluginProcessor.h"
#include "ProcessorProbes.h"
#include "SavedState.h"
#include "XmlMeasure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

using tolvane::ParameterId;
using tolvane::test::observe;
using tolvane::test::plainValue;

namespace
{
const char* const kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// A block as the plug-in writes it: magic number, length of the text, text, zero byte.
juce::MemoryBlock makeBlock (const std::string& text, std::optional<int32_t> lengthField = {},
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

std::string paramsText (const std::string& children, const std::string& rootTag = "PARAMS")
{
    return std::string (kDeclaration) + " <" + rootTag + ">" + children + "</" + rootTag + ">";
}

std::string saveText (TolvaneProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return std::string (static_cast<const char*> (block.getData()) + 8, block.getSize() - 9);
}

void restore (TolvaneProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
}

// Everything a restore could change.

// A processor whose settings differ from the defaults everywhere, so that an unwanted
// restore would show.
struct StateTest : testing::Test
{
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
    block.append ("previous contents that must go", 30);
    processor.getStateInformation (block);

    const auto* bytes = static_cast<const uint8_t*> (block.getData());
    const auto size = block.getSize();
    ASSERT_GT (size, 9u);

    EXPECT_EQ (std::vector<uint8_t> (bytes, bytes + 4), (std::vector<uint8_t> { 0x56, 0x43, 0x32, 0x21 }));
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), size - 9);
    EXPECT_EQ (bytes[size - 1], 0);

    const std::string text (reinterpret_cast<const char*> (bytes) + 8, size - 9);
    EXPECT_EQ (text.find ('\0'), std::string::npos);
    EXPECT_EQ (text.find ('\n'), std::string::npos);
    EXPECT_EQ (text.find ('\r'), std::string::npos);

    // Values as the parameters hold them: integral ones with one decimal place, the others
    // with every digit of the single-precision value.
    const auto valueText = [&processor] (ParameterId id) -> std::string
    {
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

    std::sort (byIdentifier.begin(), byIdentifier.end(), [] (auto* a, auto* b)
        { return a->identifier < b->identifier; });

    for (const auto* info : byIdentifier)
        expected += "<PARAM id=\"" + std::string (info->identifier) + "\" value=\"" + valueText (info->id) + "\"/>";

    expected += "</PARAMS>";
    EXPECT_EQ (text, expected);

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
    const auto written = std::strtod (text.c_str() + start + 23, nullptr);
    const auto held = static_cast<double> (plainValue (processor, ParameterId::mix));

    EXPECT_EQ (static_cast<float> (written), plainValue (processor, ParameterId::mix));
    EXPECT_NEAR (written, held, 1.0e-15) << "written as the float's double, not as 0.35";
    EXPECT_NE (written, 0.35);
}

TEST_F (StateTest, RoundTripBringsBackAllThirteenAndKeepsTheProgram)
{
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    const auto before = observe (processor);

    processor.setCurrentProgram (6);

    for (auto* p : processor.getParameters())
        p->setValueNotifyingHost (0.77f);

    restore (processor, saved);

    const auto after = observe (processor);
    EXPECT_EQ (after.values, before.values);
    EXPECT_EQ (processor.getCurrentProgram(), 6) << "a restore leaves the current program alone";
}

TEST (SavedBlock, RestoredIntoAFreshInstanceSavesTheSameBytes)
{
    TolvaneProcessor source;
    source.setCurrentProgram (7);
    tolvane::test::parameter (source, ParameterId::delayTime).setValueNotifyingHost (0.61f);

    juce::MemoryBlock first;
    source.getStateInformation (first);

    TolvaneProcessor copy;
    restore (copy, first);

    juce::MemoryBlock second;
    copy.getStateInformation (second);
    EXPECT_EQ (first, second);

    for (int i = 0; i < source.getParameters().size(); ++i)
        EXPECT_EQ (copy.getParameters()[i]->getValue(), source.getParameters()[i]->getValue());
}

struct DamagedCase
{
    const char* description;
    juce::MemoryBlock block;
};

std::vector<DamagedCase> damagedBlocks()
{
    const auto good = paramsText (R"(<PARAM id="mix" value="0.1"/>)");
    std::vector<DamagedCase> cases;

    for (size_t size = 0; size <= 8; ++size)
    {
        auto block = makeBlock (good);
        block.setSize (size);
        cases.push_back ({ "truncated to a few bytes", block });
    }

    cases.push_back ({ "bare XML text", juce::MemoryBlock (good.data(), good.size()) });
    cases.push_back ({ "another magic number", makeBlock (good, {}, 0x21324357) });
    cases.push_back ({ "length field zero", makeBlock (good, 0) });
    cases.push_back ({ "length field negative", makeBlock (good, -5) });
    cases.push_back ({ "length field most negative", makeBlock (good, std::numeric_limits<int32_t>::min()) });
    cases.push_back ({ "text that is not XML", makeBlock ("mix = 0.1") });
    cases.push_back ({ "empty text", makeBlock ("") });
    cases.push_back ({ "zero byte first", makeBlock (std::string ("\0", 1) + good) });
    cases.push_back ({ "unclosed root", makeBlock (std::string (kDeclaration) + " <PARAMS><PARAM id=\"mix\" value=\"0.1\"/>") });
    cases.push_back ({ "another root tag", makeBlock (paramsText (R"(<PARAM id="mix" value="0.1"/>)", "STATE")) });
    cases.push_back ({ "root tag is a parameter", makeBlock (std::string (kDeclaration) + R"( <PARAM id="mix" value="0.1"/>)") });

    // Texts that crash or hang the framework's XML parser: a self-referring entity, and
    // elements nested deeper than any stack.
    cases.push_back ({ "self-referring entity", makeBlock (R"(<!DOCTYPE PARAMS [<!ENTITY a "&xa;">]><PARAMS x="&a;"/>)") });
    cases.push_back ({ "entity in a valid-looking state",
        makeBlock (R"(<?xml version="1.0"?><!DOCTYPE PARAMS [<!ENTITY v "0.1">]><PARAMS><PARAM id="mix" value="&v;"/></PARAMS>)") });
    cases.push_back ({ "a processing instruction that text follows, which the parser reads for ever",
        makeBlock (paramsText (R"( <?p?>x<PARAM id="mix" value="0.1"/>)")) });
    cases.push_back ({ "lower-case document type", makeBlock (R"(<!doctype PARAMS><PARAMS><PARAM id="mix" value="0.1"/></PARAMS>)") });

    // Malformed UTF-8 makes the framework's text reading run past the end of the text.
    // Each would otherwise restore: the bytes stand in an attribute the plug-in does not read.
    const auto withBytes = [] (const char* bytes)
    { return makeBlock (paramsText (std::string (R"(<PARAM id="mix" value="0.1" note=")") + bytes + R"("/>)")); };
    cases.push_back ({ "a lead byte that no UTF-8 has", withBytes ("\xff\xff\xff") });
    cases.push_back ({ "a sequence cut short", withBytes ("\xe2\x82") });
    cases.push_back ({ "a lone continuation byte", withBytes ("\x80") });
    cases.push_back ({ "an overlong form", withBytes ("\xc0\xbc") });
    cases.push_back ({ "a surrogate", withBytes ("\xed\xa0\x80") });
    cases.push_back ({ "a code point beyond U+10FFFF", withBytes ("\xf4\x90\x80\x80") });

    // The framework reads an exponent's digits into an int without a bound.
    cases.push_back ({ "an exponent of ten digits", makeBlock (paramsText (R"(<PARAM id="mix" value="1e-1000000000"/>)")) });
    cases.push_back ({ "an exponent spelt with a reference", makeBlock (paramsText (R"(<PARAM id="mix" value="1&#101;9999999999"/>)")) });
    cases.push_back ({ "an exponent in an attribute the plug-in does not read",
        makeBlock (paramsText (R"(<PARAM id="mix" value="0.1" note="0e800000011920929"/>)")) });

    // XML allows an attribute once per element; the framework's parser keeps both.
    cases.push_back ({ "a value given twice", makeBlock (paramsText (R"(<PARAM id="mix" value="0.1" value="0.2"/>)")) });
    cases.push_back ({ "an id given twice", makeBlock (paramsText (R"(<PARAM id="mix" id="decay" value="0.1"/>)")) });
    cases.push_back ({ "a root attribute given twice", makeBlock (std::string (kDeclaration) + R"( <PARAMS a="1" a="2"><PARAM id="mix" value="0.1"/></PARAMS>)") });

    std::string deep = "<PARAMS>";
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    cases.push_back ({ "one hundred thousand unclosed elements", makeBlock (deep) });

    return cases;
}

TEST_F (StateTest, DamagedBlocksChangeNothing)
{
    const auto before = observe (processor);

    for (const auto& c : damagedBlocks())
    {
        SCOPED_TRACE (c.description + std::string (", ") + std::to_string (c.block.getSize()) + " bytes");
        restore (processor, c.block);
        ASSERT_TRUE (observe (processor) == before);
    }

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
        explicit SmallStackThread (std::function<void()> j) :
            Thread ("restore", 256 * 1024), job (std::move (j)) {}
        void run() override { job(); }
        std::function<void()> job;
    } thread (std::move (job));

    ASSERT_TRUE (thread.startThread());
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

// Texts in which the framework's parser nests one element for each `open`, while a check
// that reads quotes and comments by the standard's rules sees few or none of them. The
// framework ends a closing tag at the first '>', ends an opening tag's attributes at an
// unquoted value, skips comments between attributes, and reads the name of an unknown
// entity again as markup.
struct CraftedShape
{
    const char* description;
    std::string before, open, close, after;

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

    std::string textOfSize (size_t bytes) const
    {
        return text ((bytes - before.size() - after.size()) / (open.size() + close.size()));
    }
};

const std::vector<CraftedShape>& craftedShapes()
{
    static const std::vector<CraftedShape> shapes {
        { "a quote in a closing tag (the reported block)", "<PARAMS><X></X q=\"", "<b>", "", "\"><PARAM id=\"mix\" value=\"0.9\"/></PARAMS>" },
        { "a quote in a closing tag, nest closed", "<PARAMS><X></X q=\"", "<b>", "</b>", "\"></PARAMS>" },
        { "a quote after an unquoted value", "<PARAMS><X q=x \">", "<b>", "</b>", "</PARAMS>" },
        { "a quote in a comment between attributes", "<PARAMS><X <!-- \" --> >", "<b>", "</b>", "</X></PARAMS>" },
        { "an unknown entity's name", "<PARAMS>&", "<b>", "</b>", ";</PARAMS>" },
        { "plain nesting", std::string (kDeclaration) + " <PARAMS>", "<PARAM id=\"mix\" value=\"0.2\">", "</PARAM>", "</PARAMS>" },
    };

    return shapes;
}

TEST (CraftedBlocks, EachShapeReallyNestsAndStaysHarmlessWithinTheCap)
{
    constexpr size_t levels = 100;

    for (const auto& shape : craftedShapes())
    {
        SCOPED_TRACE (shape.description);

        if (! shape.close.empty())
        {
            const auto xml = juce::parseXML (shape.text (levels));
            ASSERT_NE (xml, nullptr);
            EXPECT_GE (tolvane::test::measure (*xml).depth, static_cast<int> (levels)) << "not a shape the parser nests";
        }

        TolvaneProcessor processor;
        onASmallStack ([&]
            {
            restore (processor, makeBlock (shape.text (levels)));
            expectToSaveAndRestoreAgain (processor); });
    }
}

TEST_F (StateTest, CraftedBlocksAreRefusedAtAnySizeOnASmallStack)
{
    const auto before = observe (processor);

    for (const auto& shape : craftedShapes())
    {
        // Two thousand levels (6 KB of the reported block) overflowed a 512 KiB stack.
        for (const auto& text : { shape.text (2000), shape.textOfSize (1400 << 10), shape.textOfSize ((16 << 20) - 9) })
        {
            SCOPED_TRACE (std::string (shape.description) + ", " + std::to_string (text.size()) + " bytes");
            const auto block = makeBlock (text);
            ASSERT_LE (block.getSize(), size_t { 16 } << 20);

            onASmallStack ([&]
                { restore (processor, block); });
            ASSERT_TRUE (observe (processor) == before);
        }
    }
}

// The entries of all thirteen parameters, each with the value given for mix or its default.
std::string allThirteenEntries (const char* mixValue, bool mixHasAValue = true)
{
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
    const auto withRoot = [] (const std::string& attributes, const std::string& children)
    { return std::string (kDeclaration) + " <PARAMS" + attributes + ">" + children + "</PARAMS>"; };

    // The root and the thirteen entries leave this many elements for extra children.
    constexpr int extrasAtTheCap = tolvane::state::kMaxElements - 14;
    const auto onlyMix = std::string (R"(<PARAM id="mix" value="0.9"/>)");

    const std::vector<CapCase> cases {
        { "elements to the cap, all thirteen named", withRoot ("", allThirteenEntries ("0.9") + nestedExtras (extrasAtTheCap)), true },
        { "one element more", withRoot ("", allThirteenEntries ("0.9") + nestedExtras (extrasAtTheCap + 1)), false },
        { "naming only mix, at the cap once the others are appended", withRoot ("", onlyMix + nestedExtras (extrasAtTheCap)), true },
        { "naming only mix, one beyond the cap once the others are appended",
            withRoot ("", onlyMix + nestedExtras (extrasAtTheCap + 1)), false },
        { "1024 attributes", withRoot (rootAttributes (998), allThirteenEntries ("0.9")), true },
        { "1025 attributes", withRoot (rootAttributes (999), allThirteenEntries ("0.9")), false },
        { "1024 attributes and an entry that may be given a value",
            withRoot (rootAttributes (999), allThirteenEntries ("0.9", false)), false },
        { "a '<' in a comment counts",
            withRoot ("", "<!--" + std::string (extrasAtTheCap + 1, '<') + "-->" + allThirteenEntries ("0.9")), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        TolvaneProcessor fresh;
        fresh.setCurrentProgram (3);
        const auto before = observe (fresh);

        onASmallStack ([&]
            {
            restore (fresh, makeBlock (c.text));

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
    restore (processor, makeBlock (paramsText (R"(<PARAM id="mix" value="0.7"><note><more>text</more></note></PARAM>)")));
    EXPECT_FLOAT_EQ (plainValue (processor, ParameterId::mix), 0.7f);
}

TEST_F (StateTest, PartialBlocksChangeOnlyWhatTheyName)
{
    const auto before = observe (processor);
    restore (processor, makeBlock (paramsText (R"(<PARAM id="mix" value="0.7"/>)")));

    EXPECT_FLOAT_EQ (plainValue (processor, ParameterId::mix), 0.7f);
    const auto after = observe (processor);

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

TEST_F (StateTest, RestoredValuesAreSnappedClampedOrDefaulted)
{
    const std::vector<ValueCase> cases {
        { "value above the range clamps", R"(<PARAM id="mix" value="5"/>)", ParameterId::mix, 1.0f },
        { "value below the range clamps", R"(<PARAM id="delayTime" value="-100"/>)", ParameterId::delayTime, 20.0f },
        { "missing value gives the default", R"(<PARAM id="mix"/>)", ParameterId::mix, 0.35f },
        { "off-grid value snaps to the step", R"(<PARAM id="delayTime" value="444.4"/>)", ParameterId::delayTime, 444.0f },
        { "the later of two entries wins", R"(<PARAM id="decay" value="0.1"/><PARAM id="decay" value="0.9"/>)", ParameterId::decay, 0.9f },
        { "any tag is read by its id", R"(<SOMETHING id="drive" value="0.66"/>)", ParameterId::drive, 0.66f },
        { "scientific notation", R"(<PARAM id="highCut" value="1.2e4"/>)", ParameterId::highCut, 12000.0f },
        { "an exponent's leading zeros do not count", R"(<PARAM id="mix" value="5e-0000000000001"/>)", ParameterId::mix, 0.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        restore (processor, makeBlock (paramsText (c.children)));
        EXPECT_FLOAT_EQ (plainValue (processor, c.id), c.expected);
    }
}

TEST_F (StateTest, UnknownIdentifiersAreIgnored)
{
    const auto before = observe (processor).values;
    restore (processor, makeBlock (paramsText (R"(<PARAM id="Mix" value="0.9"/><PARAM id="bypass" value="1"/><PARAM value="1"/>)")));
    EXPECT_EQ (observe (processor).values, before);
}

TEST_F (StateTest, LowerCaseRootIsAccepted)
{
    restore (processor, makeBlock (paramsText (R"(<PARAM id="mix" value="0.25"/>)", "params")));
    EXPECT_FLOAT_EQ (plainValue (processor, ParameterId::mix), 0.25f);
}

TEST_F (StateTest, LengthBeyondTheDataCutsTheTextAtTheEnd)
{
    const auto text = paramsText (R"(<PARAM id="mix" value="0.45"/>)");
    restore (processor, makeBlock (text, static_cast<int32_t> (text.size() + 1000), 0x21324356, false));
    EXPECT_FLOAT_EQ (plainValue (processor, ParameterId::mix), 0.45f);
}

TEST_F (StateTest, CommentsAndDeclarationsAroundTheRootAreFine)
{
    restore (processor, makeBlock ("<?xml version=\"1.0\"?><!-- saved <by> hand --><PARAMS><!-- <deep><deeper> -->"
                                   "<PARAM id=\"mix\" value=\"0.15\"/></PARAMS>"));
    EXPECT_FLOAT_EQ (plainValue (processor, ParameterId::mix), 0.15f);
}

TEST (SavedBlock, ExtraAttributesAndChildrenSurviveTheNextSave)
{
    TolvaneProcessor processor;
    restore (processor, makeBlock (std::string (kDeclaration)
                                   + R"( <PARAMS version="2"><PARAM id="mix" value="0.6" note="mine"/>)"
                                   + R"(<EXTRA id="notAParameter" value="3"/></PARAMS>)"));
    EXPECT_FLOAT_EQ (plainValue (processor, ParameterId::mix), 0.6f);

    const auto text = saveText (processor);
    EXPECT_NE (text.find (R"(<PARAMS version="2"><PARAM id="mix" value="0.6" note="mine"/><EXTRA id="notAParameter" value="3"/>)"),
        std::string::npos)
        << "the restored children come first, in their order, with all their attributes: " << text;

    // The twelve parameters the block did not name are appended after them, with values.
    const auto appended = text.find ("<EXTRA");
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

    restore (processor, makeBlock (paramsText (R"(<PARAM id="mix" value="0.2"/>)")));
    const auto before = observe (processor).values;

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);

    TolvaneProcessor reopened;
    restore (reopened, saved);
    EXPECT_EQ (observe (reopened).values, before) << saveText (processor);
}
} // namespace
