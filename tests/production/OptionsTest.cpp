// The command line: what each option accepts and what it refuses.
#include "app/Options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Puts a program name in front, as in a real argv, so callers list just the options. The vector
// holds bare pointers, so the strings must live until parsing returns.
Manta::ParseResult parse(std::vector<const char*> args, Manta::Options& options, std::string& error) {
    args.insert(args.begin(), "brisas");
    return Manta::parseOptions(int(args.size()), args.data(), options, error);
}

// The show's length, 165000, is itself refused, so 164999 is the last start accepted. "12x" checks
// that trailing characters are rejected, which std::stoi alone would not do: it would read 12.
TEST(Options, FromMustLieInsideTheShow) {
    const struct {
        const char* value;
        bool accepted;
    } rows[] = {{"0", true}, {"164999", true}, {"165000", false}, {"2147483647", false}, {"-1", false}, {"12x", false}};
    for (const auto& row : rows) {
        Manta::Options options;
        std::string error;
        const Manta::ParseResult result = parse({"--record", "out/", "--from", row.value}, options, error);
        if (row.accepted) {
            EXPECT_EQ(result, Manta::ParseResult::Run) << row.value << ": " << error;
            EXPECT_EQ(options.fromMs, std::stoi(row.value));
        } else {
            EXPECT_EQ(result, Manta::ParseResult::Bad) << row.value;
            EXPECT_NE(error.find("from 0 to 164999"), std::string::npos) << row.value << ": " << error;
        }
    }
}

// An error printed after the usage text starts on a line of its own.
TEST(Options, UsageTextEndsItsLastLine) {
    const std::string usage = Manta::usageText();
    ASSERT_FALSE(usage.empty());
    EXPECT_EQ(usage.back(), '\n');
    // Three newlines in a row would show as two blank lines; a single blank line between sections
    // is allowed.
    EXPECT_EQ(usage.find("\n\n\n"), std::string::npos);
}

}  // namespace
