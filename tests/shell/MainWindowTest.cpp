/*
 * Works the main window through its own controls and checks the layout, the settings gathered from
 * the page, the converted bytes and the messages shown. gatherSettings turns the controls into
 * ConversionSettings, and Convert runs the engine with the file names in the two edits. Dialogs do
 * not wait for a user: a responder records each request in boxes.requests and answers from
 * boxes.answers, so answers are set before an action and the record is cleared between cases. Some
 * tests replace that responder, the language or the windows themselves, and the batch cases depend
 * on new windows each time.
 */
#include "ConvertOptions.h"
#include "conversion/ConversionEngine.h"
#include "languages/LanguageFiles.h"
#include "languages/SetLanguage.h"
#include "platform/ByteFile.h"
#include "platform/Dialogs.h"
#include "registry/IsisReg.h"
#include "shell/About.h"
#include "shell/Application.h"
#include "shell/VeldraBar.h"
#include "shell/VeldraMain.h"

#include "ProgramTest.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTest>

#include <gtest/gtest.h>

using Dialogs::Request;

namespace {

class MainWindowTest : public ProgramTest
{
protected:
    // Reads the global pointer at each call. The batch test frees and recreates the windows, so a
    // reference kept from before would dangle.
    TfmVELDRA &w() { return *fmVELDRA; }
};

// geometry() is relative to the parent, so the places compared are those within a control's own
// tab page or panel, not on the screen.
QRect placeOf(QWidget *widget)
{
    return widget->geometry();
}

} // namespace

TEST_F(MainWindowTest, TheFourWindowsExistInTheirOrderWithTheirNames)
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    QStringList names;
    for (const char *name : {"fmVELDRA", "fmBar", "fmSetLang", "fmAbout"})
        names << QString::fromLatin1(name);
    QStringList found;
    for (QWidget *window : windows)
        if (names.contains(window->objectName()))
            found << window->objectName();
    // The search covers all top-level widgets, so a second window with one of these names would
    // give 5. Qt promises no order for that list, hence a count and not a comparison of the lists.
    EXPECT_EQ(found.size(), 4);
    EXPECT_EQ(fmVELDRA->objectName(), "fmVELDRA");
    EXPECT_EQ(fmBar->objectName(), "fmBar");
    EXPECT_EQ(fmSetLang->objectName(), "fmSetLang");
    EXPECT_EQ(fmAbout->objectName(), "fmAbout");
    EXPECT_FALSE(fmBar->isVisible());
}

TEST_F(MainWindowTest, ControlsStandWhereTheLayoutPutsThem)
{
    w().show();
    EXPECT_EQ(w().client()->size(), QSize(492, 349));
    EXPECT_EQ(w().pos(), QPoint(217, 118));
    // The menu's height depends on the style in use, so it is read from the menu and not written
    // as a number.
    EXPECT_EQ(w().size(), w().client()->size() + QSize(0, w().MainMenu1->height()));

    // The notebook and the panel below it share the window's client area: 308 + 41 = 349 pixels,
    // the height checked above.
    const struct
    {
        QWidget *widget;
        QRect place;
    } boxes[] = {
        {w().tnISO, {0, 0, 492, 308}},       {w().Panel1, {0, 308, 492, 41}},
        {w().edFileI, {72, 16, 281, 21}},    {w().btBrowseI, {360, 16, 65, 25}},
        {w().edFileO, {72, 56, 281, 21}},    {w().btBrowseO, {360, 48, 65, 25}},
        {w().BitBtn1, {272, 8, 89, 25}},     {w().BitBtn2, {104, 8, 89, 25}},
        {w().edSepFldI, {136, 48, 25, 21}},  {w().edSepRegI, {136, 80, 25, 21}},
        {w().edSepSubI, {136, 112, 25, 21}}, {w().spFldI, {168, 48, 17, 25}},
        {w().spSubO, {272, 112, 17, 25}},    {w().stFldI, {192, 48, 14, 22}},
        {w().stSubO, {296, 112, 14, 22}},    {w().edSepFldO, {240, 48, 25, 21}},
        {w().Button1, {392, 32, 75, 25}},    {w().Button2, {392, 72, 75, 25}},
        {w().sgRepChar, {8, 176, 465, 41}},  {w().chkIgnore, {8, 240, 193, 17}},
        {w().chkRepIndi, {8, 264, 89, 17}},  {w().edReep, {128, 264, 17, 21}},
        {w().Memo1, {8, 24, 466, 121}},      {w().Memo2, {7, 168, 466, 121}},
    };
    for (const auto &b : boxes)
        EXPECT_EQ(placeOf(b.widget), b.place) << b.widget->objectName().toStdString();
    // Only the positions of labels are compared, since their width follows the caption and the
    // font. The first element names std::tuple so that the other braces take the same type.
    for (auto [label, left, top] : {std::tuple {w().Label1, 16, 24},
                                    {w().Label2, 16, 64},
                                    {w().Label6, 136, 24},
                                    {w().Label10, 8, 160},
                                    {w().Label4, 160, 264},
                                    {w().lbFileO, 8, 152}})
        EXPECT_EQ(label->pos(), QPoint(left, top)) << label->objectName().toStdString();

    EXPECT_EQ(w().sgRepChar->columnWidth(0), 18);
    EXPECT_EQ(w().sgRepChar->columnWidth(11), 19);
    EXPECT_EQ(w().sgRepChar->rowHeight(1), 15);
    EXPECT_EQ(w().tnISO->tabText(0), "Archivos");
    EXPECT_EQ(w().tnISO->tabText(1), "Parámetros");
    EXPECT_EQ(w().tnISO->tabText(2), "Visualización");
    EXPECT_EQ(w().Acerca1->text(), "Acerca");
    EXPECT_EQ(w().AcercadeVELDRA1->text(), "Acerca de VELDRA");
    EXPECT_EQ(w().Idiomas1->text(), "Idiomas");
    EXPECT_EQ(w().CambiarIdioma1->text(), "Cambiar Idioma");
    EXPECT_EQ(fmBar->client()->size(), QSize(259, 101));
    EXPECT_EQ(fmBar->windowTitle(), "Progreso conversión");
    EXPECT_EQ(fmBar->pgISO->geometry(), QRect(16, 48, 233, 16));
    EXPECT_TRUE(fmBar->windowFlags() & Qt::WindowStaysOnTopHint);
    // Without a close button the progress window cannot be closed from its title bar during a
    // conversion.
    EXPECT_FALSE(fmBar->windowFlags() & Qt::WindowCloseButtonHint);
}

