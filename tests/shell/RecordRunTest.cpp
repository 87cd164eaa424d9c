// "Convertir" in the window: record mode writes what veldra-convert --records writes, on a
// worker thread that "Cancelar" stops; every run leaves a summary and the output's first
// records on the page "Resultado"; a byte-filter run that cannot have made MARC 21 offers
// record mode.

#include "platform/ByteFile.h"
#include "shell/RecordPage.h"
#include "shell/VeldraBar.h"
#include "shell/VeldraMain.h"

#include "../tools/ShellRun.h"
#include "IsoRecords.h"
#include "ProgramTest.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <iterator>
#include <optional>
#include <regex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using Dialogs::Request;

namespace {

// Presses "Convertir" in the real window and checks what a user would find afterwards: the files
// on disk, the summary and records on the last page, the boxes asked and, for batch runs, the exit
// status and standard error. Most tests fill in the paths, call recordMode(), script the answers
// in boxes and then call pressConvertir(), which returns when the run has ended. Batch tests go
// through FormActivate() inside the application's own loop instead. Some tests compare with the
// veldra-convert program, and those that need the corpus skip when it is not there.
const std::string kCorpus = std::string(VELDRA_CORPUS_DIR) + "/isis/";

// 005 holds the time of the run, which two runs do not share.
std::string withoutTimes(const std::string &bytes)
{
    // Fourteen digits, a point and one digit, 16 characters in all. The text put in their place
    // has 16 too, so lengths and offsets in the records still agree with their contents.
    static const std::regex time("[0-9]{14}\\.[0-9]");
    return std::regex_replace(bytes, time, "yyyymmddhhmmss.f");
}

// Both accessors go through fmVELDRA at every call, because many tests free the forms and create
// them again between rows.
class RecordRunTest : public ProgramTest
{
protected:
    TfmVELDRA &w() { return *fmVELDRA; }
    RecordPage &page() { return *fmVELDRA->recordPage; }
    // Sets the check box, the profile and the format and leaves the rest of the page alone. A test
    // that wants the box off, another encoding or a profile file must set it after this call, or
    // it is undone here.
    void recordMode(const QString &profile, const QString &format)
    {
        page().chkRecords->setChecked(true);
        // An empty name stands for the built-in profile "none".
        page().cbProfile->setCurrentIndex(
            page().cbProfile->findData(profile.isEmpty() ? QStringLiteral("none") : profile));
        page().cbFormat->setCurrentIndex(page().cbFormat->findData(format));
    }
    // Fills the fields as typing would. An output named this way counts as typed, not as chosen in
    // the dialog, which decides whether the window asks before it replaces a file.
    void paths(const std::string &input, const std::string &output)
    {
        w().edFileI->setText(QString::fromStdString(input));
        w().edFileO->setText(QString::fromStdString(output));
    }
    QStringList filesInDir() const
    {
        // QDir::Files on its own leaves out FIFOs and hidden files, so a FIFO used as input does
        // not appear in these lists.
        return QDir(QString::fromStdString(dir.root())).entryList(QDir::Files);
    }
};

} // namespace

TEST_F(RecordRunTest, ConvertirWritesWhatTheCommandLineWritesAndShowsTheRecords)
{
    // An empty profile means "none" in the window and no --profile option on the command line. The
    // two must come to the same output.
    const struct
    {
        std::string input;
        const char *profile;
        const char *format;
        const char *encoding; // as the summary names it
        std::vector<QString> shown; // in the record view
    } cases[] = {
        {std::string(VELDRA_TEST_DATA_DIR) + "/two-records.iso",
         "",
         "marc",
         "cp850",
         {"010    $a 1# $a Problèmes de l'éducation"}},
        {kCorpus + "scieloorg-pyisis_db_cds.iso",
         "cds",
         "marc",
         "cp850",
         {"245 10 $a Problèmes de sédimentation dans les deltas."}},
        {kCorpus + "scieloorg-pyisis_db_cds.iso",
         "cds",
         "marcxml",
         "cp850",
         {"245 10 $a Problèmes de sédimentation dans les deltas."}},
        {kCorpus + "abcd2_marcuni_1-37.iso", "marc", "mrk", "utf-8", {"São Paulo)"}},
        {kCorpus + "abcd2_marcuni_marcutf8.iso",
         "marc",
         "marc",
         "utf-8",
         {"245    $a This is a test Amharic title with author ታደስ ኣንበርብር.",
          "100 3  $a إشتقت إليك كثيرا"}},
    };
    std::vector<std::string> missing;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input + " " + c.profile + " " + c.format);
        // A row without its corpus file is noted and passed over, so that the rows on the test's
        // own data still run. The note turns the result into a skip at the end.
        if (!FileExists(c.input)) {
            missing.push_back(c.input);
            continue;
        }
        // The extension .out belongs to none of the formats, so the window has no reason to ask
        // about the name, whatever the row's format.
        const std::string window = dir.path("window.out");
        const std::string command = dir.path("command.out");
        paths(c.input, window);
        recordMode(QString::fromLatin1(c.profile), QString::fromLatin1(c.format));
        boxes.requests.clear();
        pressConvertir();

        // The program gets the row's input, profile and format but no encoding. Nor is one chosen
        // in the window, so the name expected in the summary is the one found automatically.
        const ShellRun run =
            runShell(std::string(VELDRA_CONVERT) + " --quiet --records"
                     + (*c.profile ? std::string(" --profile ") + c.profile : "") + " --format "
                     + c.format + " " + quoted(c.input) + " " + quoted(command));
        ASSERT_EQ(run.status, 0) << run.err;
        // Two empty files would be equal as well, so the comparison below means something only
        // after this.
        ASSERT_FALSE(readBytes(window).empty());
        EXPECT_EQ(withoutTimes(readBytes(window)), withoutTimes(readBytes(command)));

        // No box: the summary and the records are on the page the window turned to.
        EXPECT_TRUE(boxes.requests.empty());
        EXPECT_EQ(w().tnISO->currentIndex(), w().tnISO->count() - 1);
        const QString summary = page().mmSummary->toPlainText();
        EXPECT_TRUE(summary.contains(
            QStringLiteral("Codificación de la entrada: %1").arg(QLatin1String(c.encoding))))
            << summary.toStdString();
        // The size in the summary is checked against the file on disk, not against a fixed figure.
        EXPECT_TRUE(summary.contains(QStringLiteral("Salida: %1 (%2 bytes)")
                                         .arg(QString::fromStdString(window))
                                         .arg(readBytes(window).size())))
            << summary.toStdString();
        const QString view = page().mmRecordView->toPlainText();
        for (const QString &text : c.shown)
            EXPECT_TRUE(view.contains(text)) << text.toStdString() << "\n" << view.toStdString();
        // U+FFFD stands where bytes could not be decoded. One in the view would point to a wrong
        // encoding, or to a character cut in two where the preview ends.
        EXPECT_FALSE(view.contains(QChar(0xFFFD)));
    }
    // The rows that ran still count; those that could not are not a pass.
    if (!missing.empty())
        GTEST_SKIP() << missing.size() << " of " << std::size(cases)
                     << " rows need the corpus, which is missing: " << missing.front();
}

TEST_F(RecordRunTest, TheSummaryCountsTheBadRecordsAndSaysWhereTheyWent)
{
    // The second record's directory points past its end.
    const std::string good = readBytes(std::string(VELDRA_TEST_DATA_DIR) + "/two-records.iso");
    // The broken record is 31 bytes long but its leader says 40. "\x1E" and "9999" are separate
    // literals, because a hex escape would take the digits after it as its own.
    const std::string input = good
        + "00040nam  2200037   4500\x1E"
          "9999\x1E\x1D";
    writeBytes(dir.path("in.iso"), input);
    paths(dir.path("in.iso"), dir.path("out.mrc"));
    // No bad file is named, so the default applies: out.mrc gives out.bad beside it, which is what
    // the summary has to say.
    recordMode(QString(), QStringLiteral("marc"));
    pressConvertir();

    const QString summary = page().mmSummary->toPlainText();
    EXPECT_TRUE(summary.contains(QStringLiteral("Registros leídos: 3; escritos: 2; erróneos: 1")))
        << summary.toStdString();
    EXPECT_TRUE(summary.contains(QStringLiteral("Registros erróneos, tal como estaban, en: %1")
                                     .arg(QString::fromStdString(dir.path("out.bad")))))
        << summary.toStdString();
    EXPECT_TRUE(FileExists(dir.path("out.bad")));
}

