/*
 * Drives the `task` subcommands of the command-line program end to end through runCli, which
 * returns the exit status, standard output and standard error. Each test writes a task as GBK
 * bytes with CR LF line ends into a temporary directory. Most tests then encipher it with `task
 * encrypt` before reading or changing it with show, get, set, decrypt and new. Exit status 0 means
 * success, 1 a refused or failed file operation, and 2 a usage error. Damaged containers go
 * through a helper that runs each reading and writing command and confirms the file's bytes are
 * unchanged afterwards.
 */
#include "app/cli_support.h"
#include "base/text.h"
#include "store/encrypt_inifile.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace tarvimo;
using test::TempDir;

namespace {

using test::runCli;

// The reference task in UTF-8 with CR LF ends; tests convert it to GBK before writing because the
// stored form is GBK. rowcount=2 with ruledata0, ruledata2 and ruledata3 supplies the caption and
// the start and end markers that appear in the rule table row checked by the show test.
const std::string kPlainUtf8 =
    "[master]\r\ntaskname=名录\r\ntasktypes=0\r\n\r\n[url]\r\nurlbegin=http://127.0.0.1/a\r\n"
    "[rule]\r\nruleSplit=^\r\nrowcount=2\r\nruledata0=中文名称^标题^\r\n"
    "ruledata2=前标识符^<title>^\r\nruledata3=后标识符^</title>^\r\n";

} // namespace

TEST(CliTask, EncryptThenDecryptGivesTheTextBack)
{
    TempDir dir;
    test::writeFile(dir.file("in.ini"), text::utf8ToGbk(kPlainUtf8));
    auto enc = runCli({"task", "encrypt", dir.file("in.ini"), dir.file("t.tak")});
    ASSERT_EQ(enc.status, 0) << enc.err;
    const std::string bytes = test::readFile(dir.file("t.tak"));
    ASSERT_GE(bytes.size(), 2u);
    // Only the first two bytes are compared, which the test takes as the mark of an enciphered
    // container.
    EXPECT_EQ(bytes.substr(0, 2), "\x78\xDA");

    auto dec = runCli({"task", "decrypt", dir.file("t.tak")});
    EXPECT_EQ(dec.status, 0);
    // Decrypted output is UTF-8 with LF ends, so the expected text is the source with each CR LF
    // turned into LF.
    EXPECT_EQ(dec.out, text::replaceAll(kPlainUtf8, "\r\n", "\n"));
    auto raw = runCli({"task", "decrypt", "--raw", dir.file("t.tak")});
    // With --raw neither conversion is applied, so the output equals the bytes that were
    // encrypted.
    EXPECT_EQ(raw.out, text::utf8ToGbk(kPlainUtf8)) << "raw output is the stored GBK with CR LF";

    auto again = runCli({"task", "encrypt", dir.file("t.tak"), dir.file("u.tak")});
    // A container given to encrypt exits 1, so encrypt accepts only plain task text as input.
    EXPECT_EQ(again.status, 1) << "a container is not enciphered twice";
}