namespace {

// The columns of image inside area that hold a dark pixel: the ink of a drawn text.
int inkColumns(const QImage &image, const QRect &area)
{
    // Counts columns and not pixels, so the same glyph gives the same number wherever it stands,
    // while one cut off at the left or right gives fewer. QRect's right() and bottom() are the
    // last pixels inside, hence the <= in both loops.
    int columns = 0;
    for (int x = area.left(); x <= area.right(); ++x)
        for (int y = area.top(); y <= area.bottom(); ++y)
            if (qGray(image.pixel(x, y)) < 128) {
                ++columns;
                // One dark pixel is enough for a column; without the break a column would be
                // counted once for each dark pixel.
                break;
            }
    return columns;
}

} // namespace

TEST_F(MainWindowTest, EveryControlIsDrawnWhole)
{
    w().show();
    QApplication::processEvents();
    // The tabs leave each page room for every control placed on it.
    for (int page = 0; page < w().tnISO->count(); ++page) {
        // Each page is made the current one before its area is measured against its controls.
        w().tnISO->setCurrentIndex(page);
        const QWidget *area = w().tnISO->widget(page);
        // Only direct children have a geometry in the page's own coordinates; those nested deeper
        // are placed relative to another parent.
        for (const QWidget *control : area->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            EXPECT_TRUE(area->rect().contains(control->geometry()))
                << control->objectName().toStdString() << " does not fit in page " << page;
    }

    // A separator display shows its whole character: as much ink as the glyph drawn freely.
    TStaticText *display = w().stSubI;
    for (const QString glyph : {"^", "ü", "W"}) {
        display->setText(glyph);
        // The reference drawing has free space around the glyph, so nothing of it is cut off. It
        // uses the display's own font, else the two counts could not be compared.
        QImage free(40, 40, QImage::Format_RGB32);
        free.fill(Qt::white);
        QPainter painter(&free);
        painter.setFont(display->font());
        painter.setPen(Qt::black);
        painter.drawText(10, 30, glyph);
        painter.end();
        const QImage shown = display->grab().toImage();
        // contentsRect leaves out the frame of the display, whose dark lines would count as ink.
        EXPECT_EQ(inkColumns(shown, display->contentsRect()), inkColumns(free, free.rect()))
            << glyph.toStdString();
    }

    // A label grows with its caption, from where it stands.
    w().Label2->setText(QStringLiteral("Salida y más allá del borde"));
    EXPECT_EQ(w().Label2->pos(), QPoint(16, 64));
    // The width must hold the whole new caption as the label's font measures it, while the check
    // above keeps the left edge fixed.
    EXPECT_GE(w().Label2->width(), w().Label2->fontMetrics().horizontalAdvance(w().Label2->text()));
}

TEST_F(MainWindowTest, TabOrderFollowsTheLayout)
{
    // The focus chain is a ring that also holds widgets Tab does not stop at, so those are skipped
    // and the walk ends by count. At least one widget in the ring must accept Tab, or the loop
    // would not end.
    auto chain = [](QWidget *first, int count) {
        QStringList names;
        // The controls Tab reaches, from first on.
        for (QWidget *at = first; names.size() < count; at = at->nextInFocusChain())
            if (at->focusPolicy() & Qt::TabFocus)
                names << at->objectName();
        return names;
    };
    EXPECT_EQ(chain(w().edFileI, 4), QStringList({"edFileI", "edFileO", "btBrowseI", "btBrowseO"}));
    EXPECT_EQ(
        chain(w().edSepFldI, 18),
        QStringList({"edSepFldI", "edSepFldO", "edSepRegI", "edSepRegO", "edSepSubI", "edSepSubO",
                     "sgRepChar", "spFldI", "spRegI", "spSubI", "spFldO", "spRegO", "spSubO",
                     "Button1", "Button2", "chkIgnore", "edReep", "chkRepIndi"}));
    // Compared directly on the chain, without skipping: BitBtn2 must be the very next widget.
    EXPECT_EQ(w().BitBtn1->nextInFocusChain(), w().BitBtn2);
}

TEST_F(MainWindowTest, StartsWithTheDefaults)
{
    EXPECT_EQ(LeaderLength, 24);
    EXPECT_EQ(w().tnISO->activePage(), "Archivos");
    const QString chars = w().stFldI->text() + w().stRegI->text() + w().stSubI->text()
        + w().stFLdO->text() + w().stRegO->text() + w().stSubO->text();
    // The input separators 30, 29 and "^" come first, then the output ones 30, 29 and 31, as the
    // characters their displays show.
    EXPECT_EQ(chars, QString::fromLatin1("\x1E\x1D^\x1E\x1D\x1F"));
    QString header;
    QString row;
    for (int c = 0; c < 24; ++c) {
        // The header counts from 1 and the cells from 0, so the column headed 6 is leader position
        // 5.
        EXPECT_EQ(w().sgRepChar->cell(c, 0), QString::number(c + 1));
        const QString cell = w().sgRepChar->cell(c, 1);
        row += cell == KeepMarker ? QStringLiteral("~") : cell;
    }
    // A tilde stands for the keep marker. Positions 5 to 11 are set to "cam  22" and 17 to 19 to
    // "ua ", while the other 14 are taken from the input record.
    EXPECT_EQ(row, "~~~~~cam  22~~~~~ua ~~~~");
    EXPECT_TRUE(w().chkIgnore->isChecked());
    EXPECT_TRUE(w().chkRepIndi->isChecked());
    EXPECT_EQ(w().edReep->text(), "#");

    const ConversionSettings s = w().gatherSettings();
    const ConversionSettings core;
    // The window's starting grid and the engine's own defaults are kept in two places, and this
    // check ties them together: changing one means changing the other.
    EXPECT_EQ(s.leaderCells, core.leaderCells);
    EXPECT_EQ(s.subfieldIn, '^');
    EXPECT_EQ(s.subfieldOut, 31);
    EXPECT_EQ(s.indicator, std::optional<std::uint8_t>('#'));
}

TEST_F(MainWindowTest, SeparatorEditsAndTheirDisplayCharacters)
{
    // Numbers from 1 to 255 are taken, in decimal or as hexadecimal after "$", and read as DOS
    // characters: 129 is ü and 255 shows as a space. 0, 256, letters and an empty text leave the
    // display as it was.
    const struct
    {
        QString text;
        QString shown; // the display after typing text, starting from "^"
    } cases[] = {
        {"3", QString(QChar(3))},
        {"30", QString(QChar(30))},
        {"$1E", QString(QChar(30))},
        {"255", " "},
        {"129", "ü"},
        {"0", "^"},
        {"256", "^"},
        {"abc", "^"},
        {"", "^"},
    };
    for (const auto &c : cases) {
        // Typing 94 first puts "^" back into the display, so a rejected text can be told from one
        // that set a new character.
        w().edSepSubI->setText(QStringLiteral("94"));
        w().edSepSubI->setText(c.text);
        EXPECT_EQ(w().stSubI->text(), c.shown) << c.text.toStdString();
    }
    w().edSepSubO->setText(QStringLiteral("255"));
    // The setting follows the character displayed and not the number typed: 255 shows a space and
    // gives 32, and 129 shows ü, whose Windows-1252 byte is 0xFC.
    EXPECT_EQ(w().gatherSettings().subfieldOut, 32);
    w().edSepSubO->setText(QStringLiteral("129"));
    EXPECT_EQ(w().gatherSettings().subfieldOut, 0xFC);
}

TEST_F(MainWindowTest, EverySpinButtonStepsItsOwnEdit)
{
    const std::pair<TSpinButton *, TEdit *> pairs[] = {
        {w().spFldI, w().edSepFldI}, {w().spRegI, w().edSepRegI}, {w().spSubI, w().edSepSubI},
        {w().spFldO, w().edSepFldO}, {w().spRegO, w().edSepRegO}, {w().spSubO, w().edSepSubO},
    };
    // Stepping up once and down twice from 40 shows that both halves of each button reach this
    // edit: 41, then 39.
    for (auto [spin, edit] : pairs) {
        edit->setText(QStringLiteral("40"));
        spin->clickUp();
        EXPECT_EQ(edit->text(), "41") << edit->objectName().toStdString();
        spin->clickDown();
        spin->clickDown();
        EXPECT_EQ(edit->text(), "39") << edit->objectName().toStdString();
    }
    // Stepping stops at 255 and at 1, and a 0 already there stays. Text is read as far as it is a
    // number: "abc" counts as 0 and goes up to 1, "3x" counts as 3, and "$1E" is 30 and comes back
    // in decimal as 31.
    const struct
    {
        QString start;
        bool up;
        QString after;
    } cases[] = {
        {"255", true, "255"}, {"1", false, "1"}, {"0", false, "0"},   {"abc", false, "abc"},
        {"abc", true, "1"},   {"3x", true, "4"}, {"$1E", true, "31"},
    };
    for (const auto &c : cases) {
        w().edSepFldI->setText(c.start);
        c.up ? w().spFldI->clickUp() : w().spFldI->clickDown();
        EXPECT_EQ(w().edSepFldI->text(), c.after) << c.start.toStdString();
    }
    w().edSepFldI->setText(QStringLiteral("41"));
    w().spFldI->clickUp();
    // 42 is the code of "*": a step has to update the display just as typing does.
    EXPECT_EQ(w().stFldI->text(), "*");
}

TEST_F(MainWindowTest, AnEmptiedLeaderCellHoldsTheKeepMarkerAgain)
{
    w().sgRepChar->editCell(5, 1, QString());
    // Emptying a cell means keeping the input's byte, so the marker is put back in the grid and
    // the settings hold no value for that position.
    EXPECT_EQ(w().sgRepChar->cell(5, 1), KeepMarker);
    EXPECT_FALSE(w().gatherSettings().leaderCells[5]);
    w().sgRepChar->editCell(0, 1, QStringLiteral("xy"));
    // Only the first character of a cell counts, as a leader position is one byte.
    EXPECT_EQ(w().gatherSettings().leaderCells[0], std::optional<std::uint8_t>('x'));
    w().sgRepChar->editCell(1, 1, QStringLiteral("€"));
    // The euro sign is U+20AC but one byte, 0x80, in Windows-1252, the encoding the cells are
    // turned into.
    EXPECT_EQ(w().gatherSettings().leaderCells[1], std::optional<std::uint8_t>(0x80));
    // The keep marker looks empty, while the cell still holds it.
    auto *delegate = static_cast<QStyledItemDelegate *>(w().sgRepChar->itemDelegate());
    // The marker is hidden by the delegate when it is drawn. The stored cell keeps it, so code
    // that reads the grid must compare with KeepMarker and not with an empty text.
    EXPECT_EQ(delegate->displayText(KeepMarker, QLocale()), QString());
    EXPECT_EQ(delegate->displayText(QStringLiteral("c"), QLocale()), "c");
    EXPECT_EQ(w().sgRepChar->cell(2, 1), KeepMarker);
}

TEST_F(MainWindowTest, TheIndicatorOptions)
{
    w().edReep->setText(QString());
    // No indicator replacement can be reached in two ways, by an empty edit or by the unchecked
    // box. The box wins: further down it is cleared while the edit still holds "*x".
    EXPECT_FALSE(w().gatherSettings().indicator);
    w().edReep->setText(QStringLiteral("*x"));
    EXPECT_EQ(w().gatherSettings().indicator, std::optional<std::uint8_t>('*'));
    w().chkRepIndi->setChecked(false);
    EXPECT_FALSE(w().gatherSettings().indicator);
    w().chkIgnore->setChecked(false);
    EXPECT_FALSE(w().gatherSettings().ignoreLineBreaks);
}

TEST_F(MainWindowTest, ConvertWritesTheOutputAndShowsProgress)
{
    const std::string input = std::string("00050abcdefghijklmnopqrs") + "1#^a\r\nx\x1E\x1D";
    writeBytes(dir.path("in.iso"), input);
    // An output file that already exists has to be replaced whole, with none of its old bytes
    // left.
    writeBytes(dir.path("out.mrc"), "earlier");
    w().edFileI->setText(QString::fromStdString(dir.path("in.iso")));
    w().edFileO->setText(QString::fromStdString(dir.path("out.mrc")));
    EXPECT_EQ(w().lbFileI->text(), w().edFileI->text());
    EXPECT_EQ(w().lbFileO->text(), w().edFileO->text());
    w().Memo1->setPlainText(QStringLiteral("old"));

    pressConvertir();

    // Leader positions 5 to 11 and 17 to 19 are overwritten, so "abcdefg" becomes "cam  22" and
    // "mno" becomes "ua ". After it # turns into a space, ^ into 1F, and the line break is
    // dropped. The length 00050 is copied as it stands, not worked out again.
    EXPECT_EQ(readBytes(dir.path("out.mrc")),
              std::string("00050cam  22hijklua pqrs")
                  + "1 \x1F"
                    "ax\x1E\x1D");
    EXPECT_TRUE(boxes.requests.empty());
    EXPECT_EQ(fmBar->Label1->text(), "100");
    EXPECT_EQ(fmBar->pgISO->value(), 100);
    // The run must leave no trace on the screen: the progress window is hidden and the wait cursor
    // taken back, though the label and the bar keep their last value.
    EXPECT_FALSE(fmBar->isVisible());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // Not on the preview page: the memos are emptied and stay empty.
    EXPECT_TRUE(w().Memo1->toPlainText().isEmpty());
    EXPECT_TRUE(w().Memo2->toPlainText().isEmpty());
}

TEST_F(MainWindowTest, ThePreviewPageShowsTheBytesWithTheirDosGlyphs)
{
    writeBytes(dir.path("in.iso"),
               std::string("00050abcdefghijklmnopqrs") + "Probl\x8Ames#^\r\n\x1D");
    w().edFileI->setText(QString::fromStdString(dir.path("in.iso")));
    w().edFileO->setText(QString::fromStdString(dir.path("out.mrc")));
    // The preview page has to be the current one before Convert runs; on another page the memos
    // are left empty.
    w().tnISO->setCurrentIndex(2);
    w().Convert();
    // The preview shows bytes as DOS glyphs: 8A is è and 1D is ↔. The line break is left out here
    // too.
    EXPECT_EQ(w().Memo1->toPlainText(), QStringLiteral("00050abcdefghijklmnopqrsProblèmes#^↔"));
    // The # has become a space, and the ^ the output separator 1F, whose DOS glyph is ▼.
    EXPECT_EQ(w().Memo2->toPlainText(), QStringLiteral("00050cam  22hijklua pqrsProblèmes ▼↔"));
}

TEST_F(MainWindowTest, AMissingInputIsAMessageAndNothingElse)
{
    // A name that does not exist, a directory and an empty name must all be treated alike, as no
    // input file.
    for (const std::string &input : {dir.path("none.iso"), dir.root(), std::string()}) {
        boxes.requests.clear();
        writeBytes(dir.path("out.mrc"), "earlier");
        w().Memo1->setPlainText(QStringLiteral("kept"));
        w().edFileI->setText(QString::fromStdString(input));
        w().edFileO->setText(QString::fromStdString(dir.path("out.mrc")));
        pressConvertir();
        ASSERT_EQ(boxes.requests.size(), 1u);
        EXPECT_EQ(boxes.requests[0].kind, Request::Kind::Message);
        EXPECT_EQ(boxes.requests[0].text, "No existe archivo de entrada");
        // The input is checked before the output is opened and before the memos are emptied, so a
        // mistyped name costs neither the earlier output nor the preview.
        EXPECT_EQ(readBytes(dir.path("out.mrc")), "earlier");
        EXPECT_EQ(w().Memo1->toPlainText(), "kept");
        EXPECT_FALSE(fmBar->isVisible());
    }
}

TEST_F(MainWindowTest, AnOutputErrorReachesTheErrorBoxAfterTheScreenIsRestored)
{
    writeBytes(dir.path("in.iso"), std::string(5000, 'a'));
    // /dev/full is a Linux device that opens normally but fails each write for lack of space. It
    // tests an error during writing, while the other cases fail on opening the output.
    const struct
    {
        std::string output;
        std::string reason;
    } cases[] = {
        {"", "no existe el archivo o la carpeta"},
        {dir.root(), "es una carpeta"},
        {dir.path("missing/out.mrc"), "no existe el archivo o la carpeta"},
        {"/dev/full", "no queda espacio en el disco"},
    };
    for (const auto &c : cases) {
        boxes.requests.clear();
        bool screenRestoredFirst = false;
        // Replaces the usual responder so that the state of the screen can be read at the moment
        // the box is asked for. The progress window stays on top of others and could cover a box
        // shown too early.
        Dialogs::setResponder([&](const Request &r) {
            boxes.requests.push_back(r);
            screenRestoredFirst = !fmBar->isVisible() && !QApplication::overrideCursor();
            return Dialogs::Answer();
        });
        w().edFileI->setText(QString::fromStdString(dir.path("in.iso")));
        w().edFileO->setText(QString::fromStdString(c.output));
        pressConvertir();
        ASSERT_EQ(boxes.requests.size(), 1u) << c.output;
        EXPECT_EQ(boxes.requests[0].kind, Request::Kind::Error);
        EXPECT_TRUE(boxes.requests[0].text.contains(QString::fromStdString(c.reason)))
            << boxes.requests[0].text.toStdString();
        // The message quotes the output name exactly as given, so the empty one appears as a pair
        // of quotes.
        EXPECT_TRUE(boxes.requests[0].text.contains(QString::fromStdString("\"" + c.output + "\"")))
            << boxes.requests[0].text.toStdString();
        EXPECT_TRUE(screenRestoredFirst) << c.output;
    }
}

TEST_F(MainWindowTest, FileErrorsSpeakTheInterfaceLanguage)
{
    writeBytes(dir.path("in.iso"), "a#b");
    const std::string missing = dir.path("missing/out.mrc");
    // Gives the text of the error box, or the number of boxes if it is not exactly one, so that a
    // missing or doubled message shows in the comparison.
    auto errorOf = [&](const std::string &output) {
        boxes.requests.clear();
        w().edFileI->setText(QString::fromStdString(dir.path("in.iso")));
        w().edFileO->setText(QString::fromStdString(output));
        pressConvertir();
        const auto errors = boxes.texts(Request::Kind::Error);
        return errors.size() == 1 ? errors[0] : QStringLiteral("%1 errors").arg(errors.size());
    };
    const QString shownMissing = QString::fromStdString(missing);
    EXPECT_EQ(errorOf(missing),
              "No se puede crear el archivo de salida \"" + shownMissing
                  + "\": no existe el archivo o la carpeta");
    // Failing to create and failing to write have messages of their own; the reason after the
    // colon is a separate text that both can take.
    EXPECT_EQ(errorOf("/dev/full"),
              "No se puede escribir el archivo de salida \"/dev/full\": no queda espacio en el "
              "disco");

    // The first run wrote the texts into the Spanish file, where a translator finds them.
    const std::string spanish = readBytes(dir.path("Veldra-Español.ini"));
    // This needs the failed runs above to have come first. In the stored text %1 is the file name
    // and %2 the reason, and a translation has to keep both.
    EXPECT_NE(spanish.find("TLabel-msgCannotCreateOutput=No se puede crear el archivo de salida "
                           "\"%1\": %2\r\n"),
              std::string::npos);

    // Another language's file gives them in that language; a text it lacks stays as it was.
    writeBytes(dir.path("Veldra-English.ini"),
               "[fmVELDRA]\n"
               "TLabel-msgCannotCreateOutput=Cannot create the output file \"%1\": %2\n"
               "TLabel-msgNoSuchFile=no such file or folder\n"
               "TLabel-msgUnknownError=An unknown error ended the action.\n");
    ApplyLanguage("Veldra", "English");
    EXPECT_EQ(errorOf(missing),
              "Cannot create the output file \"" + shownMissing + "\": no such file or folder");
    // The English file has neither the message for a failed write nor the reason for a full disk,
    // so the whole sentence stays Spanish.
    EXPECT_EQ(errorOf("/dev/full"),
              "No se puede escribir el archivo de salida \"/dev/full\": no queda espacio en el "
              "disco");

    // Errors of no known kind; messages that are not the window's own pass as they are.
    boxes.requests.clear();
    // An exception that is not a std::exception has no text of its own, so the translated general
    // message is shown. The two after it do carry one, and it must appear unchanged, even with an
    // error number beside it.
    RunHandler([] { throw 42; });
    RunHandler([] { throw std::runtime_error("Invalid data type for 'OutDir'"); });
    RunHandler([] { throw EInOutError("two runs name one file", EINVAL); });
    EXPECT_EQ(boxes.texts(Request::Kind::Error),
              (std::vector<QString> {"An unknown error ended the action.",
                                     "Invalid data type for 'OutDir'", "two runs name one file"}));
}

TEST_F(MainWindowTest, ADashIsAFileNameLikeAnyOther)
{
    // Only the command-line converter takes "-" for standard input or output.
    const QString before = QDir::currentPath();
    // A bare "-" is a relative name, so the test moves into its own directory, where dir.path("-")
    // is the same file. The old directory is put back at the end, since it belongs to the whole
    // process.
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(dir.root())));
    writeBytes(dir.path("in.iso"), "a#b");
    writeBytes(dir.path("-"), "c#d");
    const struct
    {
        const char *input;
        const char *output;
        const char *written;
        std::string bytes;
    } cases[] = {
        {"-", "out.mrc", "out.mrc", "c d"},
        {"in.iso", "-", "-", "a b"},
    };
    // The order matters: the first case reads the file "-", which the second then overwrites.
    for (const auto &c : cases) {
        w().edFileI->setText(QString::fromLatin1(c.input));
        w().edFileO->setText(QString::fromLatin1(c.output));
        w().Convert();
        EXPECT_EQ(readBytes(dir.path(c.written)), c.bytes) << c.input << " to " << c.output;
    }
    EXPECT_TRUE(boxes.requests.empty());
    QDir::setCurrent(before);
}

