// The choice of firmware images in the update folder and the decision after a
// GET_INFO reply, against folders of real HEX files.
#include "FirmwareImages.h"
#include "HexFixtures.h"
#include "Translation.h"
#include "uIntelHex.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

using namespace zrm;
using namespace zrmtest;

namespace
{

// The result refers to the table's own row. F103 and F401 are set up from it during static
// initialisation, so a name missing from the table throws there and ends the program before a test
// can run.
const TMcuModelRow &Row(const char *name)
{
    for (const TMcuModelRow &r : McuModelTable())
        if (QString(r.name) == name)
            return r;
    throw std::logic_error("no such row");
}
const TMcuModelRow &F103 = Row("STM32F103C8Tx");
const TMcuModelRow &F401 = Row("STM32F401Cx");
// Erased flash reads as all ones, so this is the signature read from an area that holds no
// firmware.
constexpr TMcuSignature kErased{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};

// Writes the 20-byte tag, four signature words and then the version, into an image whose first
// byte belongs to the address start. The image must reach past the tag, as the offset is not
// checked.
void PutTag(QByteArray &image, std::uint64_t start, std::uint32_t tagAddress, const TMcuSignature &sig,
            std::uint32_t version)
{
    std::uint32_t words[5] = {sig[0], sig[1], sig[2], sig[3], version};
    const qsizetype at = qsizetype(tagAddress - start);
    // The words go in low byte first, as the controller stores them: version 5 becomes the bytes
    // 05 00 00 00.
    for (int w = 0; w < 5; ++w)
        for (int b = 0; b < 4; ++b)
            image[at + 4 * w + b] = char(words[w] >> (8 * b));
}

// A whole firmware image for an area as HEX text: a few bytes of code at the
// start of the area and the tag at its end.
QByteArray ImageHex(const TFlashArea &area, const TMcuSignature &sig, std::uint32_t version)
{
    QByteArray image(qsizetype(kFlashAreaSize), char(0xFF));
    image[0] = 0x00;
    image[1] = 0x50;
    image[2] = 0x00;
    image[3] = 0x20;
    PutTag(image, area.Start, area.TagAddress, sig, version);
    return ImageToHex(area.Start, image);
}
QByteArray AppHex(const TMcuModelRow &row, std::uint32_t version)
{
    return ImageHex(kAppArea, row.app, version);
}
QByteArray BootHex(const TMcuModelRow &row, std::uint32_t version)
{
    return ImageHex(kBootArea, row.boot, version);
}

// An App image that also writes into the Boot area (its start is still right).
QByteArray AppAcrossBothAreas(const TMcuModelRow &row, std::uint32_t version)
{
    // The buffer is 16 bytes longer than one area, so its end lies in the Boot area, which follows
    // the App area directly. Start and tag stay correct, which leaves the length as the only
    // reason to refuse the image.
    QByteArray image(qsizetype(kFlashAreaSize + 16), char(0xFF));
    PutTag(image, kAppArea.Start, kAppArea.TagAddress, row.app, version);
    // This offset is the first byte behind the App area. A value other than 0xFF puts real data
    // there rather than bytes that look erased.
    image[qsizetype(kFlashAreaSize)] = 0x42;
    return ImageToHex(kAppArea.Start, image);
}
// An App image that begins below the App area.
QByteArray AppBelowItsArea(const TMcuModelRow &row, std::uint32_t version)
{
    // The extra 0x100 bytes are at the front, so the image still ends where the App area ends.
    // PutTag gets the lowered start as well and therefore puts the tag 0x100 further into the
    // buffer, at its correct flash address.
    QByteArray image(qsizetype(kFlashAreaSize + 0x100), char(0xFF));
    image[0] = 0x01;
    PutTag(image, kAppArea.Start - 0x100, kAppArea.TagAddress, row.app, version);
    return ImageToHex(kAppArea.Start - 0x100, image);
}
// A good App image whose third line has a wrong checksum.
QByteArray BrokenHex(const TMcuModelRow &row, std::uint32_t version)
{
    // Splitting at the line feed leaves the carriage return at the end of each line, so size() - 2
    // is the last digit of the checksum. Exchanging that one digit keeps the record well formed
    // and its length right, and only the checksum test can fail.
    QList<QByteArray> lines = AppHex(row, version).split('\n');
    QByteArray &third = lines[2];
    third[third.size() - 2] = third[third.size() - 2] == '0' ? '1' : '0'; // before the CR
    return lines.join('\n');
}

// Builds the GET_INFO reply of a controller. Mode 0 stands for the running application and mode 1
// for the boot loader, and the versions and signatures are what the selection compares with the
// files.
TMcuReport Info(std::uint8_t mode, std::uint32_t appVersion, std::uint32_t bootVersion,
                const TMcuSignature &app, const TMcuSignature &boot)
{
    TMcuReport r;
    r.SetCommand(0x15);
    r.PutU8(GetInfo::Mode, mode);
    r.PutU32(GetInfo::AppVersion, appVersion);
    r.PutU32(GetInfo::BootVersion, bootVersion);
    // A signature is four 32-bit words, so word i lies 4 * i bytes after the start of its field.
    for (int i = 0; i < 4; ++i) {
        r.PutU32(GetInfo::AppSignature + 4 * i, app[std::size_t(i)]);
        r.PutU32(GetInfo::BootSignature + 4 * i, boot[std::size_t(i)]);
    }
    return r;
}

// Reads a signature back from a report, the reverse of the loop in Info. The selection may rewrite
// these fields, and the tests compare them before and after.
TMcuSignature SignatureAt(const TMcuReport &r, std::size_t at)
{
    TMcuSignature s{};
    for (std::size_t i = 0; i < 4; ++i)
        s[i] = r.GetU32(at + 4 * i);
    return s;
}

// English texts from the built-in table; the language is put back afterwards.
class FirmwareTexts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(TTranslation::Instance().LoadBuiltIn());
        // The active language is shared by the whole process, so it has to be read before the
        // switch to 2, whose texts are the English ones expected below.
        previous = TTranslation::Instance().ActiveLanguage();
        TTranslation::Instance().SetActiveLanguage(2);
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override { TTranslation::Instance().SetActiveLanguage(previous); }