TEST(CliTask, GetAndSetOnBothFileForms)
{
    TempDir dir;
    test::writeFile(dir.file("plain.tak"), text::utf8ToGbk(kPlainUtf8));
    ASSERT_EQ(runCli({"task", "encrypt", dir.file("plain.tak"), dir.file("enc.tak")}).status, 0);
    // Both forms run the same steps, so get and set must work out whether a file is plain or
    // enciphered and write it back in that same form.
    for (const char* name : {"plain.tak", "enc.tak"}) {
        const std::string f = dir.file(name);
        // The section and key are given as MASTER and TaskName while the file stores master and
        // taskname, so lookups ignore letter case.
        EXPECT_EQ(runCli({"task", "get", f, "MASTER", "TaskName"}).out, "名录\n") << name;
        EXPECT_EQ(runCli({"task", "set", f, "url", "urlpageend", "9"}).status, 0) << name;
        EXPECT_EQ(runCli({"task", "set", f, "master", "taskremark", "备注 一"}).status, 0) << name;
        EXPECT_EQ(runCli({"task", "get", f, "url", "urlpageend"}).out, "9\n") << name;
        EXPECT_EQ(runCli({"task", "get", f, "master", "taskremark"}).out, "备注 一\n") << name;
        // A missing key is not an error: get prints an empty line.
        EXPECT_EQ(runCli({"task", "get", f, "master", "nosuchkey"}).out, "\n") << name;
    }
    // The container stayed a container; the plain file stayed plain text.
    EXPECT_FALSE(store::TEncryptInifile(dir.file("enc.tak")).plainMode());
    // After set the plain file still uses CR LF ends, as the search for the exact bytes shows.
    EXPECT_NE(test::readFile(dir.file("plain.tak")).find("urlpageend=9\r\n"), std::string::npos);
}