TEST_F(MainWindowTest, EnterConvertsAndEscapeCloses)
{
    writeBytes(dir.path("in.iso"), "abc");
    w().show();
    w().edFileI->setText(QString::fromStdString(dir.path("in.iso")));
    w().edFileO->setText(QString::fromStdString(dir.path("out.mrc")));
    w().edFileO->setFocus();
    QTest::keyClick(w().edFileO, Qt::Key_Return);
    // Three bytes are shorter than a leader and lie in positions that are kept, so they come out
    // unchanged.
    EXPECT_EQ(readBytes(dir.path("out.mrc")), "abc");

    w().edFileI->setFocus();
    QTest::keyClick(w().edFileI, Qt::Key_Escape);
    // The window was shown at the start of the test; without that it would count as not visible
    // whatever Escape did.
    EXPECT_FALSE(w().isVisible());
}

TEST_F(MainWindowTest, BrowseTakesAConfirmedFileAndIgnoresACancel)
{
    // Answers are used up in the order of the requests: the first dialog is confirmed with a name,
    // the second cancelled.
    boxes.answers = {{mrOk, QStringLiteral("/data/new.iso")}, {mrCancel, {}}};
    w().btBrowseI->click();
    EXPECT_EQ(w().edFileI->text(), "/data/new.iso");
    EXPECT_EQ(w().lbFileI->text(), "/data/new.iso");
    w().btBrowseO->click();
    // A cancelled dialog must leave the edit as it was, here still empty.
    EXPECT_EQ(w().edFileO->text(), "");
    ASSERT_EQ(boxes.requests.size(), 2u);
    EXPECT_EQ(boxes.requests[0].kind, Request::Kind::OpenFile);
    // The filter is a row of pairs, a caption and then its patterns, split by "|". The first pair
    // takes all three kinds of input at once.
    EXPECT_EQ(boxes.requests[0].text,
              "ISO Files, CDS/ISIS databases and lines|*.ISO;*.MST;*.MRK|ISO Files|*.ISO|"
              "CDS/ISIS databases|*.MST|Mnemonic lines|*.MRK|Any file|*.*");
    EXPECT_EQ(boxes.requests[1].text, "ISO Files|*.ISO|Any file|*.*");
}