TEST_F(RecordRunTest, ABadFileConvertedAgainKeepsItsBadRecordsApartFromItself)
{
    const std::string good = readBytes(std::string(VELDRA_TEST_DATA_DIR) + "/two-records.iso");
    const std::string input = good
        + "00040nam  2200037   4500\x1E"
          "9999\x1E\x1D";
    writeBytes(dir.path("catalogo.bad"), input);
    paths(dir.path("catalogo.bad"), dir.path("catalogo.xml"));
    recordMode(QString(), QStringLiteral("marcxml"));
    // The proposal follows the two paths as soon as they are filled in, before a run. From
    // catalogo.xml the plain default would be catalogo.bad, which is the input, so "-bad" is put
    // into the name.
    EXPECT_EQ(page().edBadFile->placeholderText(),
              QString::fromStdString(dir.path("catalogo-bad.bad")));
    pressConvertir();

    const QString summary = page().mmSummary->toPlainText();
    EXPECT_TRUE(summary.contains(QStringLiteral("Registros leídos: 3; escritos: 2; erróneos: 1")))
        << summary.toStdString();
    EXPECT_TRUE(summary.contains(QStringLiteral("Registros erróneos, tal como estaban, en: %1")
                                     .arg(QString::fromStdString(dir.path("catalogo-bad.bad")))))
        << summary.toStdString();
    // The input must come through byte for byte, since it is itself a file of bad records that the
    // user may want to convert again.
    EXPECT_EQ(readBytes(dir.path("catalogo.bad")), input);
    // What follows the two good records in the input is the broken one, and it has to arrive in
    // the new bad file unchanged, 31 bytes long.
    EXPECT_EQ(readBytes(dir.path("catalogo-bad.bad")), input.substr(good.size()));
}

TEST_F(RecordRunTest, TheSummaryNamesTheFirstBadRecordsWithTheirReasons)
{
    // Each broken record (31 bytes) has a length and a directory that point past its end.
    const std::string good = readBytes(std::string(VELDRA_TEST_DATA_DIR) + "/two-records.iso");
    const std::string broken = "00040nam  2200037   4500\x1E"
                               "9999\x1E\x1D";
    // The reason depends on what follows the broken record: here another one begins after its 31
    // bytes, while the last one is followed by the end of the file.
    const QString reason =
        "the record length says 40 bytes; a record separator and the next leader end it after 31";
    const QString atTheEnd =
        "the record length says 40 bytes; the file ends after 31, with a record separator";
    // Below, at and above the limit of five records that the summary names one by one.
    for (const int count : {1, 5, 7}) {
        SCOPED_TRACE(count);
        std::string input = good;
        for (int i = 0; i < count; ++i)
            input += broken;
        writeBytes(dir.path("in.iso"), input);
        paths(dir.path("in.iso"), dir.path("out.mrc"));
        recordMode(QString(), QStringLiteral("marc"));
        pressConvertir();
        const QStringList lines = page().mmSummary->toPlainText().split('\n');
        QStringList expected;
        // The input starts with two good records, so the broken ones count from 3. The first
        // begins at good.size() and each next one 31 bytes later, the third at good.size() + 62.
        // With 7 broken records the last is not among the five named, so the reason for the end of
        // the file is not expected then.
        for (int i = 0; i < std::min(count, 5); ++i)
            expected << QStringLiteral("Registro erróneo %1 (byte %2): la longitud del registro "
                                       "no dice dónde termina: %3")
                            .arg(3 + i)
                            .arg(good.size() + std::size_t(i) * broken.size())
                            .arg(i == count - 1 ? atTheEnd : reason);
        // Seven bad records give five named lines and "… y 2 más". With five there must be no such
        // line.
        if (count > 5)
            expected << QStringLiteral("… y %1 más").arg(count - 5);
        // Picks out the lines that name a record and the line for the rest. Since the lists are
        // compared whole, a line too many fails as well as a missing one.
        const QStringList named = lines.filter(QRegularExpression("^(Registro erróneo|…)"));
        EXPECT_EQ(named, expected) << lines.join('\n').toStdString();
        // All of them of one kind, said in the window's language.
        EXPECT_TRUE(lines.contains(QStringLiteral("Registros erróneos por su problema: la longitud "
                                                  "del registro no dice dónde termina: %1")
                                       .arg(count)))
            << lines.join('\n').toStdString();
    }
}

TEST_F(RecordRunTest, TheSummarySaysWhyAnExportsRecordsAreBad)
{
    const std::string input = kCorpus + "bireme-cisis_wxis_cds.iso";
    if (!FileExists(input))
        GTEST_SKIP() << "no corpus";
    paths(input, dir.path("out.mrc"));
    recordMode(QStringLiteral("cds"), QStringLiteral("marc"));
    pressConvertir();
    const QString summary = page().mmSummary->toPlainText();
    // These records are read without trouble and fail later, when the cds profile finds no field
    // 245 after the mapping. Their numbers and byte positions still refer to the input file, so
    // that a user can find them there.
    for (const char *line :
         {"erróneos: 3",
          "Registros erróneos por su problema: tras la conversión falta un "
          "campo que el perfil exige: 3",
          "Registro erróneo 151 (byte 74415): tras la conversión falta un campo que el "
          "perfil exige: no field 245 after mapping with "
          "the profile cds",
          "Registro erróneo 153 (byte 74521): tras la conversión falta un campo que el "
          "perfil exige: no field 245 after mapping with "
          "the profile cds"})
        EXPECT_TRUE(summary.contains(QString::fromUtf8(line))) << line << "\n"
                                                               << summary.toStdString();
}

TEST_F(RecordRunTest, TheSummarySaysWhenTheTextsLookLikeMarc8)
{
    // A record with leader/09 blank and Cyrillic as MARC-8 writes it, made from its lines.
    writeBytes(dir.path("m.mrk"),
               "=LDR  00000nam\\\\2200000\\\\\\4500\r\n"
               "=245  10$a{U+001B}(NRUSSKIJ{U+001B}(B\r\n\r\n");
    // The ISO 2709 input is made by the command-line program from those lines. In them a backslash
    // stands for a blank, which leaves leader/09 blank, and the escape sequences switch to
    // Cyrillic and back to ASCII.
    const ShellRun made = runShell(std::string(VELDRA_CONVERT)
                                   + " --records --quiet --from mrk --output-encoding same "
                                   + quoted(dir.path("m.mrk")) + " " + quoted(dir.path("m.iso")));
    ASSERT_EQ(made.status, 0) << made.err;
    // The counter-example: records without such escapes, for which the warning must not appear.
    writeBytes(dir.path("plain.iso"),
               readBytes(std::string(VELDRA_TEST_DATA_DIR) + "/two-records.iso"));
    // The warning in the window's language: Spanish at first, then the shipped English.
    const struct
    {
        const char *language;
        const char *warning;
    } languages[] = {
        {"",
         "Aviso: 1 registro parece MARC-8 (su encabezamiento/09 no es «a» y sus textos "
         "tienen secuencias de escape de MARC-8); la conversión por registros no decodifica "
         "MARC-8 y lo leyó como utf-8"},
        {"English",
         "Warning: 1 record looks like MARC-8 (leader/09 is not \"a\" and their texts "
         "hold MARC-8 escape sequences); record mode does not decode MARC-8 and read "
         "them as utf-8"},
    };
    // The language files are looked for in the test's folder, so the shipped one is copied there
    // before it is applied.
    writeBytes(dir.path("Veldra-English.ini"),
               readBytes(VELDRA_SHIPPED_LANGUAGES "/Veldra-English.ini"));
    for (const auto &language : languages) {
        // The empty name leaves the window as it started, in Spanish. For the other row
        // ApplyLanguage changes the texts of the window in place, without a restart, so the second
        // half checks that the summary follows such a change.
        if (*language.language != '\0')
            ApplyLanguage("Veldra", language.language);
        for (const char *input : {"m.iso", "plain.iso"}) {
            paths(dir.path(input), dir.path("out.mrc"));
            recordMode(QString(), QStringLiteral("marc"));
            pressConvertir();
            const QString summary = page().mmSummary->toPlainText();
            // An equality, so it checks both ways: the warning has to be there for m.iso and
            // absent for plain.iso. The input is turned into a std::string because comparing two
            // char pointers would compare addresses.
            EXPECT_EQ(summary.contains(QString::fromUtf8(language.warning)),
                      std::string(input) == "m.iso")
                << summary.toStdString();
        }
    }
}

