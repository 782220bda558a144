// gobd-unzip at a terminal: the engine's questions come up on the screen and the typed answers decide.
#include <gtest/gtest.h>

#include "tests/cli/cli_run.h"
#include "tests/support/peer_tools.h"
#include "tests/support/refused_password.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using clitest::TerminalSession;
using testsupport::ReadFile;
using testsupport::RunIn;
using testsupport::WriteFile;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Each test gets its own temporary work folder, where the archive is built and extracted.
class AtTheTerminal : public testing::Test {
protected:
    fs::path Work() const { return FTemp.Path(); }
    testsupport::TempDir FTemp;
};

TEST_F(AtTheTerminal, WrongPasswordIsAskedForAgainWithoutEcho) {
    WriteFile(Work() / "one.txt", testsupport::TextBytes(4000, 1));
    WriteFile(Work() / "two.bin", testsupport::RandomBytes(3000, 2));
    // The originals move to orig so that the extracted files can be compared with them byte for
    // byte.
    ASSERT_EQ(RunIn(Work(), "zip -q -P opensesame p.zip one.txt two.bin && mkdir orig && mv one.txt two.bin orig"), 0);

    const std::string guessed = testsupport::RefusedPassword(Work() / "p.zip", "guessed");
    // The password given with -p comes from RefusedPassword, so the first encrypted entry leads to
    // a question.
    TerminalSession session({"extract", "p.zip", "-d", "out", "-p", testsupport::RefusedPassword(Work() / "p.zip")},
                            Work());
    ASSERT_TRUE(session.Started());
    ASSERT_TRUE(session.WaitFor("Password for \"one.txt\"")) << session.Screen();
    ASSERT_TRUE(session.WaitFor("Enter password: ")) << session.Screen();
    // A second refused password makes the engine ask again for the same entry instead of giving up
    // on it.
    session.Type(guessed + "\n");
    ASSERT_TRUE(session.WaitFor("Enter password: ")) << session.Screen();
    session.Type("opensesame\n");
    // The password typed last opens the second entry too: no further question.
    EXPECT_EQ(session.Finish(), 0) << session.Screen();
    // Neither typed password may appear on the screen, because answers are read without echo.
    EXPECT_FALSE(Contains(session.Screen(), guessed));
    EXPECT_FALSE(Contains(session.Screen(), "opensesame"));
    // A quote right after two.bin would mean that a password question named that entry.
    EXPECT_FALSE(Contains(session.Screen(), "two.bin\"")) << session.Screen();
    EXPECT_TRUE(Contains(session.Screen(), "Extracted 2 of 2 entries: 0 failed, 0 skipped.")) << session.Screen();
    EXPECT_EQ(ReadFile(Work() / "out/one.txt"), ReadFile(Work() / "orig/one.txt"));
    EXPECT_EQ(ReadFile(Work() / "out/two.bin"), ReadFile(Work() / "orig/two.bin"));
}

TEST_F(AtTheTerminal, AnEmptyPasswordAnswerSkipsTheEntry) {
    WriteFile(Work() / "one.txt", "secret content\n");
    ASSERT_EQ(RunIn(Work(), "zip -q -P opensesame p.zip one.txt && rm one.txt"), 0);

    TerminalSession session({"extract", "p.zip", "-d", "out", "-p", testsupport::RefusedPassword(Work() / "p.zip")},
                            Work());
    ASSERT_TRUE(session.WaitFor("Enter password: ")) << session.Screen();
    // An empty answer gives no password, so the entry is skipped and the run ends with status 1.
    session.Type("\n");
    EXPECT_EQ(session.Finish(), 1) << session.Screen();
    EXPECT_TRUE(Contains(session.Screen(), "skipped: one.txt: Invalid password.")) << session.Screen();
    EXPECT_FALSE(fs::exists(Work() / "out/one.txt"));
}

TEST_F(AtTheTerminal, AbortInTheFailureQuestionEndsTheRun) {
    WriteFile(Work() / "bad.txt", "0123456789 payload that will be damaged");
    WriteFile(Work() / "later.txt", "never reached\n");
    // -0 stores the data, so the word payload appears in the archive exactly as written, and
    // changing one of its letters breaks only the check sum.
    ASSERT_EQ(RunIn(Work(), "zip -q -0 c.zip bad.txt later.txt && rm bad.txt later.txt"), 0);
    std::string bytes = ReadFile(Work() / "c.zip");
    bytes[bytes.find("payload")] = 'P';
    WriteFile(Work() / "c.zip", bytes);

    TerminalSession session({"extract", "c.zip", "-d", "out"}, Work());
    ASSERT_TRUE(
        session.WaitFor("Invalid size or check sum of file or unsupported compression format - Native error: "
                        "00008. File processing error, possibly disk is full"))
        << session.Screen();
    ASSERT_TRUE(session.WaitFor("[a]bort, [r]etry, [i]gnore? ")) << session.Screen();
    session.Type("x\n");  // not an answer: asked again
    ASSERT_TRUE(session.WaitFor("[a]bort, [r]etry, [i]gnore? ")) << session.Screen();
    session.Type("r\n");  // the same failure again
    ASSERT_TRUE(session.WaitFor("[a]bort, [r]etry, [i]gnore? ")) << session.Screen();
    // Aborting ends the whole run: later.txt is never processed, and the damaged entry leaves no
    // file.
    session.Type("a\n");
    EXPECT_EQ(session.Finish(), 1) << session.Screen();
    EXPECT_TRUE(Contains(session.Screen(), "Extracted 0 of 2 entries: 1 failed, 0 skipped, 1 not processed."))
        << session.Screen();
    EXPECT_FALSE(fs::exists(Work() / "out/later.txt"));
    EXPECT_FALSE(fs::exists(Work() / "out/bad.txt"));
}

TEST_F(AtTheTerminal, OverwriteQuestionAnswersHoldForTheRestOfTheRun) {
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) WriteFile(Work() / name, std::string("new ") + name);
    ASSERT_EQ(RunIn(Work(), "zip -q o.zip a.txt b.txt c.txt"), 0);
    // Every target already exists, so in prompt mode each entry would ask before overwriting.
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) WriteFile(Work() / "out" / name, "old");

    TerminalSession session({"extract", "o.zip", "-d", "out", "--overwrite", "prompt"}, Work());
    ASSERT_TRUE(session.WaitFor("Overwrite file \"")) << session.Screen();
    ASSERT_TRUE(session.WaitFor("[y]es, [n]o, [N]o to all, yes to [A]ll? ")) << session.Screen();
    // Answering no keeps the old a.txt. Yes to All then covers b.txt and c.txt without another
    // question.
    session.Type("n\n");
    ASSERT_TRUE(session.WaitFor("yes to [A]ll? ")) << session.Screen();
    session.Type("A\n");
    EXPECT_EQ(session.Finish(), 0) << session.Screen();
    EXPECT_EQ(ReadFile(Work() / "out/a.txt"), "old");
    EXPECT_EQ(ReadFile(Work() / "out/b.txt"), "new b.txt");
    EXPECT_EQ(ReadFile(Work() / "out/c.txt"), "new c.txt");
}

}  // namespace