TEST_F(MainWindowTest, BatchModeAsksOnceThenConvertsAndEnds)
{
    writeBytes(dir.path("in.iso"), "x#y");
    // Batch mode needs the first argument to be exactly RUN in capitals; further ones are ignored.
    // A No to the question ends it with neither conversion nor message.
    const struct
    {
        QStringList arguments;
        int answer;
        std::vector<QString> messages;
        bool converted;
    } cases[] = {
        {{"veldra", "RUN"}, mrYes, {"Conversión ISO-MARC finalizada"}, true},
        {{"veldra", "RUN", "more"}, mrYes, {"Conversión ISO-MARC finalizada"}, true},
        {{"veldra", "RUN"}, mrNo, {}, false},
        {{"veldra", "run"}, mrYes, {}, false},
        {{"veldra", "RUNX"}, mrYes, {}, false},
        {{"veldra"}, mrYes, {}, false},
    };
    for (const auto &c : cases) {
        // A window starts its batch only once, so each case needs new windows. From here w() is
        // the new main window, and the arguments and file names are set on it before it is
        // activated.
        FreeApplicationForms();
        CreateApplicationForms();
        boxes.requests.clear();
        boxes.requests.clear();
        boxes.answers = {{c.answer, {}}};
        // Whether a case converted is read from the file's existence, so the output of the case
        // before has to go. std::remove does no harm when there is none.
        std::remove(dir.path("out.mrc").c_str());
        w().commandLine = c.arguments;
        w().edFileI->setText(QString::fromStdString(dir.path("in.iso")));
        w().edFileO->setText(QString::fromStdString(dir.path("out.mrc")));
        w().FormActivate();
        w().FormActivate(); // activated again: no second batch
        // value(1) gives an empty text when the list has no second entry, as in the last case.
        const bool batch = c.arguments.value(1) == "RUN";
        EXPECT_EQ(boxes.texts(Request::Kind::Confirmation).size(), batch ? 1u : 0u);
        EXPECT_EQ(boxes.texts(Request::Kind::Message), c.messages);
        EXPECT_EQ(FileExists(dir.path("out.mrc")), c.converted);
    }
}

