/*
 * Tests cli::ParseCommandLine and cli::HelpText without starting the binary. Each parse returns
 * Ok, an Error text and the parsed Options; the tests read Options only after Ok, and on a refusal
 * they compare Error word for word. The cases cover the defaults, every spelling and position of
 * the options, the switch to Help or Version, options given to the wrong command, and the words
 * the help text must hold.
 */
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using cli::ParseCommandLine;
using cli::TCommand;
using Args = std::vector<std::string>;

// Without options, extract gets the default export password, the always overwrite mode, an empty
// destination and no masks.
TEST(CommandLine, DefaultsFitTheExport) {
    auto result = ParseCommandLine({"extract", "qxexport.zip"});
    ASSERT_TRUE(result.Ok) << result.Error;
    EXPECT_EQ(result.Options.Command, TCommand::Extract);
    EXPECT_EQ(result.Options.Archive, "qxexport.zip");
    EXPECT_EQ(result.Options.Password, "KrwDnv738405618270?");
    EXPECT_EQ(result.Options.Overwrite, zipengine::omAlways);
    EXPECT_EQ(result.Options.Destination, "");
    EXPECT_FALSE(result.Options.NonInteractive);
    EXPECT_TRUE(result.Options.Masks.empty());
}

TEST(CommandLine, OptionsInEveryFormAndPlace) {
    struct Case {
        Args args;
        std::string destination, password;
        zipengine::TZAOverwriteMode overwrite;
        Args masks;
    };
    // The cases show values glued to short options (-dout), long options with = or a separate
    // value, options before the command, a value that starts with a dash, -- turning -p and --help
    // into masks, an empty password accepted, and the last of two -d winning.
    const Case cases[] = {
        {{"extract", "a.zip", "-d", "out", "-p", "pw", "--overwrite", "never"}, "out", "pw", zipengine::omNever, {}},
        {{"extract", "-dout", "-ppw", "a.zip", "--overwrite=if-newer", "*.csv"},
         "out",
         "pw",
         zipengine::omIfNewer,
         {"*.csv"}},
        {{"--dest=out", "--password=pw", "extract", "a.zip", "x", "y"}, "out", "pw", zipengine::omAlways, {"x", "y"}},
        {{"extract", "a.zip", "--dest", "out", "--password", "-starts-with-dash", "--overwrite", "if-older"},
         "out",
         "-starts-with-dash",
         zipengine::omIfOlder,
         {}},
        {{"extract", "a.zip", "--overwrite", "prompt", "--", "-p", "--help"},
         "",
         "KrwDnv738405618270?",
         zipengine::omPrompt,
         {"-p", "--help"}},
        {{"extract", "a.zip", "-p", "", "-d", "x", "-d", "last"}, "last", "", zipengine::omAlways, {}},
    };
    // Every case names a.zip, so the archive is found wherever it stands among the options.
    for (const auto& c : cases) {
        auto result = ParseCommandLine(c.args);
        ASSERT_TRUE(result.Ok) << result.Error << " for " << testing::PrintToString(c.args);
        EXPECT_EQ(result.Options.Archive, "a.zip");
        EXPECT_EQ(result.Options.Destination, c.destination);
        EXPECT_EQ(result.Options.Password, c.password);
        EXPECT_EQ(result.Options.Overwrite, c.overwrite);
        EXPECT_EQ(result.Options.Masks, c.masks) << testing::PrintToString(c.args);
    }
}

TEST(CommandLine, CommandsAndNonInteractive) {
    auto list = ParseCommandLine({"list", "a.zip", "--non-interactive"});
    ASSERT_TRUE(list.Ok) << list.Error;
    EXPECT_EQ(list.Options.Command, TCommand::List);
    EXPECT_TRUE(list.Options.NonInteractive);

    auto test = ParseCommandLine({"test", "a.zip", "-p", "pw", "docs/*"});
    ASSERT_TRUE(test.Ok) << test.Error;
    EXPECT_EQ(test.Options.Command, TCommand::Test);
    EXPECT_EQ(test.Options.Masks, Args{"docs/*"});

    // --help, -h, --version and -V replace the command even after one was given, and list -V needs
    // no archive.
    EXPECT_EQ(ParseCommandLine({"extract", "a.zip", "--help"}).Options.Command, TCommand::Help);
    EXPECT_EQ(ParseCommandLine({"-h"}).Options.Command, TCommand::Help);
    EXPECT_EQ(ParseCommandLine({"--version"}).Options.Command, TCommand::Version);
    EXPECT_EQ(ParseCommandLine({"list", "-V"}).Options.Command, TCommand::Version);
}

TEST(CommandLine, WrongArgumentsAreRefusedWithAReason) {
    struct Case {
        Args args;
        std::string reason;
    };
    // The reasons are compared exactly. An empty -d is refused while an empty -p is accepted, and
    // -d, -p, --overwrite and masks are each limited to the commands that use them.
    const Case cases[] = {
        {{}, "no command given"},
        {{"unpack", "a.zip"}, "unknown command \"unpack\""},
        {{"extract"}, "no archive given"},
        {{"extract", "a.zip", "--verbose"}, "unknown option --verbose"},
        {{"extract", "a.zip", "-p"}, "option -p needs a value"},
        {{"extract", "a.zip", "--overwrite"}, "option --overwrite needs a value"},
        {{"extract", "a.zip", "--overwrite", "sometimes"},
         "--overwrite takes always, never, prompt, if-newer or "
         "if-older, not \"sometimes\""},
        {{"extract", "a.zip", "-d", ""}, "-d needs a folder"},
        {{"list", "a.zip", "-d", "out"}, "-d applies to extract only"},
        {{"test", "a.zip", "--overwrite", "never"}, "--overwrite applies to extract only"},
        {{"list", "a.zip", "-p", "pw"}, "-p applies to test and extract only"},
        {{"list", "a.zip", "*.txt"}, "list takes no masks"},
    };
    for (const auto& c : cases) {
        auto result = ParseCommandLine(c.args);
        EXPECT_FALSE(result.Ok) << testing::PrintToString(c.args);
        EXPECT_EQ(result.Error, c.reason) << testing::PrintToString(c.args);
    }
}

TEST(CommandLine, HelpNamesEveryOptionAndAnExample) {
    std::string help = cli::HelpText();
    // The substring search only proves that each word appears somewhere; -d is also found inside
    // --dest.
    for (const char* word :
         {"list", "test", "extract", "-d", "--dest", "-p", "--password", "--overwrite", "always", "never", "prompt",
          "if-newer", "if-older", "--non-interactive", "MASK", "--help", "--version", "Exit status", "Example:"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
}

}  // namespace
