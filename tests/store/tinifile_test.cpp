/*
 * Tests TIniFile, the plain INI store, together with TEncryptInifile: lookups that ignore case and
 * blanks, integer parsing, writes made in place that another store on the same file sees at once,
 * the mode of a new file, and failed writes that leave the old file intact. Further tests feed it
 * junk, very long lines and over-long files, and time the load of a multi-megabyte file. One test
 * writes a task both as plain text and as compressed encrypted lines and expects each form to read
 * the same long value.
 */
#include "base/files.h"
#include "base/text.h"
#include "store/encrypt_inifile.h"
#include "store/tinifile.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>

using namespace tarvimo;
using store::TIniFile;
using test::TempDir;

TEST(PlainStore, ReadsIgnoreCaseAndBlanks)
{
    TempDir dir;
    const std::string path = dir.file("DefaultSet.ini");
    // The file mixes CR LF and bare LF line ends, pads a key and its value with blanks, repeats
    // the proxy section in two letter cases, and ends with a 6000-character value.
    test::writeFile(path, "; comment\r\n[urlType]\r\n  TimeOut  =  25  \r\nthreadCount=0x10\r\nbad=12a\r\n"
                          "neg=-3\r\n[Proxy]\nUseProxy=1\nservername=" +
                              text::utf8ToGbk("代理") +
                              "\n"
                              "[proxy]\nport=1\n[long]\nv=" +
                              std::string(6000, 'x') + "\n");
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadInteger("urltype", "timeout", 60), 25);
    // The section name is trimmed and matched regardless of case, and the value comes back trimmed
    // as "25".
    EXPECT_EQ(ini.ReadString(" URLTYPE ", "timeout", ""), "25");
    EXPECT_EQ(ini.ReadInteger("urltype", "threadcount", 3), 16) << "0x means hexadecimal";
    // "12a" is no whole integer, so the default 3 is returned.
    EXPECT_EQ(ini.ReadInteger("urltype", "bad", 3), 3);
    EXPECT_EQ(ini.ReadInteger("urltype", "neg", 3), -3);
    EXPECT_TRUE(ini.ReadBool("proxy", "useproxy", false));
    EXPECT_TRUE(ini.ReadBool("urltype", "neg", false)) << "any non-zero integer is true";
    EXPECT_FALSE(ini.ReadBool("urltype", "bad", false)) << "a word is no integer: the default";
    EXPECT_EQ(ini.ReadString("proxy", "servername", ""), text::utf8ToGbk("代理"));
    // [Proxy] and [proxy] are one name; the lookup stays in the first, which has no port, so the
    // later port=1 is never seen.
    EXPECT_EQ(ini.ReadInteger("proxy", "port", 8080), 8080) << "the first section of a name wins";
    EXPECT_TRUE(ini.ReadString("long", "v", "") == std::string(6000, 'x')) << "a long value is read whole";
    EXPECT_EQ(ini.ReadString("missing", "v", "dflt"), "dflt");
    // Sections are listed in file order as written, repeated names included.
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"urlType", "Proxy", "proxy", "long"}));
    EXPECT_EQ(ini.ReadSection("urltype"), (std::vector<std::string>{"TimeOut", "threadCount", "bad", "neg"}));
}

TEST(PlainStore, WritesKeepTheRestOfTheFileAndTakeEffectAtOnce)
{
    TempDir dir;
    const std::string path = dir.file("t.ini");
    test::writeFile(path, "[a]\r\nx=1\r\n\r\n[b]\r\ny=2\r\n");
    // Two stores open the same file; writes through writer must reach reader without reopening it.
    TIniFile writer(path);
    TIniFile reader(path);
    EXPECT_EQ(reader.ReadString("a", "x", ""), "1");
    // Writing A/X updates the existing a/x key and keeps the spelling already in the file.
    writer.WriteString("A", "X", "one");
    // The new key z goes at the end of section a, before the blank line that separates it from b.
    writer.WriteInteger("a", "z", 5);
    writer.WriteBool("c", "flag", true);
    // Each CR and each LF in a value becomes a blank, which gives "line1  line2".
    writer.WriteString("b", "y", "line1\r\nline2");
    EXPECT_EQ(test::readFile(path), "[a]\r\nx=one\r\nz=5\r\n\r\n[b]\r\ny=line1  line2\r\n\r\n[c]\r\nflag=1\r\n");
    EXPECT_EQ(reader.ReadString("a", "x", ""), "one") << "another store on the same file sees the write";
    EXPECT_EQ(reader.ReadInteger("a", "z", 0), 5);
}

TEST(PlainStore, NewFileGetsItsModeAndAFailedWriteKeepsTheOldFile)
{
    TempDir dir;
    const std::string path = dir.file("sub/DefaultSet.ini");
    // The second argument is the mode of a newly created file; the missing sub folder is created
    // by the first write.
    TIniFile ini(path, 0600);
    ini.WriteString("proxy", "password", "secret");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string before = test::readFile(path);
    {
        // FileSizeLimit stops the file from growing past four bytes over its current size, so the
        // 1000-byte username cannot be written.
        test::FileSizeLimit full(before.size() + 4);
        try {
            ini.WriteString("proxy", "username", std::string(1000, 'u'));
            ADD_FAILURE() << "the write should have failed";
        } catch (const files::FileError& e) {
            EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
        }
    }
    // After the failed write the old content is still there, and no other file is left in the
    // folder.
    EXPECT_EQ(test::readFile(path), before);
    EXPECT_EQ(test::runCommand("ls " + dir.file("sub")), "DefaultSet.ini\n");

    // A parent that is a file cannot hold the settings: the same error.
    test::writeFile(dir.file("plainfile"), "x");
    TIniFile bad(dir.file("plainfile/x.ini"));
    EXPECT_THROW(bad.WriteString("a", "b", "c"), files::FileError);
}