TEST_F(MainWindowTest, BatchModeWithAMissingInputStillEndsButNotAsFinished)
{
    // The exit status (1) is seen in the running program: the end-to-end script.
    w().commandLine = QStringList {"veldra", "RUN"};
    w().edFileI->setText(QString::fromStdString(dir.path("none.iso")));
    w().FormActivate();
    // Comparing the whole list also shows that the message about a finished conversion did not
    // follow.
    EXPECT_EQ(boxes.texts(Request::Kind::Message),
              (std::vector<QString> {"No existe archivo de entrada"}));
}

TEST_F(MainWindowTest, TheWindowAndTheCommandLineGiveTheSameBytes)
{
    // 35 and $23 are the same number, the code of "#", given once in decimal and once in
    // hexadecimal, so both ways of writing are compared with the command line's reading of them.
    w().edSepFldI->setText(QStringLiteral("35"));
    w().edSepRegI->setText(QStringLiteral("$23"));
    w().edSepSubO->setText(QStringLiteral("255"));
    w().sgRepChar->editCell(0, 1, QStringLiteral("n"));
    w().sgRepChar->editCell(5, 1, QString());
    w().chkIgnore->setChecked(false);
    w().edReep->setText(QStringLiteral("*"));
    // Each option repeats one of the edits above. The leader numbers are the grid's column
    // indexes, counted from 0, not the numbers shown in its header.
    const ConvertOptions options = parseConvertOptions(
        {"--field-in", "35", "--record-in", "$23", "--subfield-out", "255", "--leader", "0=n",
         "--leader", "5=keep", "--keep-line-breaks", "--indicator", "*", "in", "out"});

    const ConversionSettings a = w().gatherSettings();
    const ConversionSettings &b = options.settings;
    // Compares nine members in one step. A setting added to ConversionSettings is not covered
    // until it is named in both lists, at the same place.
    EXPECT_EQ(std::tie(a.fieldIn, a.recordIn, a.subfieldIn, a.fieldOut, a.recordOut, a.subfieldOut,
                       a.leaderCells, a.ignoreLineBreaks, a.indicator),
              std::tie(b.fieldIn, b.recordIn, b.subfieldIn, b.fieldOut, b.recordOut, b.subfieldOut,
                       b.leaderCells, b.ignoreLineBreaks, b.indicator));

    const std::string input = std::string(VELDRA_TEST_DATA_DIR) + "/two-records.iso";
    w().edFileI->setText(QString::fromStdString(input));
    w().edFileO->setText(QString::fromStdString(dir.path("window.mrc")));
    w().Convert();
    convertFile(input, dir.path("command.mrc"), b);
    EXPECT_EQ(readBytes(dir.path("window.mrc")), readBytes(dir.path("command.mrc")));
    // Makes sure the conversion changed something; two plain copies of the input would pass the
    // check before it.
    EXPECT_NE(readBytes(dir.path("window.mrc")), readBytes(input));
}