// A DOS export read as ISO 8859-1 holds C1 controls where its accented letters were: the
// summary counts them and names the code page that reads the export without any; the
// controls the data held are counted as replaced.
TEST_F(RecordRunTest, TheSummarySaysWhenTheCodePageLooksWrong)
{
    // A record in the ISIS layout ("#" separators, "^" delimiters): "è" and "é" are 0x8A and
    // 0x82 in code page 850; a tab and a line end in the data.
    const std::string first = "r1#";
    // The literal is broken after each hex escape. Without the break after \x82 the d of
    // "dimentation" would be read as part of the number.
    const std::string second = "^aProbl\x8A"
                               "mes de s\x82"
                               "dimentation\tdeltas\r#";
    // Builds leader and directory from the real sizes. The data starts at 49: a leader of 24, two
    // entries of 12 and one separator. The first field has 3 bytes and the second 37, so with the
    // closing separator the record length is 49 + 3 + 37 + 1 = 90, written 00090. The entries read
    // 001 0003 00000 and 245 0037 00003.
    char head[64];
    std::snprintf(head, sizeof head, "%05zu000000000049000450000100%02zu00000245%04zu%05zu#",
                  49 + first.size() + second.size() + 1, first.size(), second.size(), first.size());
    writeBytes(dir.path("dos.iso"), head + first + second + "#");
    const struct
    {
        const char *encoding;
        bool c1;
    } cases[] = {{"iso-8859-1", true}, {"cp850", false}};
    for (const auto &c : cases) {
        paths(dir.path("dos.iso"), dir.path("out.mrc"));
        recordMode(QString(), QStringLiteral("marc"));
        // recordMode() leaves the encoding alone, so the choice made here holds for this run and
        // replaces the one of the row before.
        page().cbEncoding->setCurrentIndex(
            page().cbEncoding->findData(QString::fromLatin1(c.encoding)));
        // findData() gives -1 for a name the list does not have, and the combo box would then have
        // no choice at all. The test stops rather than run with that.
        ASSERT_GE(page().cbEncoding->currentIndex(), 0) << c.encoding;
        pressConvertir();
        const QString summary = page().mmSummary->toPlainText();
        // In ISO 8859-1 the bytes 8A and 82 fall into the range 80 to 9F, which holds control
        // characters, hence the count of 2. In code page 850 they are letters, and the warning
        // must be gone.
        EXPECT_EQ(summary.contains(QStringLiteral("Aviso: 2 caracteres decodificados como "
                                                  "controles C1: el texto probablemente no es "
                                                  "iso-8859-1; cp850 lo lee sin ninguno")),
                  c.c1)
            << summary.toStdString();
        // The tab and the carriage return are controls in either encoding, so this line is
        // expected in both rows.
        EXPECT_TRUE(
            summary.contains(QStringLiteral("Caracteres de control reemplazados: 2 (1 TAB, 1 CR;")))
            << summary.toStdString();
    }
}

TEST_F(RecordRunTest, NoRecordConvertedLeavesTheOutputAndSaysSo)
{
    writeBytes(dir.path("in.iso"), "no record here");
    writeBytes(dir.path("out.mrc"), "earlier");
    paths(dir.path("in.iso"), dir.path("out.mrc"));
    recordMode(QString(), QStringLiteral("marc"));
    pressConvertir();
    EXPECT_EQ(readBytes(dir.path("out.mrc")), "earlier");
    // The output is replaced only by a run that converted at least one record. This one converted
    // none, so the file keeps its bytes and the summary opens with the reason.
    EXPECT_TRUE(page().mmSummary->toPlainText().startsWith(
        QStringLiteral("Ningún registro se pudo convertir")));
    EXPECT_TRUE(page().mmRecordView->toPlainText().isEmpty());
    // Without an earlier output there is none to keep: the summary says none was written.
    EXPECT_TRUE(page().mmSummary->toPlainText().contains(QStringLiteral("la salida anterior")));
    paths(dir.path("in.iso"), dir.path("n2.xml"));
    pressConvertir();
    EXPECT_FALSE(FileExists(dir.path("n2.xml")));
    const QString summary = page().mmSummary->toPlainText();
    EXPECT_TRUE(summary.startsWith(
        QStringLiteral("Ningún registro se pudo convertir: no se escribió ninguna salida.")))
        << summary.toStdString();
    // With no file there before, the summary must not speak of an earlier output.
    EXPECT_FALSE(summary.contains(QStringLiteral("anterior"))) << summary.toStdString();
}

TEST_F(RecordRunTest, ABatchRunIsFinishedOnlyWhenItConverted)
{
    // Each batch runs in the application's own loop, as in the program, so that the exit
    // status is the one the loop ends with; the summary or the error goes to standard error.
    writeBytes(dir.path("none.iso"), "no record here");
    const std::string two = std::string(VELDRA_TEST_DATA_DIR) + "/two-records.iso";
    const std::string out = dir.path("out.mrc");
    const std::string outInMissingFolder = dir.path("missing/out.mrc");
    // "finished" decides four things below: the exit status, the closing message, whether the
    // output was replaced and which kind of text is looked for on standard error. The rows fail in
    // different places: no record in the input, no profile file and no folder for the output, the
    // last in both modes.
    const struct
    {
        bool recordMode;
        std::string input;
        std::string output;
        QString profile;
        bool finished;
        std::string onStandardError;
    } cases[] = {
        {true, two, out, QString(), true, "Registros leídos: 2; escritos: 2; erróneos: 0"},
        {true, dir.path("none.iso"), out, QString(), false, "Ningún registro se pudo convertir"},
        {true, two, out, QString::fromStdString(dir.path("missing.profile")), false,
         "missing.profile"},
        {true, two, outInMissingFolder, QString(), false, outInMissingFolder},
        {false, two, out, QString(), true, "Conversión byte a byte terminada."},
        {false, two, outInMissingFolder, QString(), false, outInMissingFolder},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.recordMode ? "records " : "bytes ") + c.input + " " + c.output
                     + " " + c.profile.toStdString());
        // New forms for each row, so that neither the state of the batch before nor its choices
        // reach the next one.
        FreeApplicationForms();
        CreateApplicationForms();
        boxes.requests.clear();
        // Yes is for the question that a batch run puts before it starts.
        boxes.answers = {{mrYes, {}}};
        // Written in each row, also in those whose output lies in the missing folder. There it
        // shows that no other file was touched.
        writeBytes(out, "earlier");
        w().commandLine = QStringList {"veldra", "RUN"};
        paths(c.input, c.output);
        page().chkRecords->setChecked(c.recordMode);
        // A profile file is not an entry of the list, so it goes in through the choices. They are
        // read first and put back with one member changed, which keeps the rest of the page as it
        // is.
        if (!c.profile.isEmpty())
            page().setChoices([&] {
                RecordChoices choices = page().choices();
                choices.profile = c.profile;
                return choices;
            }());
        testing::internal::CaptureStderr();
        // The timer makes FormActivate() run inside exec(). Called before it, a batch that ends at
        // once would set its exit status with no loop running, and exec() would then start and
        // wait for ever.
        QTimer::singleShot(0, [this] { w().FormActivate(); });
        const int status = QCoreApplication::exec();
        const std::string standardError = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, c.finished ? 0 : 1);
        // The closing message belongs to a success. A failed run must show no such message, which
        // the empty list demands.
        const auto messages = boxes.texts(Request::Kind::Message);
        EXPECT_EQ(messages,
                  c.finished ? std::vector<QString> {"Conversión ISO-MARC finalizada"}
                             : std::vector<QString> {});
        EXPECT_NE(standardError.find(c.onStandardError), std::string::npos) << standardError;
        // True on both sides or on neither: a finished run replaced the earlier bytes and a failed
        // one left them.
        EXPECT_EQ(readBytes(out) == "earlier", !c.finished);
    }
}

TEST_F(RecordRunTest, AProfileThatCannotBeUsedIsSaidInTheWindowsLanguage)
{
    // The box says what the text is in the interface language; the text names the profile's
    // file and line in the profile's own terms. Nothing is written.
    writeBytes(dir.path("mine.profile"), "name mine\nnot a rule\n");
    writeBytes(dir.path("out.mrc"), "earlier");
    paths(std::string(VELDRA_TEST_DATA_DIR) + "/two-records.iso", dir.path("out.mrc"));
    recordMode(QString(), QStringLiteral("marc"));
    // After recordMode(), which has just selected the profile "none" and would undo the choice if
    // it came later.
    page().setChoices([&] {
        RecordChoices choices = page().choices();
        choices.profile = QString::fromStdString(dir.path("mine.profile"));
        return choices;
    }());
    // Answers the question about replacing out.mrc, which exists and was typed. Without a Yes the
    // run would not get as far as the profile.
    boxes.answers = {{mrYes, {}}};
    pressConvertir();
    const auto errors = boxes.texts(Request::Kind::Error);
    // Stops before errors[0] is read if no error was shown, and fails if there was more than one.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("El perfil no se puede usar: ")))
        << errors[0].toStdString();
    EXPECT_TRUE(errors[0].contains(QString::fromStdString(dir.path("mine.profile") + " line 2")))
        << errors[0].toStdString();
    EXPECT_EQ(readBytes(dir.path("out.mrc")), "earlier");
}