    // Creates the parent folders first, so a case can name files such as "z/!app3.hex" directly. A
    // failed ASSERT leaves only this helper; the calling test is marked as failed but runs on.
    void Put(const QString &relative, const QByteArray &bytes)
    {
        const QString path = dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        ASSERT_TRUE(WriteFile(path, bytes));
    }

    // TearDown runs even if SetUp stops at its first ASSERT, and then this initial value is the
    // language that gets set.
    int previous = 1;
    QTemporaryDir dir;
};

using FirmwareChoice = FirmwareTexts;

} // namespace

TEST(FirmwareRules, NeedsFirmwareUpdate)
{
    // An ordinary image is needed only if its version is higher than the controller's, a mandatory
    // one whenever the two differ. So 4 on 5 is needed just when it is mandatory, and 5 on 5 in
    // neither case.
    struct Case {
        std::uint32_t file, device;
        bool mandatory, needed;
    } cases[] = {
        {6, 5, false, true},
        {5, 5, false, false},
        {4, 5, false, false},
        {0, 0, false, false},
        {0x80000000u, 1, false, true}, // unsigned comparison
        {4, 5, true, true},
        {6, 5, true, true},
        {5, 5, true, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NeedsFirmwareUpdate(c.file, c.device, c.mandatory), c.needed)
            << c.file << " on " << c.device << (c.mandatory ? " mandatory" : "");
    // All ones is the version word of erased flash and counts as 0, so any real version is higher.
    // The value one below it is passed through unchanged.
    EXPECT_EQ(ControllerVersion(0xFFFFFFFFu), 0u);
    EXPECT_EQ(ControllerVersion(0xFFFFFFFEu), 0xFFFFFFFEu);
}

TEST(FirmwareRules, TagAndArea)
{
    // Tag bytes outside the image read as 0.
    QByteArray image(8, char(0xAB));
    // The tag takes the last 20 bytes of the App area, from 0x08007FEC. The 8 bytes given here
    // cover 0x08007FF0 to 0x08007FF7, which are words 1 and 2 of the signature; word 0 lies before
    // them, and word 3 and the version behind.
    const FirmwareTag tag = ReadFirmwareTag(image, 0x08007FF0, kAppArea.TagAddress);
    EXPECT_EQ(tag.Signature[0], 0u);
    EXPECT_EQ(tag.Signature[1], 0xABABABABu);
    EXPECT_EQ(tag.Signature[2], 0xABABABABu);
    EXPECT_EQ(tag.Signature[3], 0u);
    EXPECT_EQ(tag.Version, 0u);

    const QByteArray app(qsizetype(kFlashAreaSize), char(0xFF));
    EXPECT_TRUE(ImageFitsArea(app, kAppArea.Start, kAppArea));
    // An image need not begin at the start of the area: these 20 bytes are just the tag, and they
    // fit because they lie inside the area and hold the tag completely.
    EXPECT_TRUE(ImageFitsArea(app.right(20), kAppArea.TagAddress, kAppArea));
    EXPECT_FALSE(ImageFitsArea(app, kAppArea.Start + 1, kAppArea));          // one byte into Boot
    // The cut image ends at 0x08007FF0, so it still holds the first word of the tag but not the
    // other four.
    EXPECT_FALSE(ImageFitsArea(app.left(0x7FF0), kAppArea.Start, kAppArea)); // tag cut off
    EXPECT_FALSE(ImageFitsArea(app, kBootArea.Start, kAppArea));
    EXPECT_TRUE(ImageFitsArea(app, kBootArea.Start, kBootArea));
    EXPECT_FALSE(ImageFitsArea(app, kBootArea.Start - 1, kBootArea));
}

TEST_F(FirmwareTexts, FindHexFilesRecursesSortsAndSkipsLinkedFolders)
{
    Put("b.hex", "x");
    Put("A.HEX", "x");
    Put("sub/deeper/c.Hex", "x");
    Put("sub.hex", "x"); // sorts before the folder's files: '.' < '/'
    Put("sub/notes.txt", "x");
    Put("sub/c.hex.bak", "x");
    Put(".hidden.hex", "x");
    QTemporaryDir elsewhere;
    // The linked folder lies outside the searched one and does hold a HEX file, so d.hex would
    // appear in the result if the search followed the link.
    ASSERT_TRUE(WriteFile(elsewhere.filePath("d.hex"), "x"));
    ASSERT_TRUE(QFile::link(elsewhere.path(), dir.filePath("linked")));

    // The entry put in beforehand shows that the search appends its finds to the list instead of
    // replacing it.
    QStringList files{"kept"};
    FindHexFiles(dir.path(), files);
    const QString root = QFileInfo(dir.path()).absoluteFilePath() + '/';
    // The extension is matched without regard to case, but the order of the paths does depend on
    // it: '.' comes before 'A', and 'A' before 'b'. This order matters to the selection, where the
    // earlier of two equal images is kept.
    EXPECT_EQ(files, (QStringList{"kept", root + ".hidden.hex", root + "A.HEX", root + "b.hex",
                                  root + "sub.hex", root + "sub/deeper/c.Hex"}));

    files.clear();
    FindHexFiles(dir.filePath("missing"), files);
    EXPECT_TRUE(files.isEmpty());
}

TEST_F(FirmwareChoice, SelectionAndDecision)
{
    struct Case {
        const char *what;
        std::vector<std::pair<QString, QByteArray>> files;
        TMcuReport info;
        std::uint32_t appVersion;
        QString appFile; // relative; empty: none
        bool appMandatory;
        std::uint32_t bootVersion;
        QString bootFile;
        TFirmwareAction action;
        QString text;
        // When left out, the report's signature must be the same after the selection as before. A
        // value is given where the selection has to fill in or replace an erased or unknown
        // signature, or where the result is worth spelling out.
        std::optional<TMcuSignature> appSignature = std::nullopt; // in the buffer afterwards
        std::optional<TMcuSignature> bootSignature = std::nullopt;
    };
    // A file name that begins with '!' makes an image mandatory, and mandatory images are
    // preferred to ordinary ones, whatever their versions. Among equals in rank the highest
    // version wins. The selection only picks the best matching image; whether it is needed is
    // decided afterwards. With files 5 and 7 and the controller at 7, image 7 is selected, yet the
    // action is PollOn because 7 is not higher than 7.
    const Case cases[] = {
        {"mandatory 3 against 5 with the controller at 5",
         {{"app5.hex", AppHex(F401, 5)}, {"z/!app3.hex", AppHex(F401, 3)}},
         Info(0, 5, 3, F401.app, F401.boot),
         3,
         "z/!app3.hex",
         true,
         0,
         "",
         TFirmwareAction::Offer,
         "New firmware found.( [Mandatory update] App ver: 3) Update?"},
        {"5 and 7 with the controller at 7",
         {{"app5.hex", AppHex(F401, 5)}, {"app7.hex", AppHex(F401, 7)}},
         Info(0, 7, 3, F401.app, F401.boot),
         7,
         "app7.hex",
         false,
         0,
         "",
         TFirmwareAction::PollOn,
         ""},
        {"5 and 7 with the controller at 6",
         {{"app7.hex", AppHex(F401, 7)}, {"app5.hex", AppHex(F401, 5)}},
         Info(0, 6, 3, F401.app, F401.boot),
         7,
         "app7.hex",
         false,
         0,
         "",
         TFirmwareAction::Offer,
         "New firmware found.( App ver: 7) Update?"},
        {"a tie keeps the earlier file",
         {{"b/app.hex", AppHex(F401, 7)}, {"a/app.hex", AppHex(F401, 7)}},
         Info(0, 6, 3, F401.app, F401.boot),
         7,
         "a/app.hex",
         false,
         0,
         "",
         TFirmwareAction::Offer,
         "New firmware found.( App ver: 7) Update?"},
        {"version 0 is never taken",
         {{"app0.hex", AppHex(F401, 0)}},
         Info(0, 6, 3, F401.app, F401.boot),
         0,
         "",
         false,
         0,
         "",
         TFirmwareAction::PollOn,
         ""},
        {"the highest mandatory image wins over a newer one",
         {{"a9.hex", AppHex(F401, 9)}, {"m/!x6.hex", AppHex(F401, 6)}, {"m/!y4.hex", AppHex(F401, 4)}},
         Info(0, 5, 3, F401.app, F401.boot),
         6,
         "m/!x6.hex",
         true,
         0,
         "",
         TFirmwareAction::Offer,
         "New firmware found.( [Mandatory update] App ver: 6) Update?"},
        {"another chip's image is not taken",
         {{"f103.hex", AppHex(F103, 9)}, {"f103boot.hex", BootHex(F103, 9)}},
         Info(0, 5, 3, F401.app, F401.boot),
         0,
         "",
         false,
         0,
         "",
         TFirmwareAction::PollOn,
         ""},
        {"App and Boot",
         {{"boot4.hex", BootHex(F401, 4)}, {"app8.hex", AppHex(F401, 8)}},
         Info(0, 7, 3, F401.app, F401.boot),
         8,
         "app8.hex",
         false,
         4,
         "boot4.hex",
         TFirmwareAction::Offer,
         "New firmware found.( App ver: 8, Boot ver: 4) Update?"},
        {"an older mandatory Boot",
         {{"!boot2.hex", BootHex(F401, 2)}, {"app7.hex", AppHex(F401, 7)}},
         Info(0, 7, 3, F401.app, F401.boot),
         7,
         "app7.hex",
         false,
         2,
         "!boot2.hex",
         TFirmwareAction::Offer,
         "New firmware found.( [Mandatory update] Boot ver: 2) Update?"},
        {"an image outside its area is not taken",
         {{"across.hex", AppAcrossBothAreas(F401, 9)},
          {"below.hex", AppBelowItsArea(F401, 9)},
          {"boot_as_app.hex", ImageHex(kBootArea, F401.app, 9)}},
         Info(0, 5, 3, F401.app, F401.boot),
         0,
         "",
         false,
         0,
         "",
         TFirmwareAction::PollOn,
         ""},
        {"a broken file is passed over",
         {{"a.hex", BrokenHex(F401, 9)}, {"b.hex", AppHex(F401, 6)}},
         Info(0, 5, 3, F401.app, F401.boot),
         6,
         "b.hex",
         false,
         0,
         "",
         TFirmwareAction::Offer,
         "New firmware found.( App ver: 6) Update?"},
        {"an F103 App finds the F103 boot loader for an unknown one",
         {{"app.hex", AppHex(F103, 5)}, {"boot.hex", BootHex(F103, 2)}},
         Info(0, 5, 3, F103.app, TMcuSignature{}),
         5,
         "app.hex",
         false,
         2,
         "boot.hex",
         TFirmwareAction::PollOn,
         "",
         F103.app,
         F103.boot},
        {"an erased App version counts as 0",
         {{"app1.hex", AppHex(F401, 1)}},
         Info(0, 0xFFFFFFFFu, 3, F401.app, F401.boot),
         1,
         "app1.hex",
         false,
         0,
         "",
         TFirmwareAction::Offer,
         "New firmware found.( App ver: 1) Update?"},
        {"an erased boot loader is written again",
         {{"app5.hex", AppHex(F401, 5)}, {"boot2.hex", BootHex(F401, 2)}},
         Info(0, 5, 0xFFFFFFFFu, F401.app, kErased),
         5,
         "app5.hex",
         false,
         2,
         "boot2.hex",
         TFirmwareAction::Offer,
         "New firmware found.( Boot ver: 2) Update?",
         F401.app,
         F401.boot},
        {"boot loader with an erased App: the App is written again",
         {{"app5.hex", AppHex(F401, 5)}},
         Info(1, 0xFFFFFFFFu, 3, kErased, F401.boot),
         5,
         "app5.hex",
         false,
         0,
         "",
         TFirmwareAction::EraseApp,
         "Erasing App",
         F401.app,
         F401.boot},
        {"boot loader with an erased App of an unknown chip",
         {{"app5.hex", AppHex(F401, 5)}},
         Info(1, 0xFFFFFFFFu, 3, kErased, TMcuSignature{0x12345678, 1, 2, 3}),
         0,
         "",
         false,
         0,
         "",
         TFirmwareAction::ResetMk,
         "Starting App",
         kErased},
        {"boot loader and a newer App",
         {{"app6.hex", AppHex(F401, 6)}},
         Info(1, 5, 3, F401.app, F401.boot),
         6,
         "app6.hex",
         false,
         0,
         "",
         TFirmwareAction::EraseApp,
         "Erasing App"},
        {"boot loader and no newer App",
         {{"app5.hex", AppHex(F401, 5)}},
         Info(1, 5, 3, F401.app, F401.boot),
         5,
         "app5.hex",
         false,
         0,
         "",
         TFirmwareAction::ResetMk,
         "Starting App"},
        {"a mode the controller does not have",
         {{"app6.hex", AppHex(F401, 6)}},
         Info(2, 5, 3, F401.app, F401.boot),
         6,
         "app6.hex",
         false,
         0,
         "",
         TFirmwareAction::Nothing,
         ""},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a numbered folder of its own, since the search goes into subfolders and
        // would otherwise find the files of earlier cases too.
        const QString folder = dir.filePath(QString::number(++n));
        for (const auto &[name, bytes] : c.files)
            Put(QString::number(n) + '/' + name, bytes);
        const QString root = QFileInfo(folder).absoluteFilePath() + '/';

        // The selection may change the signatures in the report it is given, so it works on a copy
        // and c.info stays as the reference for the checks below.
        TMcuReport info = c.info;
        const TFirmwareSelection sel = SelectFirmwareImages(info, folder);
        EXPECT_EQ(sel.App.Version, c.appVersion);
        EXPECT_EQ(sel.App.File, c.appFile.isEmpty() ? QString() : root + c.appFile);
        EXPECT_EQ(sel.App.Mandatory, c.appMandatory);
        EXPECT_EQ(sel.Boot.Version, c.bootVersion);
        EXPECT_EQ(sel.Boot.File, c.bootFile.isEmpty() ? QString() : root + c.bootFile);
        if (!c.appFile.isEmpty()) {
            EXPECT_EQ(sel.App.Start, kAppArea.Start);
            EXPECT_EQ(sel.App.Image.size(), qsizetype(kFlashAreaSize));
            // Reading the tag again from the stored image shows that image and version come from
            // the same file, not from two candidates.
            EXPECT_EQ(ReadFirmwareTag(sel.App.Image, sel.App.Start, kAppArea.TagAddress).Version,
                      c.appVersion);
        }
        if (!c.bootFile.isEmpty()) {
            EXPECT_EQ(sel.Boot.Start, kBootArea.Start);
        }
        // For the erased boot loader, for example, the report came in with all ones and must now
        // hold the F401 Boot signature, derived from the App signature that was still readable.
        EXPECT_EQ(SignatureAt(info, GetInfo::AppSignature),
                  c.appSignature.value_or(SignatureAt(c.info, GetInfo::AppSignature)));
        EXPECT_EQ(SignatureAt(info, GetInfo::BootSignature),
                  c.bootSignature.value_or(SignatureAt(c.info, GetInfo::BootSignature)));

        // The report is read only now, after the selection, so the decision sees the signatures as
        // the selection left them.
        const TFirmwareDecision d = DecideFirmwareUpdate(ReadMcuInfo(info), sel);
        EXPECT_EQ(int(d.Action), int(c.action));
        // The text is the offer shown to the operator or, in the boot loader, the step that starts
        // at once. It is empty where polling goes on or nothing happens.
        EXPECT_EQ(d.Text, c.text);
    }
}

TEST_F(FirmwareChoice, SkippedFilesAreNamedWithLineAndReason)
{
    Put("a.hex", BrokenHex(F401, 9));
    Put("b.hex", "not a hex file\r\n");
    // The end record ":00000001FF" with its CR and LF is 13 characters long. Without it each
    // remaining line is valid, and only the end of the file shows that the copy is incomplete.
    Put("c.hex", AppHex(F401, 6).chopped(13)); // a truncated copy: no end record
    Put("d.hex", AppHex(F401, 6));
    TMcuReport info = Info(0, 5, 3, F401.app, F401.boot);
    const TFirmwareSelection sel = SelectFirmwareImages(info, dir.path());
    EXPECT_EQ(sel.App.Version, 6u);
    // The skipped files are listed in the order of the sorted search, so index 0 is a.hex, 1 is
    // b.hex and 2 is c.hex. The good d.hex is still chosen after three failures.
    ASSERT_EQ(sel.Skipped.size(), 3u);
    const QString root = QFileInfo(dir.path()).absoluteFilePath() + '/';
    EXPECT_EQ(SkippedHexFileText(sel.Skipped[0]),
              "Firmware file skipped: " + root + "a.hex, line 3: Error CheckSum");
    EXPECT_EQ(sel.Skipped[1].Code, HexError::Marker);
    EXPECT_EQ(sel.Skipped[1].Line, 1);
    EXPECT_EQ(sel.Skipped[2].Code, HexError::EndOfFile);
    EXPECT_EQ(sel.Skipped[2].Line, 5);
    // Code 0 marks a file that could not be read at all. There is no line to name then, and the
    // text gives the reason in brackets instead.
    EXPECT_EQ(SkippedHexFileText({"/x/y.hex", 0, 0, "Permission denied"}),
              "Firmware file cannot be read, skipped: /x/y.hex (Permission denied)");

    // The text is built anew at each call in the language active at that moment, so the same
    // stored entry now comes out in Russian. The checksum message itself is not translated.
    TTranslation::Instance().SetActiveLanguage(1);
    EXPECT_EQ(SkippedHexFileText(sel.Skipped[0]), QString::fromUtf8("Файл прошивки пропущен: ") + root +
                                                      QString::fromUtf8("a.hex, строка 3: Error CheckSum"));
    // The two flags say whether App and Boot are needed. With only the first set, just the App
    // version is listed.
    EXPECT_EQ(FirmwareOfferText(sel, true, false),
              QString::fromUtf8("Найдена новая прошивка.( App ver: 6) Обновить?"));
}

TEST_F(FirmwareChoice, NoFolderNoImages)
{
    TMcuReport info = Info(0, 5, 3, F401.app, F401.boot);
    const TFirmwareSelection sel = SelectFirmwareImages(info, dir.filePath("update"));
    EXPECT_EQ(sel.App.Version, 0u);
    EXPECT_EQ(sel.Boot.Version, 0u);
    EXPECT_TRUE(sel.Skipped.empty());
    // With no folder both versions stay 0, which is not higher than the controller's 5 and 3, so
    // the machine is simply polled on.
    EXPECT_EQ(int(DecideFirmwareUpdate(ReadMcuInfo(info), sel).Action), int(TFirmwareAction::PollOn));
    EXPECT_TRUE(FirmwareUpdateFolder().endsWith("/update/"));
}

TEST_F(FirmwareChoice, DecisionCorners)
{
    const TMcuInfo app5 = ReadMcuInfo(Info(0, 5, 3, F401.app, F401.boot));
    // A mandatory image of version 0 is needed, but nothing with a version is
    // there to offer.
    TFirmwareSelection sel;
    sel.App.Mandatory = true;
    // Version 0 differs from the controller's 5, which is enough for a mandatory image to count as
    // needed. The offer also wants a version other than 0, so need and action come apart here.
    TFirmwareDecision d = DecideFirmwareUpdate(app5, sel);
    EXPECT_TRUE(d.AppUpdateNeeded);
    EXPECT_EQ(int(d.Action), int(TFirmwareAction::PollOn));
    // A needed Boot and a current App: only the Boot is listed.
    sel = {};
    sel.App.Version = 5;
    sel.Boot.Version = 4;
    // App 5 equals the controller's 5, while Boot 4 is higher than its 3.
    d = DecideFirmwareUpdate(app5, sel);
    EXPECT_FALSE(d.AppUpdateNeeded);
    EXPECT_TRUE(d.BootUpdateNeeded);
    EXPECT_EQ(d.Text, "New firmware found.( Boot ver: 4) Update?");
    // The mark follows only a needed mandatory image.
    sel.App.Mandatory = true;
    // The App image is mandatory now, but its version is still the controller's 5, so it is not
    // needed and its mark must not spill over to the Boot entry.
    EXPECT_EQ(DecideFirmwareUpdate(app5, sel).Text, "New firmware found.( Boot ver: 4) Update?");
}

TEST_F(FirmwareChoice, LoadHexFileTakesAnyImageAsTheApp)
{
    Put("app.hex", AppHex(F401, 7));
    Put("broken.hex", BrokenHex(F401, 7));
    TFirmwareSelection sel;
    // These values stand for an earlier selection. Loading a file by hand replaces file, start and
    // image but keeps version and mandatory mark: the file's tag says 7, and 9 remains.
    sel.App.Version = 9;
    sel.App.Mandatory = true;
    ASSERT_TRUE(LoadHexFile(dir.filePath("app.hex"), sel));
    EXPECT_EQ(sel.App.File, dir.filePath("app.hex"));
    EXPECT_EQ(sel.App.Start, kAppArea.Start);
    EXPECT_EQ(sel.App.Image.size(), qsizetype(kFlashAreaSize));
    EXPECT_EQ(sel.App.Version, 9u); // no tag is read
    EXPECT_TRUE(sel.App.Mandatory);

    // A copy of the selection as the good file left it. Both failed loads below must leave file
    // and image unchanged, so a bad choice does not cost the operator the image already loaded.
    const TFirmwareSelection before = sel;
    TSkippedHexFile why;
    EXPECT_FALSE(LoadHexFile(dir.filePath("broken.hex"), sel, &why));
    EXPECT_EQ(why.Code, HexError::CheckSum);
    EXPECT_EQ(why.Line, 3);
    EXPECT_FALSE(LoadHexFile(dir.filePath("missing.hex"), sel, &why));
    // A missing file has no HEX error, hence code 0 and the reason in words, the same form that
    // SkippedHexFileText tells apart above.
    EXPECT_EQ(why.Code, 0);
    EXPECT_FALSE(why.Reason.isEmpty());
    EXPECT_EQ(sel.App.File, before.App.File);
    EXPECT_TRUE(sel.App.Image == before.App.Image);
}
