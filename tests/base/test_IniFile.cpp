/*
 * Checks an INI store from parsing to saving: lookup by section and key, typed reads with
 * defaults, the exact bytes written, and the file on disk. Text mostly goes in through
 * LoadFromBytes and comes out through ToBytes, so those cases need no file. Only the last test
 * saves, using a process-wide fault switch to break one save.
 */
#include "IniFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using zrm::IniFile;

namespace {
IniFile fromText(const char *text)
{
    IniFile ini;
    ini.LoadFromBytes(QByteArray(text));
    return ini;
}
} // namespace

TEST(IniFile, LookupIgnoresCaseTrimsAndFirstKeyWins)
{
    // Quotes protect the inner spaces only when they come in a pair, so Half keeps its single
    // quote. The value starts after the first equals sign, which makes Eq read as a=b.
    IniFile ini = fromText("; comment\r\n[Main]\r\n  Key One =  value 1  \r\nkey one=second\r\n"
                           "Quoted=\"  padded \"\r\nHalf=\"open\r\nEq=a=b\r\n[main]\r\nOther=x\r\n");
    EXPECT_EQ(ini.ReadString("MAIN", "KEY ONE"), "value 1");
    EXPECT_EQ(ini.ReadString("main", "quoted"), "  padded ");
    EXPECT_EQ(ini.ReadString("main", "half"), "\"open");
    EXPECT_EQ(ini.ReadString("main", "eq"), "a=b");
    EXPECT_EQ(ini.ReadString("main", "missing", "def"), "def");
    // The first section of a repeated name is the one read.
    EXPECT_EQ(ini.ReadString("main", "other", "none"), "none");
    EXPECT_EQ(ini.Sections(), QStringList({"Main"}));
    EXPECT_EQ(ini.Keys("main"), QStringList({"Key One", "Quoted", "Half", "Eq"}));
}

TEST(IniFile, WriteKeepsOrderUpdatesFirstAndUsesCrLf)
{
    IniFile ini = fromText("[B]\nz=1\nz=2\n\n[A]\ny=1\n");
    // Only the first z changes, and it keeps the spelling of the file. The new key goes before the
    // blank line that ends the section, and a line break inside a value becomes a space so that it
    // cannot start another line.
    ini.WriteString("b", "Z", "9");
    ini.WriteString("B", "new", "n");
    ini.WriteString("C", "k", "v");
    ini.WriteString("A", "multi", "line1\nline2");
    EXPECT_EQ(ini.ToBytes(), QByteArray("[B]\r\nz=9\r\nz=2\r\nnew=n\r\n\r\n[A]\r\ny=1\r\nmulti=line1 line2\r\n"
                                        "[C]\r\nk=v\r\n"));
    ini.EraseSection("b");
    ini.DeleteKey("a", "Y");
    EXPECT_EQ(ini.ToBytes(), QByteArray("[A]\r\nmulti=line1 line2\r\n[C]\r\nk=v\r\n"));
}

TEST(IniFile, TypedValues)
{
    IniFile ini = fromText("[S]\ni=42\nneg= -7 \nhex=$1F\nhex2=0x10\nbad=12abc\nt=5\nf=0\nq=\"3\"\n"
                           "d=0.5\ne=1e3\ncomma=0,5\nword=abc\n");
    EXPECT_EQ(ini.ReadInteger("S", "i"), 42);
    EXPECT_EQ(ini.ReadInteger("S", "neg"), -7);
    EXPECT_EQ(ini.ReadInteger("S", "hex"), 31);
    EXPECT_EQ(ini.ReadInteger("S", "hex2"), 16);
    // The whole text must be a number: 12abc gives the default and not 12.
    EXPECT_EQ(ini.ReadInteger("S", "bad", -1), -1);
    EXPECT_EQ(ini.ReadInteger("S", "q"), 3);
    EXPECT_TRUE(ini.ReadBool("S", "t"));
    EXPECT_FALSE(ini.ReadBool("S", "f", true));
    EXPECT_TRUE(ini.ReadBool("S", "word", true));
    EXPECT_FALSE(ini.ReadBool("S", "missing"));
    EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "d"), 0.5);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "e"), 1000.0);
    // A decimal comma is not accepted, so the default comes back, not 0 or 0.5.
    EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "comma", -2), -2);
}