TEST_F(RecordRunTest, ABatchRunWithAMissingInputSaysSoOnStandardErrorToo)
{
    // The check for the input comes before the two modes part, so the box and the text on standard
    // error are the same in both.
    for (const bool records : {true, false}) {
        SCOPED_TRACE(records ? "records" : "bytes");
        FreeApplicationForms();
        CreateApplicationForms();
        boxes.requests.clear();
        boxes.answers = {{mrYes, {}}};
        w().commandLine = QStringList {"veldra", "RUN"};
        paths(dir.path("none.iso"), dir.path("out.mrc"));
        page().chkRecords->setChecked(records);
        testing::internal::CaptureStderr();
        // Started from the loop, so that the exit status set by the batch is the one that exec()
        // returns.
        QTimer::singleShot(0, [this] { w().FormActivate(); });
        const int status = QCoreApplication::exec();
        const std::string standardError = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 1);
        EXPECT_EQ(boxes.texts(Request::Kind::Message),
                  std::vector<QString> {"No existe archivo de entrada"});
        // Compared whole: the one line, with the path added to the words of the box, and nothing
        // before or after it.
        EXPECT_EQ(standardError,
                  "veldra: No existe archivo de entrada: " + dir.path("none.iso") + "\n");
        EXPECT_FALSE(FileExists(dir.path("out.mrc")));
    }
}

TEST_F(RecordRunTest, AFolderAsInputIsAFolderInRecordMode)
{
    // The byte filter keeps its own words for any input that is not a file.
    const std::string folder = dir.path("folder");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    for (const bool records : {true, false}) {
        SCOPED_TRACE(records ? "records" : "bytes");
        FreeApplicationForms();
        CreateApplicationForms();
        boxes.requests.clear();
        boxes.answers = {{mrYes, {}}};
        // An earlier output is there in both rounds, to show that the refusal comes before it is
        // touched.
        writeBytes(dir.path("out.mrc"), "earlier");
        w().commandLine = QStringList {"veldra", "RUN"};
        paths(folder, dir.path("out.mrc"));
        page().chkRecords->setChecked(records);
        testing::internal::CaptureStderr();
        QTimer::singleShot(0, [this] { w().FormActivate(); });
        const int status = QCoreApplication::exec();
        const std::string standardError = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 1);
        // In record mode the folder is opened as an input and the failure is reported as an error.
        // The byte filter treats it like a missing file and shows a plain message.
        if (records) {
            EXPECT_EQ(boxes.texts(Request::Kind::Message), std::vector<QString> {});
            const auto errors = boxes.texts(Request::Kind::Error);
            ASSERT_EQ(errors.size(), 1u);
            // The box speaks the window's language and gives its reason as "es una carpeta".
            EXPECT_EQ(errors[0],
                      QStringLiteral("No se puede leer el archivo de entrada \"%1\": es "
                                     "una carpeta")
                          .arg(QString::fromStdString(folder)));
            // Standard error has the same failure in English, with the system's own words for the
            // reason. Just the end of the text is compared, so other lines may come before it.
            EXPECT_TRUE(standardError.ends_with("veldra: Cannot read the input file \"" + folder
                                                + "\": Is a directory\n"))
                << standardError;
        } else {
            EXPECT_EQ(boxes.texts(Request::Kind::Message),
                      std::vector<QString> {"No existe archivo de entrada"});
            EXPECT_TRUE(
                standardError.ends_with("veldra: No existe archivo de entrada: " + folder + "\n"))
                << standardError;
        }
        EXPECT_EQ(readBytes(dir.path("out.mrc")), "earlier");
    }
}

TEST_F(RecordRunTest, CancelarStopsTheRunAndLeavesTheEarlierOutput)
{
    // The run is stopped twice, with and without an earlier output, because the closing summary
    // differs between the two.
    for (const bool earlier : {true, false}) {
        SCOPED_TRACE(earlier ? "an earlier output" : "no earlier output");
        // The input is a FIFO held open until "Cancelar" was pressed: the run cannot end first.
        const std::string fifo = dir.path("in.fifo");
        ::unlink(fifo.c_str());
        // The FIFO of the round before is removed first, since mkfifo() fails on a name that
        // exists.
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        ::unlink(dir.path("out.mrc").c_str());
        if (earlier)
            writeBytes(dir.path("out.mrc"), "earlier");
        paths(fifo, dir.path("out.mrc"));
        recordMode(QString(), QStringLiteral("marc"));
        // Taken when everything is in place and before the run starts, so that a file the run
        // leaves behind shows up as a difference.
        const QStringList before = filesInDir();

        // Written by the window's thread and read by the writer's, hence atomic.
        std::atomic<bool> pressed = false;
        // Opening a FIFO for writing waits until a reader opens it, so this has to happen in a
        // thread of its own. The window's thread is needed for the run.
        std::thread writer([&] {
            const int fd = ::open(fifo.c_str(), O_WRONLY);
            const std::string bytes =
                readBytes(std::string(VELDRA_TEST_DATA_DIR) + "/two-records.iso");
            EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
            // While the descriptor stays open the run meets no end of input. It has two complete
            // records by now and would finish as a success if the FIFO were closed too early.
            while (!pressed)
                std::this_thread::yield();
            ::close(fd);
        });
        // The window takes events during the run: this timer fires and presses the button.
        bool visibleDuringRun = false;
        QTimer press;
        QObject::connect(&press, &QTimer::timeout, [&] {
            // The main window takes no input while a run goes on.
            if (w().isEnabled() || !fmBar->btCancel->isEnabled())
                return;
            visibleDuringRun = fmBar->btCancel->isVisible();
            fmBar->btCancel->click();
            // Set after the click, so the FIFO is closed only when the run has already been told
            // to stop.
            pressed = true;
            press.stop();
        });
        // Repeats every 10 ms until the button could be pressed, then stops itself.
        press.start(10);
        pressConvertir();
        // If the button was never pressed, the writer would still be in its loop and join() would
        // wait for ever.
        pressed = true;
        // Should the run not have opened the FIFO, the writer waits in its open: a reader of our
        // own lets it go, so that the test fails instead of waiting for ever.
        const int unblock = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        writer.join();
        ::close(unblock);

        EXPECT_TRUE(visibleDuringRun);
        // Cancelling neither removes an earlier file nor leaves a partial new one.
        EXPECT_EQ(FileExists(dir.path("out.mrc")), earlier);
        if (earlier) {
            EXPECT_EQ(readBytes(dir.path("out.mrc")), "earlier");
        }
        EXPECT_EQ(filesInDir(), before); // no temporary file, no bad file
        // Only an output that was there is left as it was.
        EXPECT_EQ(
            page().mmSummary->toPlainText(),
            earlier ? QStringLiteral("Conversión cancelada: la salida anterior quedó como estaba.")
                    : QStringLiteral("Conversión cancelada: no se escribió ninguna salida."));
        // After the end the bar with the button is gone and the main window takes input again.
        EXPECT_FALSE(fmBar->isVisible());
        EXPECT_TRUE(w().isEnabled());
    }
}

TEST_F(RecordRunTest, TheByteFilterOffersRecordModeWhenItsOutputIsNoMarc)
{
    const std::string cds = kCorpus + "scieloorg-pyisis_db_cds.iso";
    if (!FileExists(cds))
        GTEST_SKIP() << "corpus not present";
    const struct
    {
        std::string input;
        int answer;
        bool offered;
    } cases[] = {
        // ISO separators: the summary waits on its page, no box.
        {std::string(VELDRA_TEST_DATA_DIR) + "/two-records.iso", mrYes, false},
        // "#"-separated: the defaults turn every separator into a blank.
        {cds, mrNo, true},
        {cds, mrYes, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input + " " + std::to_string(c.answer));
        // A Yes in the row before ticks this box, so each row starts by clearing it.
        page().chkRecords->setChecked(false);
        // Starting from the first page shows afterwards whether the window turned the page or
        // stayed where it was.
        w().tnISO->setCurrentIndex(0);
        boxes.requests.clear();
        // An answer is ready even in the row where no question is expected. The count of
        // questions, not the answer, shows that none was asked.
        boxes.answers = {{c.answer, {}}};
        ::unlink(dir.path("out.mrc").c_str()); // no catalogue replaced
        paths(c.input, dir.path("out.mrc"));
        pressConvertir();
        const auto asked = boxes.texts(Request::Kind::Confirmation);
        ASSERT_EQ(asked.size(), c.offered ? 1u : 0u);
        const QString summary = page().mmSummary->toPlainText();
        EXPECT_TRUE(summary.startsWith(QStringLiteral("Conversión byte a byte terminada.")));
        EXPECT_TRUE(summary.contains(QString::fromStdString(dir.path("out.mrc"))));
        if (c.offered) {
            // The question is the whole summary, so box and page cannot say different things.
            EXPECT_EQ(asked[0], summary);
            EXPECT_TRUE(summary.contains(QStringLiteral("separada por «#»")));
            EXPECT_TRUE(summary.contains(QStringLiteral("No se escribió ningún separador")));
        }
        // Record mode is switched on only when it was offered and the answer was Yes. A No leaves
        // the mode and the page as they were.
        const bool taken = c.offered && c.answer == mrYes;
        EXPECT_EQ(page().chkRecords->isChecked(), taken);
        EXPECT_EQ(w().tnISO->tabText(w().tnISO->currentIndex()),
                  taken ? QStringLiteral("Registros") : QStringLiteral("Archivos"));
    }
}