TEST(CliTask, ShowSummarisesTheTask)
{
    TempDir dir;
    test::writeFile(dir.file("t.ini"), text::utf8ToGbk(kPlainUtf8));
    ASSERT_EQ(runCli({"task", "encrypt", dir.file("t.ini"), dir.file("t.tak")}).status, 0);
    auto r = runCli({"task", "show", dir.file("t.tak")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("(encrypted container)"), std::string::npos) << r.out;
    // The name shown is taken from the file name t, with the master section's taskname given in
    // brackets.
    EXPECT_NE(r.out.find("Name:      t (taskname 名录)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("tasktypes 0 (URL导航), taktype 0 (企业名录)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("start:        http://127.0.0.1/a"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  1 | 标题 |  | <title> | </title> |  | "), std::string::npos) << r.out;
    // Then every key with its caption, defaults marked, and the keys no control edits.
    EXPECT_NE(r.out.find("[url]\n  urlbegin=http://127.0.0.1/a  # *起始地址：\n"), std::string::npos) << r.out;
    // urlinc is not in the task, so it is listed with its default value and marked as a default.
    EXPECT_NE(r.out.find("  urlinc=1  (default)  # 增量：\n"), std::string::npos) << r.out;
    // Every key in this task belongs to some editor control, so the Other keys block is left out
    // entirely.
    EXPECT_EQ(r.out.find("Other keys"), std::string::npos) << r.out;
}

TEST(CliTask, NewMakesAContainerInTheLibraryOrCopiesATask)
{
    TempDir dir;
    test::writeFile(dir.file("src.ini"), text::utf8ToGbk(kPlainUtf8 + "[extra]\r\nmine=1\r\n"));
    // --home sets the library root; new writes Task/<name>.tak beneath it and prints the saved
    // path.
    auto made = runCli({"--home", dir.path(), "task", "new", "空白"});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.out, "任务已保存：" + dir.file("Task/空白.tak") + "\n");
    EXPECT_FALSE(store::TEncryptInifile(dir.file("Task/空白.tak")).plainMode());

    // --from copies a plain task into a new container; the show output below finds taskname set to
    // the new name.
    ASSERT_EQ(runCli({"--home", dir.path(), "task", "new", "副本", "--from", dir.file("src.ini")}).status, 0);
    auto shown = runCli({"task", "show", dir.file("Task/副本.tak")});
    EXPECT_NE(shown.out.find("(encrypted container)"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("  taskname=副本  # 任务名称："), std::string::npos) << shown.out;
    // The [extra] section has no control, so it is carried over unchanged and listed under Other
    // keys.
    EXPECT_NE(shown.out.find("Other keys (kept as they are):\n  [extra] mine=1\n"), std::string::npos) << shown.out;

    // Reusing an existing name exits 1 with a message naming it.
    auto taken = runCli({"--home", dir.path(), "task", "new", "副本"});
    EXPECT_EQ(taken.status, 1);
    EXPECT_EQ(taken.err, "tarvimo-cli: 任务已存在，请换一个名称：副本\n");
    EXPECT_EQ(runCli({"--home", dir.path(), "task", "new", "a/b"}).status, 1);
}

TEST(CliTask, ErrorsAndUsage)
{
    TempDir dir;
    auto missing = runCli({"task", "show", dir.file("none.tak")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("cannot read"), std::string::npos);

    test::writeFile(dir.file("blocker"), "x");
    // blocker is a regular file, so a path beneath it cannot be written and set exits 1.
    EXPECT_EQ(runCli({"task", "set", dir.file("blocker/t.tak"), "a", "b", "c"}).status, 1);
    // get without a section and key is a usage error (exit 2), as are an unknown subcommand, no
    // arguments, and --home with no value.
    EXPECT_EQ(runCli({"task", "get", dir.file("x")}).status, 2);
    EXPECT_EQ(runCli({"task", "frobnicate"}).status, 2);
    EXPECT_EQ(runCli({}).status, 2);
    EXPECT_EQ(runCli({"--home"}).status, 2);
    EXPECT_EQ(runCli({"--help"}).status, 0);
}

namespace {

// Every task command on a file that cannot be read as a task: exit 1, the given message on
// standard error, nothing on standard output, and the file as it was.
void expectRefusedByEveryCommand(const std::string& file, const std::string& message)
{
    // The bytes are read before any command runs and compared at the end, so no command, set
    // included, may rewrite a file it could not parse.
    const std::string before = test::readFile(file);
    const std::vector<std::vector<std::string>> commands = {{"task", "show", file},
                                                            {"task", "decrypt", file},
                                                            {"task", "get", file, "master", "taskname"},
                                                            {"task", "set", file, "master", "taskname", "x"}};
    for (const auto& args : commands) {
        auto r = runCli(args);
        EXPECT_EQ(r.status, 1) << args[1];
        EXPECT_EQ(r.err, "tarvimo-cli: " + message + "\n") << args[1];
        EXPECT_EQ(r.out, "") << args[1];
    }
    EXPECT_EQ(test::readFile(file), before) << "nothing is written over a damaged task file";
}

} // namespace

TEST(CliTask, DamagedContainerIsReportedAndNeverRewritten)
{
    TempDir dir;
    test::writeFile(dir.file("in.ini"), text::utf8ToGbk(kPlainUtf8));
    ASSERT_EQ(runCli({"task", "encrypt", dir.file("in.ini"), dir.file("t.tak")}).status, 0);
    const std::string bytes = test::readFile(dir.file("t.tak"));
    const std::string cut = dir.file("cut.tak");
    // Keeping only the first half of the container makes the compressed stream end early.
    test::writeFile(cut, bytes.substr(0, bytes.size() / 2));
    expectRefusedByEveryCommand(cut, cut + ": damaged task container (the compressed data ends early)");
}

TEST(CliTask, BadCipherLineIsNamedWithFileAndLine)
{
    TempDir dir;
    const std::string bad = dir.file("bad.tak");
    store::SaveCompressedLines({store::EncryptLine("[master]", store::storeKey()), "zz"}, bad);
    expectRefusedByEveryCommand(bad, bad + ": line 2 is not valid cipher text ('zz' is not a valid integer value)");
}

TEST(CliTask, BundledExamplesAreTheEncryptedFormsOfTheirSources)
{
    // TARVIMO_SOURCE_DIR is a macro giving the source tree; each bundled .tak must decrypt exactly
    // to the .ini.utf8 file beside it.
    const std::string dir = std::string(TARVIMO_SOURCE_DIR) + "/examples/tasks/";
    for (const std::string name : {"demo-directory", "demo-news"}) {
        auto dec = runCli({"task", "decrypt", dir + name + ".tak"});
        ASSERT_EQ(dec.status, 0) << dec.err;
        EXPECT_EQ(dec.out, test::readFile(dir + name + ".ini.utf8")) << name;
    }
}
