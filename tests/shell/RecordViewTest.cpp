// The window's record view, its bad records written as lines and read back, and the log of
// its runs.

#include "shell/RecordView.h"
#include "languages/LanguageFiles.h"
#include "platform/ByteFile.h"
#include "shell/RecordPage.h"
#include "shell/RunLog.h"
#include "shell/VeldraMain.h"
#include "shell/WindowConversion.h"

#include "IsoRecords.h"
#include "ProgramTest.h"

#include <QDir>

namespace {

// An export of three records: one good, one whose lengths lie (recoded after the export),
// one without a title; the profile cds requires one.
std::string damagedExport()
{
    const std::string good = isoRecord({{"024", "^aA good record"}}, '#', '#');
    std::string recoded =
        isoRecord({{"024", "^aProbl\x8a\x8ames de sol"}, {"070", "Author, An"}}, '#', '#');
    recoded.erase(recoded.find("\x8a\x8a"), 1);
    const std::string untitled = isoRecord({{"070", "Nobody, Nemo"}}, '#', '#');
    return withBreaks(good, "\r\n") + withBreaks(recoded, "\r\n") + withBreaks(untitled, "\r\n");
}

class RecordViewTest : public ProgramTest
{
protected:
    TfmVELDRA &w() { return *fmVELDRA; }
    RecordPage &page() { return *fmVELDRA->recordPage; }
    void run(const std::string &input, const std::string &output, const QString &profile)
    {
        w().edFileI->setText(QString::fromStdString(input));
        w().edFileO->setText(QString::fromStdString(output));
        page().chkRecords->setChecked(true);
        page().cbProfile->setCurrentIndex(
            page().cbProfile->findData(profile.isEmpty() ? QStringLiteral("none") : profile));
        // Too few letters beyond ASCII to tell the code page by: it is named.
        page().cbEncoding->setCurrentIndex(page().cbEncoding->findData(QStringLiteral("cp850")));
        pressConvertir();
    }
    QString summary() { return page().mmSummary->toPlainText(); }
    std::string logPath() { return dir.path("data/veldra/conversions.log"); }
};

} // namespace

