// The tokenizer: text in, token sequence out, including line pieces, literals and read failures.
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "files/DescriptionReader.h"
#include "tests/descriptions/MemoryStream.h"

using Manta::DescriptionReader;
using BrisasTest::MemoryStream;

namespace {

// Tokens written as short strings, so that a whole sequence compares at once.
std::string word(const std::string& text) { return "W:" + text; }
std::string integer(int value) { return "I:" + std::to_string(value); }
std::string real(float value) {
    char buffer[40];
    // Nine significant digits are enough to tell two different floats apart, so equal strings mean
    // equal values. The ten-digit case shows the rounding: 1234567890 is held as the float
    // 1234567936 and prints as R:1.23456794e+09 on both sides of the comparison.
    std::snprintf(buffer, sizeof buffer, "R:%.9g", double(value));
    return buffer;
}
// The code is written rather than the character, so a tab reads as C:9 and a minus as C:45 in a
// failure message, where the raw tab could not be seen.
std::string character(char c) { return "C:" + std::to_string(int(c)); }
const std::string space = "S", comma = ",", newline = "N", end = "E", none = "0";

std::string describe(const DescriptionReader& r) {
    switch (r.kind) {
    case DescriptionReader::TokenNone: return none;
    case DescriptionReader::TokenChar: return character(r.charValue);
    case DescriptionReader::TokenInteger: return integer(r.integerValue);
    case DescriptionReader::TokenReal: return real(r.realValue);
    case DescriptionReader::TokenWord: return word(r.text);
    case DescriptionReader::TokenSpace: return space;
    case DescriptionReader::TokenComma: return comma;
    case DescriptionReader::TokenEnd: return end;
    case DescriptionReader::TokenNewline: return newline;
    // A kind outside the list becomes a string that no expected sequence contains, so it shows up
    // as a mismatch with its number.
    default: return std::string("?").append(std::to_string(r.kind));
    }
}

// Every token up to and including the first TokenEnd, and one call beyond it, which must be
// TokenEnd again.
std::vector<std::string> tokensOf(const std::string& text, bool quoted = false) {
    MemoryStream memory(text, "tokens.mcv");
    DescriptionReader reader(memory);
    // Set before the first next(), so that the choice holds for the whole text.
    reader.quotedChars = quoted;
    std::vector<std::string> out;
    // The bound turns a reader that never reaches its end into a failed comparison instead of a
    // test that hangs.
    for (int guard = 0; guard < 1000; ++guard) {
        reader.next();
        out.push_back(describe(reader));
        if (reader.kind == DescriptionReader::TokenEnd) break;
    }
    reader.next();
    out.push_back(describe(reader));
    return out;
}

struct TokenCase {
    const char* title;
    // A std::string and not a C string, because two of the cases hold a zero byte and give their
    // length explicitly: std::string("a\0b\nc", 5) keeps all five bytes.
    std::string text;
    bool quoted;
    std::vector<std::string> tokens;  // without the two closing TokenEnds
};

}  // namespace