TEST(IniFile, FloatText)
{
    // Texts carry at most 15 significant digits, as 1/3 shows, and negative zero loses its sign.
    struct Case {
        double v;
        const char *text;
    } cases[] = {{-1020, "-1020"}, {0.5, "0.5"}, {283, "283"}, {0.1, "0.1"}, {-0.0, "0"},
                 {1.0 / 3, "0.333333333333333"}, {123456.789, "123456.789"}, {2.5e-7, "2.5e-07"}};
    for (const Case &c : cases) {
        EXPECT_EQ(zrm::FloatToIniText(c.v), QString(c.text)) << c.text;
        double back = 0;
        ASSERT_TRUE(zrm::ParseIniFloat(c.text, &back));
    }
    IniFile ini;
    ini.WriteFloat("S", "x", 0.5);
    ini.WriteBool("S", "b", true);
    ini.WriteInteger("S", "i", -3);
    EXPECT_EQ(ini.ToBytes(), QByteArray("[S]\r\nx=0.5\r\nb=1\r\ni=-3\r\n"));
}

TEST(IniFile, Cp1251FallbackAndBom)
{
    // "Привет" in Windows-1251 is not valid UTF-8.
    IniFile cp = fromText("[S]\nk=\xCF\xF0\xE8\xE2\xE5\xF2\n");
    EXPECT_EQ(cp.ReadString("S", "k"), QString::fromUtf8("Привет"));
    IniFile utf = fromText("\xEF\xBB\xBF[S]\nk=\xD0\x9F\xD1\x80\xD0\xB8\n");
    EXPECT_EQ(utf.ReadString("s", "k"), QString::fromUtf8("При"));
    // The leading byte order mark is dropped for good: the text is written as UTF-8 without one.
    EXPECT_EQ(utf.ToBytes(), QByteArray("[S]\r\nk=\xD0\x9F\xD1\x80\xD0\xB8\r\n"));
    // A doubled mark is no text either: it must not turn into a line that reads
    // back differently once written.
    IniFile twice = fromText("\xEF\xBB\xBF\xEF\xBB\xBF[S]\nk=1\n");
    EXPECT_EQ(twice.ReadString("S", "k"), QStringLiteral("1"));
    EXPECT_EQ(twice.ToBytes(), QByteArray("[S]\r\nk=1\r\n"));
    IniFile pasted = fromText("[S]\n\xEF\xBB\xBFk=2\n");
    EXPECT_EQ(pasted.ReadString("S", "k"), QStringLiteral("2"));
}

TEST(IniFile, RoundTripThroughFileAndFailedSaveKeepsOldFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("setting.ini");
    // The file does not exist yet, which gives an empty store that can be filled and saved.
    IniFile ini(path);
    EXPECT_FALSE(ini.SectionExists("S"));
    ini.WriteString("S", "Path", QString::fromUtf8("C:/Платы/board.gbr"));
    ini.WriteFloat("S", "F", -12.25);
    ASSERT_TRUE(ini.Save());
    IniFile back(path);
    EXPECT_EQ(back.ToBytes(), ini.ToBytes());
    EXPECT_DOUBLE_EQ(back.ReadFloat("s", "f"), -12.25);

    // A save that breaks off half-way (a full disk, a crash) leaves the old file whole
    // and no temporary file behind.
    back.WriteString("S", "Path", "changed");
    zrm::SetIniSaveFaultForTesting(true);
    QString error;
    const bool saved = back.Save(&error);
    // Switched off before any check, because the switch is shared by the process and would make
    // later saves fail.
    zrm::SetIniSaveFaultForTesting(false);
    EXPECT_FALSE(saved);
    EXPECT_FALSE(error.isEmpty());
    // Read through a new object, since `back` still holds the changed value in memory. That is
    // also why the second save can succeed without writing the value again.
    EXPECT_EQ(IniFile(path).ReadString("S", "Path"), QString::fromUtf8("C:/Платы/board.gbr"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"setting.ini"}));
    ASSERT_TRUE(back.Save());
    EXPECT_EQ(IniFile(path).ReadString("S", "Path"), "changed");
}