TEST(BadLinesFile, BesideTheBadFileAndClearOfTheInputAndOutput)
{
    TempDir dir;
    const auto at = [&](const char *name) { return QString::fromStdString(dir.path(name)); };
    const struct
    {
        QString bad, input, output, expected;
    } cases[] = {
        {at("out.bad"), at("in.iso"), at("out.mrc"), at("out-bad.mrk")},
        {at("out-bad.bad"), at("in.iso"), at("out.mrc"), at("out-bad.mrk")},
        {at("catalogo"), at("in.iso"), at("out.mrc"), at("catalogo-bad.mrk")},
        // The lines converted again, into a file of the name their bad records would take.
        {at("out.bad"), at("out-bad.mrk"), at("x.mrc"), at("out-bad2.mrk")},
        {at("out.bad"), at("in.iso"), at("out-bad.mrk"), at("out-bad2.mrk")},
        {QString(), at("in.iso"), at("out.mrc"), QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(defaultBadLinesFile(c.bad, c.input, c.output), c.expected)
            << c.bad.toStdString() << " " << c.output.toStdString();
}

TEST_F(RecordViewTest, LinesAreKnownByTheirLeaderLinesNotByTheirName)
{
    RecordChoices choices;
    choices.recordMode = true;
    choices.profile = QStringLiteral("cds");
    const std::string lines = "=LDR  00000nam\\\\2200000\\\\\\4500\r\n=245  10$aTitle\r\n\r\n";
    const struct
    {
        const char *name;
        std::string bytes;
        bool lines;
    } cases[] = {
        {"lines.iso", lines, true},
        {"bom.txt", "\xEF\xBB\xBF\r\n\r\n" + lines, true},
        {"export.mrk", isoRecord({{"024", "^aTitle"}}, '#', '#'), false},
        {"text.mrk", "=245  10$aNo leader first\r\n", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(dir.path(c.name), c.bytes);
        const RecordModeOptions o = recordRunOptions(QString::fromStdString(dir.path(c.name)),
                                                     QString::fromStdString(dir.path("out.mrc")),
                                                     choices, w().gatherSettings());
        EXPECT_EQ(o.from == RecordFormat::Mrk, c.lines);
        // Lines are MARC 21 already: no profile, and their bad records are lines in the bad file.
        EXPECT_EQ(o.profile, c.lines ? "" : "cds");
        EXPECT_EQ(o.badLinesPath, c.lines ? "" : dir.path("out-bad.mrk"));
    }
}

TEST_F(RecordViewTest, GridCellsAtTheByteFiltersDefaultsGiveRecordModesOwn)
{
    RecordChoices choices;
    choices.recordMode = true;
    const auto cellsRun = [&] {
        return recordRunOptions(QString::fromStdString(dir.path("in.iso")),
                                QString::fromStdString(dir.path("out.mrc")), choices,
                                w().gatherSettings())
            .marc;
    };
    // The grid as it starts: 05 "c" and 18 "a" are the byte filter's, not the record's.
    const MarcOptions untouched = cellsRun();
    EXPECT_EQ(untouched.leaderCells[5], LeaderCell('n'));
    EXPECT_EQ(untouched.leaderCells[17], LeaderCell('u'));
    EXPECT_EQ(untouched.leaderCells[18], LeaderCell('u'));
    EXPECT_TRUE(untouched.assumedCells[18]);
    // A cell given another byte writes it; an emptied one passes the input's byte.
    w().sgRepChar->editCell(5, 1, QStringLiteral("p"));
    w().sgRepChar->editCell(18, 1, QString());
    const MarcOptions edited = cellsRun();
    EXPECT_EQ(edited.leaderCells[5], LeaderCell('p'));
    EXPECT_FALSE(edited.leaderCells[18]);
    EXPECT_FALSE(edited.assumedCells[18]);
    // The byte filter itself keeps its defaults.
    EXPECT_EQ(w().gatherSettings().leaderCells[17], LeaderCell('u'));
    EXPECT_EQ(w().gatherSettings().leaderCells[6], LeaderCell('a'));
}

TEST_F(RecordViewTest, BadRecordsBecomeLinesThatTheWindowConvertsAgainOnceMended)
{
    writeBytes(dir.path("in.iso"), damagedExport());
    run(dir.path("in.iso"), dir.path("out.mrc"), QStringLiteral("cds"));
    EXPECT_TRUE(summary().contains("Registros leídos: 3; escritos: 1; erróneos: 2"))
        << summary().toStdString();
    EXPECT_TRUE(summary().contains(
        QStringLiteral("Los que aún se leen (2), en líneas mnemónicas para corregirlos y "
                       "convertirlos de nuevo: %1")
            .arg(QString::fromStdString(dir.path("out-bad.mrk")))))
        << summary().toStdString();
    std::string lines = readBytes(dir.path("out-bad.mrk"));
    ASSERT_NE(lines.find("=245  10$aProbl\xc3\xa8mes de sol."), std::string::npos) << lines;
    const std::string nobody = "=100  1\\$aNobody, Nemo.\r\n";
    const auto at = lines.find(nobody);
    ASSERT_NE(at, std::string::npos) << lines;
    lines.insert(at + nobody.size(), "=245  10$aGiven by hand\r\n");
    writeBytes(dir.path("mended.txt"), lines);

    // The mended lines as the input, under a name that does not say what they are.
    run(dir.path("mended.txt"), dir.path("mended.mrc"), QStringLiteral("cds"));
    EXPECT_TRUE(summary().contains("Registros leídos: 2; escritos: 2; erróneos: 0"))
        << summary().toStdString();
    EXPECT_TRUE(summary().contains(
        "Entrada en líneas mnemónicas (=LDR): registros MARC 21, leídos sin perfil"))
        << summary().toStdString();
    EXPECT_NE(readBytes(dir.path("mended.mrc")).find("Given by hand"), std::string::npos);
}

TEST_F(RecordViewTest, EveryRunIsKeptInTheLogAndTheMenuShowsIt)
{
    writeBytes(dir.path("in.iso"), damagedExport());
    run(dir.path("in.iso"), dir.path("out.mrc"), QStringLiteral("cds"));
    run(std::string(VELDRA_TEST_DATA_DIR) + "/two-records.iso", dir.path("two.mrc"), QString());
    const QString log = QString::fromUtf8(readBytes(logPath()));
    const qsizetype first = log.indexOf(QStringLiteral("Entrada: %1 · Perfil: cds · Salida: %2")
                                            .arg(QString::fromStdString(dir.path("in.iso")),
                                                 QString::fromStdString(dir.path("out.mrc"))));
    const qsizetype second = log.indexOf(
        QStringLiteral("Entrada: %1 · Perfil: ninguno · Salida: %2")
            .arg(QString::fromStdString(std::string(VELDRA_TEST_DATA_DIR) + "/two-records.iso"),
                 QString::fromStdString(dir.path("two.mrc"))));
    ASSERT_GE(first, 0) << log.toStdString();
    EXPECT_GT(second, first) << log.toStdString();
    EXPECT_GT(log.indexOf("  Registros leídos: 3; escritos: 1; erróneos: 2"), first);
    EXPECT_GT(log.indexOf("  Registros leídos: 2; escritos: 2; erróneos: 0"), second);
    // Each entry starts with its date and time.
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d  Entrada: ")
                    .match(log)
                    .hasMatch())
        << log.toStdString();

    w().Historial1->trigger();
    EXPECT_TRUE(fmRunLog->isVisible());
    EXPECT_EQ(fmRunLog->mmLog->toPlainText(), log);
}

TEST_F(RecordViewTest, ALogThatCannotBeWrittenIsAWarningNotAFailedRun)
{
    // A folder where the log should be: no permission a root user lacks.
    QDir().mkpath(QString::fromStdString(logPath()));
    run(std::string(VELDRA_TEST_DATA_DIR) + "/two-records.iso", dir.path("two.mrc"), QString());
    EXPECT_TRUE(FileExists(dir.path("two.mrc")));
    EXPECT_TRUE(summary().contains("Registros leídos: 2; escritos: 2; erróneos: 0"));
    EXPECT_TRUE(summary().contains(
        QStringLiteral("Aviso: esta conversión no se pudo añadir al historial: %1: ")
            .arg(QString::fromStdString(logPath()))))
        << summary().toStdString();
    w().Historial1->trigger();
    EXPECT_EQ(fmRunLog->mmLog->toPlainText(), "Todavía no hay ninguna conversión en el historial.");
}

TEST_F(RecordViewTest, TheRecordViewShowsTheRunsRecordsInAWindowThatGrows)
{
    writeBytes(dir.path("in.iso"), damagedExport());
    run(dir.path("in.iso"), dir.path("out.mrc"), QStringLiteral("cds"));
    page().btRecordView->click();
    TfmRecordView &view = *fmRecordView;
    EXPECT_TRUE(view.isVisible());
    // The first record as the run wrote it: what "Resultado" shows of the output.
    EXPECT_TRUE(view.mmSource->toPlainText().contains("024 ^aA good record"))
        << view.mmSource->toPlainText().toStdString();
    const QString shownOnThePage = page().mmRecordView->toPlainText();
    EXPECT_TRUE(shownOnThePage.startsWith(view.mmResult->toPlainText().trimmed()))
        << view.mmResult->toPlainText().toStdString() << "\n---\n"
        << shownOnThePage.toStdString();

    // The next bad one: its reason, what its bytes still hold, in the code page the run found.
    EXPECT_TRUE(view.showNextBad());
    EXPECT_EQ(view.edNumber->text(), "2");
    EXPECT_TRUE(view.mmSource->toPlainText().contains("024 ^aProblèmes de sol"))
        << view.mmSource->toPlainText().toStdString();
    EXPECT_TRUE(view.mmResult->toPlainText().startsWith("(No se escribió.)"));
    EXPECT_TRUE(view.showNextBad());
    EXPECT_EQ(view.edNumber->text(), "3");
    EXPECT_TRUE(view.mmResult->toPlainText().contains("100 1  $a Nobody, Nemo."));
    EXPECT_FALSE(view.showNextBad());
    EXPECT_EQ(view.edNumber->text(), "3");
    EXPECT_TRUE(view.showPrevious());
    EXPECT_EQ(view.edNumber->text(), "2");

    // Its size is the user's, and the records take what it is given (the main window keeps
    // its own: tests/e2e/record_view.sh).
    view.resize(1100, 700);
    EXPECT_EQ(view.size(), QSize(1100, 700));
    EXPECT_GE(view.mmSource->width() + view.mmResult->width(), 900);
}
