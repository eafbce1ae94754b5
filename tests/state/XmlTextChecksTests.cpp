#include "state/XmlTextChecks.h"

#include <gtest/gtest.h>

#include <string>

TEST (XmlTextChecks, StrictUtf8TakesEveryBoundaryOfTheValidRanges)
{
    // The first and last code point of each encoded length and around the surrogates.
    const char* const valid[] = {
        "", "plain ascii \x7f", "\xc2\x80", "\xdf\xbf", "\xe0\xa0\x80", "\xed\x9f\xbf", "\xee\x80\x80",
        "\xef\xbf\xbf", "\xf0\x90\x80\x80", "\xf4\x8f\xbf\xbf", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
    };

    for (const auto* text : valid)
        EXPECT_TRUE (zr7::isStrictUtf8 (text, std::char_traits<char>::length (text))) << text;
}

TEST (XmlTextChecks, StrictUtf8RefusesEveryMalformedClass)
{
    const struct { const char* what; std::string bytes; } invalid[] = {
        { "overlong two-byte C0", "\xc0\xaf" },
        { "overlong two-byte C1", "\xc1\xad" },
        { "overlong three-byte", "\xe0\x80\xaf" },
        { "overlong three-byte, top", "\xe0\x9f\xbf" },
        { "overlong four-byte", "\xf0\x80\x80\xaf" },
        { "overlong four-byte, top", "\xf0\x8f\xbf\xbf" },
        { "first surrogate", "\xed\xa0\x80" },
        { "last surrogate", "\xed\xbf\xbf" },
        { "above U+10FFFF", "\xf4\x90\x80\x80" },
        { "lead F5", "\xf5\x80\x80\x80" },
        { "lead FF", "\xff" },
        { "lone continuation", "\x80" },
        { "two-byte cut at the end", "ab\xc3" },
        { "three-byte cut short", "\xe2\x82" "a" },
        { "four-byte cut short", "\xf0\x9f\x98" "a" },
        { "continuation replaced", "\xe2\x28\xa1" },
        { "NUL", std::string ("a\0b", 3) },
    };

    for (const auto& c : invalid)
    {
        EXPECT_FALSE (zr7::isStrictUtf8 (c.bytes.data(), c.bytes.size())) << c.what;

        // The same bytes inside ordinary text, and the length never read past.
        const auto inside = "<a b=\"" + c.bytes + "\"/>";
        EXPECT_FALSE (zr7::isStrictUtf8 (inside.data(), inside.size())) << c.what;
    }

    EXPECT_TRUE (zr7::isStrictUtf8 ("ab\xc3\xa9", 2)) << "a sequence past the given length is not read";
    EXPECT_FALSE (zr7::isStrictUtf8 ("ab\xc3\xa9", 3));
}

TEST (XmlTextChecks, NestingCountsElementsNotMarkupInsideQuotesCommentsOrData)
{
    const struct { const char* what; std::string text; int depth; } cases[] = {
        { "flat", "<?xml version=\"1.0\"?><a><b/><c></c></a>", 2 },
        { "three deep", "<a><b><c>text</c></b></a>", 3 },
        { "self-closing children", "<a><b x=\"1\"/><b/><b /></a>", 2 },
        { "tags inside an attribute", "<a x=\"<b><c><d>\" y='<e><f>'><g/></a>", 2 },
        { "a '>' inside an attribute", "<a x=\"1>0\"><b/></a>", 2 },
        { "tags inside a comment", "<a><!-- <b><c><d> --><e/></a>", 2 },
        { "tags inside CDATA", "<a><![CDATA[<b><c><d>]]><e/></a>", 2 },
        { "tags inside an instruction", "<?pi <b><c>?><a/>", 1 },
        { "closing tags balance", "<a><b></b><c><d></d></c></a>", 3 },
        // The framework ends a closing tag at its first '>', so a quote there hides nothing.
        { "a quote inside a closing tag", "<a></a\"><b><c><d></d></c></b>\"", 3 },
        // "<!-->" and "<?>" open a comment and an instruction: their ends come later, so the
        // closing tags behind them are no closing tags.
        { "a comment opened as <!-->", "<a><b><!--> </b> --><c><d/></c></b></a>", 4 },
        { "an instruction opened as <?>", "<a><b><?> </b> ?><c><d/></c></b></a>", 4 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (zr7::xmlNestingDepth (c.text.data(), c.text.size(), 64), c.depth) << c.what;

    // Counting stops just past the limit, however deep the text goes.
    std::string deep;

    for (int i = 0; i < 100000; ++i)
        deep += "<a>";

    EXPECT_EQ (zr7::xmlNestingDepth (deep.data(), deep.size(), 64), 65);
}