TEST_F(RecordRunTest, AMasterFileIsSaidAfterTheByteFilterAndNamedByItsFieldsInRecordMode)
{
    // The CDS sample database with its field definition table beside it.
    const std::string mst = std::string(VELDRA_CORPUS_DIR) + "/isisdb/bireme-cisis_tests_CDS.mst";
    if (!FileExists(mst))
        GTEST_SKIP() << "corpus not present";
    paths(mst, dir.path("out.mrc"));
    page().chkRecords->setChecked(false);
    // Yes accepts the offer made after the byte filter, which the assertion on the check box below
    // relies on.
    boxes.answers = {{mrYes, {}}};
    pressConvertir();
    const QString filtered = page().mmSummary->toPlainText();
    EXPECT_TRUE(filtered.contains(QStringLiteral("es el archivo maestro de una base CDS/ISIS")))
        << filtered.toStdString();
    // One question and no other, with the same text as the summary.
    EXPECT_EQ(boxes.texts(Request::Kind::Confirmation), std::vector<QString> {filtered});
    // Yes turned to record mode: the same database, now read as records.
    ASSERT_TRUE(page().chkRecords->isChecked());

    // The Yes ticked the box but chose no profile. That and the format are set here.
    recordMode(QStringLiteral("cds"), QStringLiteral("marc"));
    // Marks the output as agreed to, so that its replacement is not asked about in the second run.
    w().confirmOutput();
    boxes.requests.clear();
    pressConvertir();
    const QString summary = page().mmSummary->toPlainText();
    EXPECT_TRUE(
        summary.contains(QStringLiteral("Registros leídos: 150; escritos: 150; erróneos: 0")))
        << summary.toStdString();
    // The names in brackets come from the field definition table that lies beside the master file.
    // The table is not named anywhere in the window, so the run has to find it there.
    for (const char *tag : {"024 (Title) 150/0", "070 (Personal Authors) 161/0"})
        EXPECT_TRUE(summary.contains(QLatin1String(tag))) << tag << "\n" << summary.toStdString();
    EXPECT_TRUE(page().mmRecordView->toPlainText().contains(QStringLiteral("245 ")));
}

