// The data-set log's lines are drawn with glyphs of an installed font: their emoji
// (save, new frame, load) come from a colour emoji font, not as empty boxes.
#include "Translation.h"
#include "test_Unit1Fixture.h"

#include <QGlyphRun>
#include <QPlainTextEdit>
#include <QRawFont>
#include <QTextLayout>

#include <string>

using zrm_test::MainWindowTest;

namespace {

class LogGlyphs : public MainWindowTest {
protected:
    void TearDown() override
    {
        zrm::TTranslation::Instance().SetActiveLanguage(1);
        MainWindowTest::TearDown();
    }
};

// The fonts that drew glyph 0 (the empty box) for a character of the text, the
// font's fallbacks having none for it; empty when every character has its glyph.
std::string boxesDrawnBy(const QString &text, const QFont &font)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QStringList missing;
    for (const QGlyphRun &run : layout.glyphRuns()) {
        for (quint32 glyph : run.glyphIndexes()) {
            if (glyph == 0)
                missing << run.rawFont().familyName();
        }
    }
    return missing.join(QStringLiteral(", ")).toStdString();
}

} // namespace

TEST_F(LogGlyphs, DataSetLogLinesHaveEveryGlyph)
{
    TForm1 &f = create();
    auto *memo = f.Control<QPlainTextEdit>("MemoLogDS");
    ASSERT_TRUE(memo);
    ASSERT_TRUE(zrm::TTranslation::Instance().LoadBuiltIn());
    for (int language : {1, 2}) {
        zrm::TTranslation::Instance().SetActiveLanguage(language);
        for (const char *key : {"ChangesSaved", "NewFrameCreated", "FileLoaded"}) {
            const QString line = zrm::GetTextOrDefault("TForm1", key);
            SCOPED_TRACE(line.toStdString());
            ASSERT_NE(line, QString::fromLatin1(key));
            EXPECT_EQ(boxesDrawnBy(line, memo->font()), "");
        }
    }
}