TEST(DescriptionReader, CutsTextIntoTokens) {
    // The longest word the reader's text field keeps. The letters beyond it are dropped and do not
    // form a second word: after 100 letters the next token is already the space.
    const std::string a79(79, 'a');
    // The last cases are about how lines are fetched. With 499 letters and a b, the first piece
    // ends after the 499 letters, so b becomes a word of its own. A zero byte hides the rest of
    // its line, line feed included: a, zero, b gives the word a and no newline token. If the zero
    // byte comes first, the empty line gives one TokenNone.
    const TokenCase cases[] = {
        {"keyword line", "dim 3\n", false, {word("dim"), space, integer(3), newline}},
        {"minus is its own token", "-12", false, {character('-'), integer(12)}},
        {"exponent with sign", "1.5e-3", false, {real(1.5e-3f)}},
        {"number then word", "12abc", false, {integer(12), word("abc")}},
        {"leading full stop starts a word", ".5", false, {word(".5")}},
        {"minus and stop inside a word", "a-b.c", false, {word("a-b.c")}},
        {"empty stream", "", false, {}},
        {"last line without line feed", "x 1", false, {word("x"), space, integer(1)}},
        {"CR LF endings and blank lines", "a\r\n\r\n\r\nb\r\n", false, {word("a"), newline, word("b"), newline}},
        {"ten digits are a real", "1234567890", false, {real(1234567890.0f)}},
        {"nine digits are an integer", "123456789", false, {integer(123456789)}},
        {"quoted character", "'x'", true, {character('x')}},
        {"apostrophes without literals", "'x'", false, {character('\''), word("x"), character('\'')}},
        {"literal needs two more characters", "'x", true, {character('\''), word("x")}},
        {"literal of a digit", "'7' 3", true, {character('7'), space, integer(3)}},
        {"tab is a character", "\t1", false, {character('\t'), integer(1)}},
        {"bare exponent", "2e", false, {real(2.0f)}},
        {"upper-case exponent", "1E5", false, {real(1e5f)}},
        {"exponent letter other than e ends a number", "2x", false, {integer(2), word("x")}},
        {"integer with full stop", "5.e3 7.", false, {real(5000.0f), space, real(7.0f)}},
        {"second full stop stays in the real", "1.2.3", false, {real(1.2f)}},
        {"minus after a digit ends the number", "3-4", false, {integer(3), character('-'), integer(4)}},
        {"commas and runs of blanks", "1,  ,2", false, {integer(1), comma, space, comma, integer(2)}},
        {"digits inside a word", "x12y", false, {word("x12y")}},
        {"punctuation one at a time", "!#", false, {character('!'), character('#')}},
        {"a real beyond float range", "1e99999", false, {real(std::numeric_limits<float>::infinity())}},
        {"a word longer than the text field is cut", std::string(100, 'a') + " 1", false,
         {word(a79), space, integer(1)}},
        {"a line of 500 characters comes in two pieces", std::string(499, 'a') + "b\n", false,
         {word(a79), word("b"), newline}},
        {"a zero byte ends the line", std::string("a\0b\nc", 5), false, {word("a"), word("c")}},
        {"a line of only a zero byte is empty", std::string("\0\nc", 3), false, {none, word("c")}},
    };
    for (const TokenCase& c : cases) {
        std::vector<std::string> expected = c.tokens;
        // One end for the loop in tokensOf and one for its extra call, so the empty stream expects
        // exactly these two.
        expected.push_back(end);
        expected.push_back(end);
        EXPECT_EQ(tokensOf(c.text, c.quoted), expected) << c.title;
    }
}

TEST(DescriptionReader, SkipLineGoesToTheFirstTokenOfTheNextLine) {
    MemoryStream memory("dim 3 and more\nbps 8\n", "skip.mcv");
    DescriptionReader reader(memory);
    reader.next();
    // Only "dim" has been taken so far. The call drops the rest of that line and itself reads the
    // first token of the next, so the check follows with no next() in between.
    reader.skipLine();
    EXPECT_EQ(describe(reader), word("bps"));
    // No line follows the second one, and skipping it ends in TokenEnd rather than in an
    // exception.
    reader.skipLine();
    EXPECT_EQ(describe(reader), end);
}

TEST(DescriptionReader, ReadFailureOtherThanTheEndPropagates) {
    // The first line fills offsets 0 to 5, so offset 8 is the s of "bps". The stream hands out
    // eight bytes and then fails, which lets the first next() succeed and makes the move to the
    // second line hit the error.
    MemoryStream memory("dim 3\nbps 8\n", "broken.mcv", 8);
    DescriptionReader reader(memory);
    // Outside the try block, so an exception that comes too early fails the test instead of
    // passing for the expected one.
    reader.next();
    try {
        reader.skipLine();
        FAIL() << "no exception";
    } catch (const Manta::Exception& e) {
        EXPECT_EQ(BrisasTest::messageOf(e), "Error reading");
    }
}