TEST_F(RecordRunTest, TheOutputDialogProposesTheFormatsExtension)
{
    // The extension of another format is replaced, in capitals too: salida.ISO becomes salida.mrk.
    // A name without one, or with a bare dot at the end, gets the format's own. An extension that
    // belongs to no format, such as .dat, is kept.
    const struct
    {
        bool recordMode;
        const char *format;
        QString typed;
        QString proposed; // the dialog's name
        QString filter;
    } cases[] = {
        {true, "marcxml", "/data/salida.mrc", "/data/salida.xml", "MARC 21 XML|*.xml|Any file|*.*"},
        {true, "mrk", "/data/salida.ISO", "/data/salida.mrk",
         "Líneas mnemónicas|*.mrk|Any file|*.*"},
        {true, "marc", "/data/salida", "/data/salida.mrc", "ISO 2709|*.mrc|Any file|*.*"},
        {true, "marcxml", "/data/cat.", "/data/cat.xml", "MARC 21 XML|*.xml|Any file|*.*"},
        {true, "marc", "/data/salida.dat", "/data/salida.dat", "ISO 2709|*.mrc|Any file|*.*"},
        // The byte filter's dialog as it always was.
        {false, "marcxml", "/data/salida.mrc", "", "ISO Files|*.ISO|Any file|*.*"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        recordMode(QString(), QString::fromLatin1(c.format));
        // recordMode() has just ticked the box, so the row's own value has to follow it.
        page().chkRecords->setChecked(c.recordMode);
        // The dialog remembers its last name. It is cleared so that the proposal can come only
        // from what was typed.
        w().dgFileO->fileName.clear();
        w().edFileO->setText(c.typed);
        boxes.requests.clear();
        // Cancelled, because the test is about what the dialog proposes. Neither the dialog's name
        // nor the field may change.
        boxes.answers = {{mrCancel, {}}};
        w().btBrowseOClick();
        ASSERT_EQ(boxes.requests.size(), 1u);
        EXPECT_EQ(boxes.requests[0].text, c.filter);
        EXPECT_EQ(boxes.requests[0].fileName, c.proposed);
        EXPECT_EQ(w().dgFileO->fileName, QString()); // cancelled: the name before stays
        EXPECT_EQ(w().edFileO->text(), c.typed);
    }
}

TEST_F(RecordRunTest, TheChosenOutputNameGetsTheFormatsExtensionWhenItHasNone)
{
    // No conversion takes place here, so the folders need not exist. In /tmp/x.d/gui_lil the dot
    // belongs to the folder, and the file still counts as having no extension. The byte filter
    // leaves the chosen name as it is.
    const struct
    {
        bool recordMode;
        const char *format;
        QString chosen; // in the dialog
        QString output;
    } cases[] = {
        {true, "mrk", "/tmp/x/gui_lil", "/tmp/x/gui_lil.mrk"},
        {true, "marcxml", "/tmp/x/gui_lil", "/tmp/x/gui_lil.xml"},
        {true, "marcxml", "/tmp/x/cat.", "/tmp/x/cat.xml"},
        {true, "mrk", "/tmp/x.d/cat.", "/tmp/x.d/cat.mrk"},
        {true, "marc", "/tmp/x.d/gui_lil", "/tmp/x.d/gui_lil.mrc"},
        {true, "marc", "/tmp/x/gui_lil.dat", "/tmp/x/gui_lil.dat"},
        {false, "mrk", "/tmp/x/gui_lil", "/tmp/x/gui_lil"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.chosen.toStdString());
        recordMode(QString(), QString::fromLatin1(c.format));
        page().chkRecords->setChecked(c.recordMode);
        w().edFileO->clear();
        boxes.answers = {{mrOk, c.chosen}};
        w().btBrowseOClick();
        EXPECT_EQ(w().edFileO->text(), c.output);
        // The dialog has to remember the completed name, the same as the field shows.
        EXPECT_EQ(w().dgFileO->fileName, c.output);
    }
}

TEST_F(RecordRunTest, AnOutputNamedForAnotherFormatIsAskedAboutOrRefusedInABatch)
{
    const std::string two = std::string(VELDRA_TEST_DATA_DIR) + "/two-records.iso";
    // A question is due when the extension is that of another format, whatever its case, and .iso
    // counts as ISO 2709 like .mrc. A name such as gui_x.txt claims no format and passes without
    // one. In a batch the mismatch is refused instead of asked about, so that row expects no
    // question and no file.
    const struct
    {
        const char *format;
        const char *output;
        bool batch;
        int answer; // to the question, when there is one
        bool asked;
        bool written;
    } cases[] = {
        {"marcxml", "gui_x.mrc", false, mrNo, true, false},
        {"marcxml", "gui_x.mrc", false, mrYes, true, true},
        {"marc", "gui_x.XML", false, mrNo, true, false},
        {"mrk", "gui_x.iso", false, mrNo, true, false},
        {"marcxml", "gui_x.xml", false, mrNo, false, true},
        {"marcxml", "gui_x.txt", false, mrNo, false, true},
        {"marcxml", "gui_x.mrc", true, mrYes, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + c.output + (c.batch ? " batch" : ""));
        // The forms are made anew because a row may have chosen another page, and the batch row
        // changes the command line of the window.
        FreeApplicationForms();
        CreateApplicationForms();
        // The rows share the stem gui_x, so their reports would have the same default name. Output
        // and report are both removed, and the question about the format is the one left to ask.
        const std::string out = dir.path(c.output);
        ::unlink(out.c_str());
        ::unlink(dir.path("gui_x.json").c_str()); // the report of another output
        paths(two, out);
        recordMode(QString(), QString::fromLatin1(c.format));
        boxes.requests.clear();
        boxes.answers = {{mrYes, {}}, {c.answer, {}}};
        if (c.batch) {
            // Two boxes come up in a batch: its own question, answered Yes, and the message of the
            // refusal, answered OK.
            boxes.answers = {{mrYes, {}}, {mrOk, {}}};
            w().commandLine = QStringList {"veldra", "RUN"};
            testing::internal::CaptureStderr();
            QTimer::singleShot(0, [this] { w().FormActivate(); });
            const int status = QCoreApplication::exec();
            const std::string standardError = testing::internal::GetCapturedStderr();
            EXPECT_EQ(status, 1);
            EXPECT_NE(standardError.find("No se convirtió: el nombre de la salida, gui_x.mrc, es "
                                         "el de un archivo ISO 2709, pero el formato elegido en "
                                         "la página «Registros» es MARC 21 XML."),
                      std::string::npos)
                << standardError;
            // The refusal is shown as a message as well as written to standard error, and it is
            // the only message.
            const auto messages = boxes.texts(Request::Kind::Message);
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_TRUE(messages[0].startsWith("No se convirtió")) << messages[0].toStdString();
        } else {
            boxes.answers = {{c.answer, {}}};
            pressConvertir();
            const auto questions = boxes.texts(Request::Kind::Confirmation);
            // Not an assertion that stops the test, so the block below checks again that there is
            // a question before it reads the first one.
            EXPECT_EQ(questions.size(), c.asked ? 1u : 0u);
            if (c.asked && !questions.empty()) {
                EXPECT_TRUE(questions[0].contains(QStringLiteral("pero el formato elegido en la "
                                                                 "página «Registros» es %1")
                                                      .arg(page().chosenFormatName())))
                    << questions[0].toStdString();
                // Enter answers No: the file keeps a name that says what it holds.
                for (const Request &r : boxes.requests) {
                    if (r.kind == Request::Kind::Confirmation) {
                        EXPECT_EQ(r.defaultResult, mrNo);
                    }
                }
            }
            if (c.asked && !c.written) {
                // After a No the window turns to the page where the format is chosen, so that it
                // can be put right.
                EXPECT_EQ(w().tnISO->tabText(w().tnISO->currentIndex()), "Registros");
            }
        }
        // In the refused rows the output must not exist at all, since it was removed before the
        // run.
        EXPECT_EQ(FileExists(out), c.written);
    }
}

TEST_F(RecordRunTest, ARunWithoutBadRecordsWritesNoBadFileAndRemovesNone)
{
    paths(std::string(VELDRA_TEST_DATA_DIR) + "/two-records.iso", dir.path("out.mrc"));
    recordMode(QString(), QStringLiteral("marc"));
    pressConvertir();
    EXPECT_TRUE(filesInDir().contains("out.mrc"));
    // The bad file is made when there is a bad record to put into it, not at the start of a run.
    EXPECT_FALSE(filesInDir().contains("out.bad")) << filesInDir().join(' ').toStdString();
    EXPECT_FALSE(page().mmSummary->toPlainText().contains(".bad"));
    // A file of that name, the user's or an earlier run's, stays as it was.
    writeBytes(dir.path("out.bad"), "a file of the user's");
    pressConvertir();
    // The default name of the bad file is taken by a file that has nothing to do with this run.
    // Without bad records nothing may be written to it, and it may not be removed as if it were a
    // leftover.
    EXPECT_EQ(readBytes(dir.path("out.bad")), "a file of the user's");
}

TEST_F(RecordRunTest, ConvertirReturnsAtOnceAndClosingDuringTheRunClosesOnceItStopped)
{
    // The input is a FIFO whose writer waits for the test: the run cannot end on its own.
    const std::string fifo = dir.path("in.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    writeBytes(dir.path("out.mrc"), "earlier");
    paths(fifo, dir.path("out.mrc"));
    recordMode(QString(), QStringLiteral("marc"));
    // The output exists and was typed, so the window would ask first. Agreed to here, the click
    // goes straight on to the run.
    w().confirmOutput();
    // Needed for the checks on visibility and for the close further down, which would mean little
    // with a hidden window.
    w().show();
    std::atomic<bool> release = false;
    // The thread holds the FIFO open without writing a byte, so the run has an input that neither
    // delivers anything nor ends until release is set.
    std::thread writer([&] {
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        while (!release)
            std::this_thread::yield();
        ::close(fd);
    });

    // The handler returns with the run going on: no loop of its own waits for it. Were there
    // one, this would let the run end inside the click, and the test fail rather than hang.
    QTimer::singleShot(0, [&] { release = true; });
    w().BitBtn1->click();
    // Read right after the click, before the test handles events, so the timer above has had no
    // chance to fire unless the click ran a loop of its own.
    const bool runningAfterTheClick = w().isConverting();
    EXPECT_TRUE(runningAfterTheClick);
    EXPECT_FALSE(w().isEnabled());
    EXPECT_TRUE(fmBar->isVisible());
    EXPECT_TRUE(fmBar->btCancel->isVisible());

    // Closing asks the run to stop; the window stays until it has.
    EXPECT_FALSE(w().close());
    EXPECT_TRUE(w().isVisible());
    release = true;
    // If no run was started, the writer may still be waiting in its open. A reader that does not
    // block lets it go on, so that the thread can be joined before the test gives up.
    if (!runningAfterTheClick) {
        const int unblock = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        writer.join();
        ::close(unblock);
        return;
    }
    writer.join();
    // The end of the run reaches the window as an event, so events have to be handled until it has
    // arrived.
    while (w().isConverting())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // One more round delivers what the ending itself has queued before the state of the windows is
    // looked at.
    QCoreApplication::processEvents();
    // The FIFO was closed as well by now. The summary shows that the run counts as cancelled and
    // not as one that found an empty input.
    EXPECT_EQ(page().mmSummary->toPlainText(),
              QStringLiteral("Conversión cancelada: la salida anterior quedó como estaba."));
    EXPECT_EQ(readBytes(dir.path("out.mrc")), "earlier");
    EXPECT_FALSE(fmBar->isVisible());
    // The test does not call close() again. The window has remembered the request and closes by
    // itself once the run is over.
    EXPECT_FALSE(w().isVisible());
}

namespace {

// A batch run in the application's own loop, as in the program: its exit status and what it
// wrote on standard error.
std::pair<int, std::string> batchRun(TfmVELDRA &window)
{
    // The command line must be set before FormActivate(), which starts the batch from it. Paths,
    // mode and scripted answers are the caller's to set beforehand.
    window.commandLine = QStringList {"veldra", "RUN"};
    testing::internal::CaptureStderr();
    // Started from a timer so that it happens inside exec(), whose result is then the status of
    // the batch.
    QTimer::singleShot(0, [&window] { window.FormActivate(); });
    const int status = QCoreApplication::exec();
    return {status, testing::internal::GetCapturedStderr()};
}

} // namespace

TEST_F(RecordRunTest, AnOutputThatIsTheInputIsRefusedInEitherMode)
{
    const std::string input = readBytes(std::string(VELDRA_TEST_DATA_DIR) + "/two-records.iso");
    writeBytes(dir.path("cds.iso"), input);
    // Three names for one file. The symbolic link can be followed to the input by its path, but
    // the hard link is a name of equal standing, and only a comparison of the files themselves
    // finds it.
    ASSERT_EQ(::symlink(dir.path("cds.iso").c_str(), dir.path("linked.iso").c_str()), 0);
    ASSERT_EQ(::link(dir.path("cds.iso").c_str(), dir.path("hard.iso").c_str()), 0);
    // The links are listed among the files, so the list also shows that none of them was replaced
    // or removed.
    const QStringList before = filesInDir();
    const struct
    {
        bool recordMode;
        const char *output;
        bool batch;
    } cases[] = {
        {false, "cds.iso", false},   {true, "cds.iso", false},  {false, "linked.iso", false},
        {true, "linked.iso", false}, {true, "hard.iso", false}, {false, "cds.iso", true},
        {true, "linked.iso", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.recordMode ? "records " : "bytes ") + c.output
                     + (c.batch ? " batch" : ""));
        FreeApplicationForms();
        CreateApplicationForms();
        boxes.requests.clear();
        // A Yes is ready for whatever is asked, so the refusal cannot be the effect of a No. For
        // the batch rows it also answers the batch's own question.
        boxes.answers = {{mrYes, {}}};
        paths(dir.path("cds.iso"), dir.path(c.output));
        page().chkRecords->setChecked(c.recordMode);
        // The text names the output as it was typed, the link and not the file it leads to.
        const QString refusal =
            QStringLiteral("No se convirtió: la salida, %1, es el mismo archivo "
                           "que la entrada, y la conversión lo reemplazaría. "
                           "Elija otro nombre para la salida.")
                .arg(QString::fromStdString(dir.path(c.output)));
        if (c.batch) {
            const auto [status, standardError] = batchRun(w());
            EXPECT_EQ(status, 1);
            // The whole of standard error is the refusal, with the program's name in front.
            EXPECT_EQ(standardError, "veldra: " + refusal.toStdString() + "\n");
        } else {
            pressConvertir();
        }
        EXPECT_EQ(boxes.texts(Request::Kind::Message), std::vector<QString> {refusal});
        // The same words stay on the page after the box is closed.
        EXPECT_EQ(page().mmSummary->toPlainText(), refusal);
        EXPECT_EQ(readBytes(dir.path("cds.iso")), input);
        // No report, bad file or temporary file may appear either, as the refusal comes before the
        // first write.
        EXPECT_EQ(filesInDir(), before);
    }
}

TEST_F(RecordRunTest, RecordModeAsksBeforeReplacingAnOutputTheUserDidNotChoose)
{
    const std::string two = std::string(VELDRA_TEST_DATA_DIR) + "/two-records.iso";
    const QString question = QStringLiteral("La salida, %1, ya existe. ¿Reemplazarla con esta "
                                            "conversión?");
    // How the output's name came into the field, which decides whether the window may take the
    // replacement as agreed to.
    enum class Named { Typed, Chosen, ChosenWithoutExtension, Stored, WrittenBefore };
    // No question is due for a file chosen in the dialog under its full name or written by the run
    // before. A name that was typed or restored from the store is asked about if the file exists.
    // So is one chosen without its extension: the dialog saw "out", while the file to be replaced
    // is out.mrc.
    const struct
    {
        const char *what;
        bool recordMode;
        Named named;
        bool exists;
        int answer;
        bool asked;
    } cases[] = {
        {"typed, No", true, Named::Typed, true, mrNo, true},
        {"typed, Yes", true, Named::Typed, true, mrYes, true},
        {"typed, not there", true, Named::Typed, false, mrNo, false},
        {"chosen in the dialog", true, Named::Chosen, true, mrNo, false},
        {"chosen without its extension", true, Named::ChosenWithoutExtension, true, mrNo, true},
        {"restored from the store", true, Named::Stored, true, mrNo, true},
        {"written by the run before", true, Named::WrittenBefore, true, mrNo, false},
        {"the byte filter", false, Named::Typed, true, mrNo, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = dir.path("out.mrc");
        ::unlink(out.c_str());
        ::unlink(dir.path("out.json").c_str());
        // Written before the forms are created, because the new window reads the stored name while
        // it starts.
        if (c.named == Named::Stored)
            RegIsis->WriteRegValue(AppKey, QStringLiteral("OutFile"), true,
                                   TRegValue::text(QString::fromStdString(out)));
        FreeApplicationForms();
        CreateApplicationForms();
        boxes.requests.clear();
        paths(two, c.named == Named::Stored ? "" : out);
        if (c.named == Named::Stored)
            w().edFileO->setText(w().dgFileO->fileName);
        recordMode(QString(), QStringLiteral("marc"));
        page().chkRecords->setChecked(c.recordMode);
        // The output does not exist yet at this point, so this first run asks nothing and leaves
        // the window knowing that the file is its own.
        if (c.named == Named::WrittenBefore)
            pressConvertir();
        if (c.named == Named::Chosen || c.named == Named::ChosenWithoutExtension) {
            boxes.answers = {
                {mrOk, QString::fromStdString(c.named == Named::Chosen ? out : dir.path("out"))}};
            w().btBrowseOClick();
            ASSERT_EQ(w().edFileO->text(), QString::fromStdString(out));
        }
        // Put there after the run or the dialog above. What counts is how the window came to the
        // name, not what the file holds.
        if (c.exists)
            writeBytes(out, "earlier");
        // Drops the boxes of the preparation, the file dialog among them, so that
        // boxes.requests[0] below is the question.
        boxes.requests.clear();
        boxes.answers = {{c.answer, {}}};
        // Starts from another page, so that finding "Archivos" in front afterwards proves that the
        // window turned to it.
        w().tnISO->setCurrentIndex(1);
        pressConvertir();

        const auto asked = boxes.texts(Request::Kind::Confirmation);
        ASSERT_EQ(asked.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(asked[0], question.arg(QString::fromStdString(out)));
            EXPECT_EQ(boxes.requests[0].defaultResult, mrNo);
        }
        // Without a question the file is written in any case. With one, the answer decides.
        const bool replaced = !c.asked || c.answer == mrYes;
        EXPECT_EQ(readBytes(out) != "earlier", replaced) << readBytes(out);
        if (!replaced) {
            // Back where the output's name is changed; nothing else written.
            EXPECT_EQ(w().tnISO->activePage(), "Archivos");
            EXPECT_FALSE(FileExists(dir.path("out.json")));
        }
    }
}

TEST_F(RecordRunTest, ABatchRunReplacesItsOutputWithoutAQuestion)
{
    const std::string out = dir.path("out.mrc");
    // Typed and already there, the very case in which the window would ask in an ordinary run.
    writeBytes(out, "earlier");
    paths(std::string(VELDRA_TEST_DATA_DIR) + "/two-records.iso", out);
    recordMode(QString(), QStringLiteral("marc"));
    boxes.answers = {{mrYes, {}}};
    const auto [status, standardError] = batchRun(w());
    EXPECT_EQ(status, 0) << standardError;
    EXPECT_EQ(boxes.texts(Request::Kind::Confirmation).size(), 1u); // the batch's own
    EXPECT_NE(readBytes(out), "earlier");
}

TEST_F(RecordRunTest, TheReportFollowsTheOutputAndAnotherOutputsReportIsAskedAbout)
{
    const std::string two = std::string(VELDRA_TEST_DATA_DIR) + "/two-records.iso";
    // Runs one conversion to the given output and returns the questions asked. The format follows
    // the extension, because a name that does not suit its format would bring up a question of its
    // own.
    auto run = [&](const std::string &output, const QString &report, int answer) {
        paths(two, output);
        recordMode(QString(), QString::fromStdString(output).endsWith(".xml") ? "marcxml" : "marc");
        page().edReportFile->setText(report);
        w().confirmOutput(); // the output's own question is not the one looked at here
        boxes.requests.clear();
        boxes.answers = {{answer, {}}};
        pressConvertir();
        return boxes.texts(Request::Kind::Confirmation);
    };
    // Reads from a report which output it belongs to. This entry is what tells a report of the
    // same output from that of another. A text that is no such report gives an empty string.
    auto reportOf = [&](const std::string &report) {
        return QJsonDocument::fromJson(QByteArray::fromStdString(readBytes(report)))
            .object()
            .value("output")
            .toString()
            .toStdString();
    };

    // Named by nothing: beside the output, and the next output's beside that one.
    EXPECT_TRUE(run(dir.path("cds.mrc"), "", mrNo).empty());
    EXPECT_EQ(reportOf(dir.path("cds.json")), dir.path("cds.mrc"));
    EXPECT_EQ(page().edReportFile->placeholderText(), QString::fromStdString(dir.path("cds.json")));
    EXPECT_TRUE(page().mmSummary->toPlainText().contains(
        QStringLiteral("Informe: %1").arg(QString::fromStdString(dir.path("cds.json")))));
    // The default moves along with the output: lilacs.mrc gets lilacs.json, and the report beside
    // cds.mrc stays as it was.
    EXPECT_TRUE(run(dir.path("lilacs.mrc"), "", mrNo).empty());
    EXPECT_EQ(reportOf(dir.path("lilacs.json")), dir.path("lilacs.mrc"));
    EXPECT_EQ(reportOf(dir.path("cds.json")), dir.path("cds.mrc"));
    // The same output's report again: replaced without a question.
    EXPECT_TRUE(run(dir.path("cds.mrc"), "", mrNo).empty());

    // Another output's report, named or by default: asked, No writes nothing.
    const QString ofCds =
        QStringLiteral("El informe %1 es el de otra salida, %2. ¿Reemplazarlo con el informe de "
                       "esta conversión?");
    // The bytes are kept to show below that a No leaves the report exactly as it is.
    const std::string cdsReport = readBytes(dir.path("cds.json"));
    // Two ways to the same clash. The first names cds.json outright for lilacs.mrc. The second
    // names none, but cds.xml has the same default report as cds.mrc.
    for (const auto &[output, report] :
         {std::pair {dir.path("lilacs.mrc"), QString::fromStdString(dir.path("cds.json"))},
          std::pair {dir.path("cds.xml"), QString()}}) {
        SCOPED_TRACE(output);
        ::unlink(output.c_str());
        // The output was removed beforehand, so the question that comes back can only be the one
        // about the report.
        const auto asked = run(output, report, mrNo);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0],
                  ofCds.arg(QString::fromStdString(dir.path("cds.json")),
                            QString::fromStdString(dir.path("cds.mrc"))));
        EXPECT_EQ(boxes.requests[0].defaultResult, mrNo);
        EXPECT_EQ(readBytes(dir.path("cds.json")), cdsReport);
        // After a No the window shows the page "Registros".
        EXPECT_EQ(w().tnISO->activePage(), "Registros");
    }
    // Yes replaces it.
    ASSERT_EQ(
        run(dir.path("lilacs.mrc"), QString::fromStdString(dir.path("cds.json")), mrYes).size(),
        1u);
    // The report now names lilacs.mrc, so it has changed hands.
    EXPECT_EQ(reportOf(dir.path("cds.json")), dir.path("lilacs.mrc"));

    // A file that is no report of this output is asked about too.
    writeBytes(dir.path("notes.json"), "{\"mine\": true}");
    // Valid JSON, but without an entry for the output, so it cannot be taken for an earlier
    // report. The question has other words here, since there is no other output to name.
    const auto asked =
        run(dir.path("cds.mrc"), QString::fromStdString(dir.path("notes.json")), mrNo);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].startsWith(QStringLiteral("El archivo %1 ya existe y no es el informe")
                                        .arg(QString::fromStdString(dir.path("notes.json")))));
    EXPECT_EQ(readBytes(dir.path("notes.json")), "{\"mine\": true}");
}