TEST(PlainStore, HostileFilesReadAsDefaults)
{
    TempDir dir;
    std::string junk;
    // 300000 bytes of a pattern that runs through every byte value, with no usable INI structure.
    for (int i = 0; i < 300000; ++i)
        junk += static_cast<char>((static_cast<unsigned>(i) * 7919u) % 256u);
    test::writeFile(dir.file("junk.ini"), junk);
    TIniFile ini(dir.file("junk.ini"));
    EXPECT_EQ(ini.ReadInteger("proxy", "port", 8080), 8080);
    // A 100 000-byte line is one line; keys around it still resolve.
    test::writeFile(dir.file("l.ini"), "[s]\r\n" + std::string(100000, 'a') + "\r\nk=v\r\n");
    EXPECT_EQ(TIniFile(dir.file("l.ini")).ReadString("s", "k", ""), "v");
    // A folder in place of the file reads as empty.
    EXPECT_EQ(TIniFile(dir.path()).ReadString("s", "k", "d"), "d");

    // A file of more lines than any task holds is refused whole, and never written over;
    // a settings reader takes its defaults rather than failing on its thread.
    const std::string blank = dir.file("blank.ini");
    // The key line followed by kMaxTaskFileLines newlines exceeds the line limit, so the whole
    // file is refused.
    test::writeFile(blank, "[s]\r\nk=v" + std::string(store::kMaxTaskFileLines, '\n'));
    EXPECT_EQ(TIniFile(blank).ReadString("s", "k", "d"), "d");
    // The write throws StoreError and the file is left unchanged: its size stays the 8 bytes of
    // "[s]\r\nk=v" plus the newlines.
    EXPECT_THROW(TIniFile(blank).WriteString("s", "k", "w"), store::StoreError);
    try {
        // TEncryptInifile refuses the file already in its constructor, with the message checked
        // below.
        store::TEncryptInifile ini(blank);
        ADD_FAILURE() << "opened";
    } catch (const store::StoreError& e) {
        EXPECT_EQ(e.what(), blank + ": the file holds more than 1000000 lines");
    }
    EXPECT_EQ(test::readFile(blank).size(), 8 + store::kMaxTaskFileLines);
}

TEST(PlainStore, BothFormsOfATaskKeepTheWholeValue)
{
    // A long rule list (GBK text, blanks inside) and a key after it, in both forms.
    std::string rules = "ruledata2=";
    // The GBK segment is repeated until the line is at least 100000 bytes long.
    while (rules.size() < 100000)
        rules += text::utf8ToGbk("前标识符 <td class=x>^");
    const std::string value = rules.substr(std::string("ruledata2=").size());
    const std::vector<std::string> lines = {"[rule]", "ruleSplit=^", rules, "rowcount=7"};
    TempDir dir;
    std::string plainText;
    std::vector<std::string> cipher;
    for (const auto& l : lines) {
        plainText += l + "\r\n";
        // Each line is encrypted on its own with the store key, and SaveCompressedLines then
        // writes them as the container form.
        cipher.push_back(store::EncryptLine(l, store::storeKey()));
    }
    test::writeFile(dir.file("plain.tak"), plainText);
    store::SaveCompressedLines(cipher, dir.file("enc.tak"));

    TIniFile plain(dir.file("plain.tak"));
    store::TEncryptInifile plainMode(dir.file("plain.tak"));
    store::TEncryptInifile container(dir.file("enc.tak"));
    // plainMode reports which form was found: the plain .tak is read as text and enc.tak as
    // encrypted lines.
    ASSERT_TRUE(plainMode.plainMode());
    ASSERT_FALSE(container.plainMode());
    // Compared without printing: a failure shows the lengths.
    EXPECT_EQ(plain.ReadString("rule", "ruledata2", "").size(), value.size());
    EXPECT_TRUE(plain.ReadString("rule", "ruledata2", "") == value);
    EXPECT_TRUE(plainMode.ReadString("rule", "ruledata2", "") == value);
    EXPECT_TRUE(container.ReadString("rule", "ruledata2", "") == value);
    EXPECT_EQ(plainMode.ReadInteger("rule", "rowcount", 0), 7);
    EXPECT_EQ(container.ReadInteger("rule", "rowcount", 0), 7);

    // A long default is given back whole as well.
    const std::string longDefault(7000, 'd');
    EXPECT_TRUE(plain.ReadString("rule", "missing", longDefault) == longDefault);
}

TEST(PlainStore, ABigFileWithAHugeValueLoadsAndReadsQuickly)
{
    TempDir dir;
    std::string body = "[master]\r\n";
    // Numbered keys fill [master] until the body reaches 1 MiB.
    for (int i = 0; body.size() < (1u << 20); ++i)
        body += "key" + std::to_string(i) + "=value " + std::to_string(i) + "\r\n";
    // A 2 MiB value, so the file is about 3 MiB in all.
    const std::string huge(2u << 20, 'h');
    body += "[rule]\r\nruledata0=" + huge + "\r\nrowcount=3\r\n";
    test::writeFile(dir.file("big.ini"), body);

    // The timing covers opening the file as well as the three reads, so the cost of loading is
    // included.
    const auto start = std::chrono::steady_clock::now();
    TIniFile ini(dir.file("big.ini"));
    const std::string read = ini.ReadString("rule", "ruledata0", "");
    const int rows = ini.ReadInteger("rule", "rowcount", 0);
    const std::string first = ini.ReadString("master", "key0", "");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(read.size(), huge.size());
    EXPECT_TRUE(read == huge);
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(first, "value 0");
    // About a tenth of this under the sanitizers.
    EXPECT_LT(took, std::chrono::seconds(1))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}