TEST_F(RecordRunTest, TheByteFilterSaysWhenTheFileItReplacedHeldMarcRecords)
{
    // Serves twice: as the earlier file that holds real records and as what the byte filter must
    // produce in each row.
    const std::string marc = readBytes(std::string(VELDRA_TEST_DATA_DIR) + "/two-records.expected");
    // A leader has 24 bytes, and its last four, the entry map, are 4500. The last two rows spoil
    // one of these each: 20 bytes are too few, and 4400 is not the map. Neither may count as MARC,
    // while the intact file must.
    const struct
    {
        const char *what;
        std::optional<std::string> earlier;
        bool said;
    } cases[] = {
        {"no earlier file", std::nullopt, false},
        {"MARC 21 records", marc, true},
        {"notes", std::string("some notes of the user, longer than a leader"), false},
        {"a leader cut short", marc.substr(0, 20), false},
        {"the entry map wrong", marc.substr(0, 20) + "4400" + marc.substr(24), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = dir.path("out.mrc");
        ::unlink(out.c_str());
        // nullopt means that no file is there at all, which is not the same as a file without
        // records.
        if (c.earlier)
            writeBytes(out, *c.earlier);
        paths(std::string(VELDRA_TEST_DATA_DIR) + "/two-records.iso", out);
        page().chkRecords->setChecked(false);
        w().tnISO->setCurrentIndex(0);
        boxes.requests.clear();
        pressConvertir();
        // The byte filter asks nothing before or after replacing the file. Its note in the summary
        // has to do instead.
        EXPECT_TRUE(boxes.requests.empty());
        const QString summary = page().mmSummary->toPlainText();
        EXPECT_EQ(summary.contains(
                      QStringLiteral("El archivo reemplazado, %1, tenía registros MARC 21: ahora "
                                     "guarda la salida de la conversión byte a byte.")
                          .arg(QString::fromStdString(out))),
                  c.said)
            << summary.toStdString();
        // Said at once: the window turns to the summary.
        EXPECT_EQ(w().tnISO->activePage(), c.said ? "Resultado" : "Archivos");
        // The note does not hold the conversion back: the output is the expected one in every row.
        EXPECT_EQ(readBytes(out), marc); // replaced all the same
    }
}

TEST_F(RecordRunTest, TheSummaryGivesTheCountsTheCommandLineGives)
{
    // Records in the "#" layout: a 245 with a record separator in its text, a 650 with one
    // indicator in its text, a 653 with one its tag does not place, a 520 with none, an
    // invalid control field, an empty subfield, a record without a 245.
    const auto isis = [](const std::vector<std::pair<std::string, std::string>> &fields) {
        // Both separators are "#", so a 1E byte inside a text is data here and has to be replaced
        // on the way to MARC 21.
        return isoRecord(fields, '#', '#');
    };
    writeBytes(dir.path("in.iso"),
               isis({{"008", "^ax"}, {"245", "10^aOne\x1Etwo"}})
                   + isis({{"245", "10^aThree"}, {"650", "0^aMateria medica"}, {"520", "(plain)"}})
                   + isis({{"653", "0^aUnplaced"}, {"500", "^a^bText"}}));
    // The program is given the same input, with --indicators-in-text for the check box that is
    // ticked in the window below. Its JSON report supplies the figures to compare with.
    const ShellRun command =
        runShell(std::string(VELDRA_CONVERT) + " --quiet --records --indicators-in-text --report "
                 + quoted(dir.path("command.json")) + " " + quoted(dir.path("in.iso")) + " "
                 + quoted(dir.path("command.mrc")));
    ASSERT_EQ(command.status, 0) << command.err;
    const QJsonObject counts =
        QJsonDocument::fromJson(QByteArray::fromStdString(readBytes(dir.path("command.json"))))
            .object();

    paths(dir.path("in.iso"), dir.path("window.mrc"));
    recordMode(QString(), QStringLiteral("marc"));
    page().chkIndicators->setChecked(true);
    pressConvertir();
    const QStringList lines = page().mmSummary->toPlainText().split('\n');
    // Pairs each count's name in the report with the words of its line in the window. A new count
    // has to be added here to be compared.
    const struct
    {
        const char *count; // in the report
        const char *line; // in the window's summary
    } said[] = {
        {"bytesSkipped", "Bytes saltados entre registros: %1"},
        {"charactersReplaced", "Secuencias no válidas reemplazadas (por U+FFFD): %1"},
        {"separatorsReplaced", "Separadores dentro de los textos cambiados por blancos: %1"},
        {"indicatorsNotInText", "Campos sin indicadores al principio del texto: %1"},
        {"controlFieldsMoved", "Campos de control movidos a campos locales 9XX: %1"},
        {"indicatorsCompleted",
         "Campos con un solo indicador en el texto, puesto donde su etiqueta lo admite: %1"},
        {"indicatorsUnplaced",
         "Campos con un solo indicador en el texto que su etiqueta no "
         "ubica (ambos en blanco): %1"},
        {"emptySubfieldsLeftOut", "Subcampos vacíos omitidos: %1"},
        {"emptyFieldsLeftOut", "Campos vacíos omitidos: %1"},
        {"recordsWithoutTitle", "Registros escritos sin título (245): %1"},
        {"charactersXmlForbids", "Caracteres que XML no admite, escritos como U+FFFD: %1"},
        {"longTagsMoved", "Campos con etiquetas mayores que 999 movidos a campos locales 9XX: %1"},
        {"zeroLengthFields", "Campos de longitud cero omitidos: %1"},
        {"recordsDeleted", "Registros borrados no convertidos: %1"},
    };
    int nonZero = 0;
    for (const auto &s : said) {
        SCOPED_TRACE(s.count);
        // Without this a misspelt name would read as 0, its line would be missing as expected, and
        // the row would pass without having tested anything.
        ASSERT_TRUE(counts.contains(s.count));
        const qint64 n = counts.value(s.count).toInteger();
        const QString line = QString::fromUtf8(s.line).arg(n);
        // Each count that is not 0 has its line, with the command line's figure.
        EXPECT_EQ(lines.contains(line), n > 0) << lines.join('\n').toStdString();
        // Adds 1 for each count above 0.
        nonZero += n > 0;
    }
    // Guards the test itself: were the counts all 0, the rows above would pass on a summary
    // without a single one of these lines.
    EXPECT_GE(nonZero, 7) << readBytes(dir.path("command.json")); // the fixture makes them
    // The command's warnings have to appear in the window word for word, behind "Aviso: ".
    for (const QJsonValue warning : counts.value("warnings").toArray())
        EXPECT_TRUE(lines.contains("Aviso: " + warning.toString()));
}

TEST_F(RecordRunTest, WithUnmappedDropTheSummarySaysTheFieldsWereLeftOut)
{
    for (const bool drop : {true, false}) {
        SCOPED_TRACE(drop);
        const std::string profile = dir.path(drop ? "drop.profile" : "local.profile");
        // Both profiles map field 245 and nothing else, so the other fields of the input have no
        // counterpart. The added line is the sole difference between the two.
        writeBytes(profile, std::string("245 245\n") + (drop ? "unmapped drop\n" : ""));
        paths(std::string(VELDRA_TEST_DATA_DIR) + "/titled-records.iso", dir.path("out.mrc"));
        recordMode(QString(), QStringLiteral("marc"));
        // recordMode() has selected "none" just before, so the profile file is set after it.
        page().setChoices([&] {
            RecordChoices choices = page().choices();
            choices.profile = QString::fromStdString(profile);
            return choices;
        }());
        w().confirmOutput();
        pressConvertir();
        const QString summary = page().mmSummary->toPlainText();
        // At least one field without a counterpart is required. With a count of 0 the words in
        // brackets would tell nothing about what happened to such fields.
        ASSERT_TRUE(summary.contains(QRegularExpression("sin correspondencia: [1-9]")))
            << summary.toStdString();
        // Exactly one of the two wordings may appear: left out with "unmapped drop", kept as local
        // fields without it.
        EXPECT_EQ(summary.contains("(omitidos)"), drop) << summary.toStdString();
        EXPECT_EQ(summary.contains("(guardados como campos locales)"), !drop)
            << summary.toStdString();
    }
}
