/*
 * Builds the notebook pages "Registros" and "Resultado" and keeps the choices made for a
 * conversion by records. The choices travel as one RecordChoices: choices() reads it from the
 * controls and setChoices() puts it back, while store() and restore() carry it to and from the
 * registry through those two. The lists are searched by item data, since the words shown change
 * with the language and showItemTexts() rewrites them. The profile list ends with an entry that
 * opens a file dialog, so m_lastProfile remembers the last real choice. The free functions name
 * the files written beside the output, and the last methods fit the output's name to the chosen
 * format.
 */
#include "shell/RecordPage.h"

#include "languages/LanguageFiles.h"
#include "platform/Form.h"
#include "records/RecordFormat.h"
#include "records/TextEncoding.h"
#include "records/mapping/Profile.h"
#include "registry/IsisReg.h"
#include "shell/RunReport.h"
#include "shell/VeldraMain.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The item data of the automatic encoding, which is also what store() writes. The word the user
// sees comes from "msgEncodingAutomatic".
const QString kAutomatic = QStringLiteral("auto");

// The list items that are words, not names: hidden labels of the main window, so the
// language files carry them like captions.
const struct
{
    // The key that messageText() is asked for. It is read as Latin-1, so it stays plain ASCII.
    const char *name;
    // The Spanish text, read as UTF-8 because of its accents and quotation marks.
    const char *text;
} kItemTexts[] = {
    {"msgEncodingAutomatic", "Automática"},
    {"msgProfileOther", "Otro…"},
    {"msgFormatMrk", "Líneas mnemónicas"},
    // The names of the file dialogs' kinds of file, before their patterns.
    {"msgFilterProfiles", "Perfiles"},
    {"msgFilterBadRecords", "Registros erróneos"},
    {"msgFilterReports", "Informes"},
    // What each built-in profile is for, shown as the tip of its item: "msgProfileAbout"
    // and the profile's name.
    {"msgProfileAboutcds",
     "La base de ejemplo CDS de CDS/ISIS (monografías) como registros "
     "bibliográficos MARC 21"},
    {"msgProfileAboutlilacs",
     "LILACS (literatura de ciencias de la salud): cada registro un "
     "artículo de revista, la revista en 773"},
    {"msgProfileAboutmarc",
     "Bases ISIS que ya guardan MARC 21 (como «marcuni»): se conservan "
     "las etiquetas; los indicadores son los dos primeros caracteres"},
    {"msgProfileAboutnone", "Sin correspondencia: cada campo conserva su etiqueta ISIS"},
};

// The order of the names is the order of the first items in the profile list.
QStringList builtInProfiles()
{
    QStringList names;
    for (const std::string &name : builtInProfileNames())
        names << QString::fromStdString(name);
    return names;
}

// Without a width the widget takes the size that fits its content, and without a height it keeps
// the height it then has. The widget is returned so that creating, captioning and placing can be
// nested in one expression.
template<class T>
T *placed(T *widget, int left, int top, int width = -1, int height = -1)
{
    if (width < 0)
        widget->adjustSize();
    widget->setGeometry(left, top, width < 0 ? widget->width() : width,
                        height < 0 ? widget->height() : height);
    return widget;
}

// Goes inside placed(), not around it: adjustSize() measures the caption, so the text has to be
// set before the widget is placed.
template<class T>
T *captioned(T *widget, const QString &caption)
{
    widget->setText(caption);
    return widget;
}

QString readText(const char *name)
{
    TRegValue value;
    RegIsis->ReadRegValue(AppKey, QString::fromLatin1(name), true, varString, value);
    return value.toText();
}

// A value of any other type than integer gives "otherwise"; any integer but 0 counts as true.
bool readFlag(const char *name, bool otherwise)
{
    TRegValue value;
    RegIsis->ReadRegValue(AppKey, QString::fromLatin1(name), true, varInteger, value);
    return value.type() == varInteger ? value.toInteger() != 0 : otherwise;
}

// "cat" and "cat." both become "cat.xml": the dot typed before a missing extension is the
// extension's own.
QString nameWithExtension(QString name, const QString &extension)
{
    if (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    return name + extension;
}

} // namespace

// Compares the absolute paths first, which works for an output not written yet, and then the
// canonical ones, which see through symbolic links. An empty "b" matches nothing, so an input not
// named yet does not count as a clash.
bool namesOneFile(const QString &a, const QString &b)
{
    if (b.isEmpty())
        return false;
    const QFileInfo x(a);
    const QFileInfo y(b);
    // canonicalFilePath() is empty for a file that does not exist. Without the check for that, two
    // different missing files would compare as the same one.
    return x.absoluteFilePath() == y.absoluteFilePath()
        || (!x.canonicalFilePath().isEmpty() && x.canonicalFilePath() == y.canonicalFilePath());
}

namespace {

// A file beside the output, its name with the extension given in place of the output's, or
// with "marker" before it where that would be the input or the output.
QString besideTheOutput(const QString &outputPath, const QString &inputPath,
                        const QString &extension, const QString &marker)
{
    // With no output named there is no folder or name to derive from, and the empty result leaves
    // the placeholder blank.
    if (outputPath.isEmpty())
        return QString();
    const QFileInfo output(outputPath);
    // Only the last extension is dropped: "cat.2024.xml" gives "cat.2024". A name such as ".xml"
    // has nothing before its dot, so the whole name is kept and the companion becomes ".xml.bad".
    QString name =
        output.completeBaseName().isEmpty() ? output.fileName() : output.completeBaseName();
    // For the output "out.bad" and the extension ".bad" this first gives "out.bad", which is the
    // output, so it becomes "out.bad.bad". If that is the input, the loop below tries
    // "out-bad.bad", then "out-bad2.bad", "out-bad3.bad" and so on, until the name is neither the
    // input nor the output.
    QString file = output.dir().filePath(name + extension);
    // An output of that extension itself ("out.bad") keeps its companion apart all the same.
    if (namesOneFile(file, outputPath))
        file += extension;
    // Nor does the companion of such a file converted again write over its input.
    for (int n = 1; namesOneFile(file, inputPath) || namesOneFile(file, outputPath); ++n)
        file = output.dir().filePath(name + marker + (n == 1 ? QString() : QString::number(n))
                                     + extension);
    return QDir::toNativeSeparators(file);
}

} // namespace

// The output "cat.xml" gives "cat.bad" in the same folder.
QString defaultBadFile(const QString &outputPath, const QString &inputPath)
{
    return besideTheOutput(outputPath, inputPath, QStringLiteral(".bad"), QStringLiteral("-bad"));
}

// The output "cat.xml" gives "cat.json"; when "cat.json" is the input, it gives "cat-report.json".
QString defaultReportFile(const QString &outputPath, const QString &inputPath)
{
    return besideTheOutput(outputPath, inputPath, QStringLiteral(".json"),
                           QStringLiteral("-report"));
}

QFont recordFont()
{
    // Fixed pitch first, so that the leader's and 008's positions stand in columns; the
    // scripts a fixed-pitch font lacks come from the fonts after it.
    QFont font(QStringLiteral("DejaVu Sans Mono"), 9);
    // The list replaces the single family given to the constructor, and its order is the order in
    // which a missing character is looked for.
    font.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Noto Sans Mono"),
                      QStringLiteral("Noto Sans Ethiopic"), QStringLiteral("Noto Sans Arabic"),
                      QStringLiteral("Noto Naskh Arabic"), QStringLiteral("Noto Sans Tamil"),
                      QStringLiteral("Noto Sans Hebrew"), QStringLiteral("Noto Sans"),
                      QStringLiteral("DejaVu Sans")});
    // Steers the choice towards another fixed-pitch font on a system that has none of the families
    // named.
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    return font;
}

// The order of the steps matters. The message texts are added first, then the lists and dialogs
// are made, and then showItemTexts() fills in the words, as it uses all of these. The signals are
// connected last, so filling the lists does not run their handlers. The form is the parent, so the
// page object is deleted with it.
RecordPage::RecordPage(TForm *form, TTabbedNotebook *notebook)
    : QObject(form), m_form(form), m_notebook(notebook)
{
    QWidget *page = notebook->addPage(QStringLiteral("Registros"));
    m_recordsPage = page;
    addRunReportTexts(form);
    for (const auto &t : kItemTexts)
        form->addMessageText(QString::fromLatin1(t.name), QString::fromUtf8(t.text));
    auto label = [&](const char *name, const QString &caption, int left, int top) {
        return placed(captioned(form->add(new TLabel(page), QString::fromLatin1(name)), caption),
                      left, top);
    };

    chkRecords = placed(captioned(form->add(new TCheckBox(page), QStringLiteral("chkRecords")),
                                  QStringLiteral("Convertir por registros (MARC 21)")),
                        8, 12, 300, 17);
    lbFormat = label("lbFormat", QStringLiteral("Formato de la salida"), 8, 44);
    cbFormat = placed(form->add(new TComboBox(page), QStringLiteral("cbFormat")), 176, 40, 225, 21);
    // The data is the format's name as recordFormatFromName() reads it, and it is also what the
    // registry stores.
    cbFormat->addItem(QStringLiteral("ISO 2709"), QStringLiteral("marc"));
    cbFormat->addItem(QStringLiteral("MARC 21 XML"), QStringLiteral("marcxml"));
    // The text is left empty here because it is a word: showItemTexts() fills it in the current
    // language, as it does for the automatic encoding and the last profile item.
    cbFormat->addItem(QString(), QStringLiteral("mrk"));
    lbProfile = label("lbProfile", QStringLiteral("Perfil"), 8, 76);
    cbProfile =
        placed(form->add(new TComboBox(page), QStringLiteral("cbProfile")), 176, 72, 225, 21);
    // A built-in profile has its name as both text and data, whereas a profile file has its name
    // as text and its whole path as data.
    for (const QString &name : builtInProfiles())
        cbProfile->addItem(name, name);
    // The user's own profiles (those "Correspondencias" saves) stand after the built-in ones.
    const QFileInfoList own =
        QDir(UserProfilesFolder())
            .entryInfoList({QStringLiteral("*.profile")}, QDir::Files, QDir::Name);
    // The path is absolute, as in useProfileFile(), so that a file already listed is found by
    // selectProfile() and not added a second time.
    for (const QFileInfo &file : own) {
        cbProfile->addItem(file.fileName(), file.absoluteFilePath());
        cbProfile->setItemData(cbProfile->count() - 1,
                               QDir::toNativeSeparators(file.absoluteFilePath()), Qt::ToolTipRole);
    }
    // This item has no data and is known by its position: showItemTexts(), profileChosen() and
    // selectProfile() all take count() - 1 for it. Anything added later has to go before it.
    cbProfile->addItem(QString());
    lbEncoding = label("lbEncoding", QStringLiteral("Codificación de la entrada"), 8, 108);
    cbEncoding =
        placed(form->add(new TComboBox(page), QStringLiteral("cbEncoding")), 176, 104, 225, 21);
    cbEncoding->addItem(QString(), kAutomatic);
    for (TextEncoding encoding : allTextEncodings()) {
        const QString name = QString::fromStdString(textEncodingName(encoding));
        cbEncoding->addItem(name, name);
    }
    chkIndicators =
        placed(captioned(form->add(new TCheckBox(page), QStringLiteral("chkIndicators")),
                         QStringLiteral("Indicadores en el texto del campo")),
               8, 136, 300, 17);
    lbOrganization =
        label("lbOrganization", QStringLiteral("Código de organización (003)"), 8, 164);
    edOrganization =
        placed(form->add(new TEdit(page), QStringLiteral("edOrganization")), 176, 160, 97, 21);
    lbBadFile = label("lbBadFile", QStringLiteral("Registros erróneos"), 8, 192);
    edBadFile = placed(form->add(new TEdit(page), QStringLiteral("edBadFile")), 176, 188, 225, 21);
    btBadFile = placed(captioned(form->add(new TButton(page), QStringLiteral("btBadFile")),
                                 QStringLiteral("Examinar")),
                       408, 186, 65, 25);
    lbReportFile = label("lbReportFile", QStringLiteral("Informe (JSON)"), 8, 220);
    edReportFile =
        placed(form->add(new TEdit(page), QStringLiteral("edReportFile")), 176, 216, 225, 21);
    btReportFile = placed(captioned(form->add(new TButton(page), QStringLiteral("btReportFile")),
                                    QStringLiteral("Examinar")),
                          408, 214, 65, 25);
    lbRecordNote = label("lbRecordNote",
                         QStringLiteral("Sin nombres, los erróneos y el informe van junto a la "
                                        "salida (NOMBRE.bad, NOMBRE.json)."),
                         8, 248);
    const QList<QWidget *> tabOrder = {chkRecords,    cbFormat,       cbProfile, cbEncoding,
                                       chkIndicators, edOrganization, edBadFile, btBadFile,
                                       edReportFile,  btReportFile};
    // Each call links two neighbours, so the pairs have to overlap to make one chain through the
    // whole list.
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);

    dgProfile = form->add(new TOpenDialog(form), QStringLiteral("dgProfile"));
    dgBadFile = form->add(new TOpenDialog(form), QStringLiteral("dgBadFile"));
    dgReportFile = form->add(new TOpenDialog(form), QStringLiteral("dgReportFile"));

    // Needs the lists, the three dialogs and the message texts to exist already.
    showItemTexts();

    QWidget *result = notebook->addPage(QStringLiteral("Resultado"));
    m_resultPage = result;
    const QFont font = recordFont();
    lbSummary = placed(captioned(form->add(new TLabel(result), QStringLiteral("lbSummary")),
                                 QStringLiteral("Resumen de la última conversión")),
                       8, 4);
    mmSummary = placed(form->add(new TMemo(result), QStringLiteral("mmSummary")), 8, 20, 466, 105);
    lbRecordView = placed(captioned(form->add(new TLabel(result), QStringLiteral("lbRecordView")),
                                    QStringLiteral("Primeros registros de la salida")),
                          8, 130);
    mmRecordView =
        placed(form->add(new TMemo(result), QStringLiteral("mmRecordView")), 8, 146, 466, 134);
    // The record view, in a window of its own that can be enlarged.
    btRecordView = placed(captioned(form->add(new TButton(result), QStringLiteral("btRecordView")),
                                    QStringLiteral("Origen y resultado…")),
                          344, 125, 130, 20);
    for (TMemo *memo : {mmSummary, mmRecordView}) {
        memo->setReadOnly(true);
        // A cursor for the keys too: the view is read and copied from by keyboard as well.
        memo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        memo->setFont(font);
    }
    // The summary's long lines wrap; the record lines keep their columns and scroll.
    mmSummary->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    mmRecordView->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Each record line reads from its tag on the left: a text whose first letter is Arabic
    // or Hebrew would otherwise turn its line right to left and put the tag after the text.
    QTextOption leftToRight = mmRecordView->document()->defaultTextOption();
    // The option is a copy of the document's own, so its other settings are kept, and the change
    // takes effect only once it is set back.
    leftToRight.setTextDirection(Qt::LeftToRight);
    mmRecordView->document()->setDefaultTextOption(leftToRight);

    // This signal also comes when code changes the index, so the tip follows selectProfile() as
    // well as the user.
    QObject::connect(cbProfile, &QComboBox::currentIndexChanged, this,
                     [this] { showProfileTip(); });
    // This one comes only from the user's own choice. With currentIndexChanged, the
    // setCurrentIndex() calls made in selectProfile() and after a cancelled dialog would run
    // profileChosen() again.
    QObject::connect(cbProfile, &QComboBox::activated, form,
                     [this](int index) { RunHandler([=, this] { profileChosen(index); }); });
    QObject::connect(btBadFile, &QPushButton::clicked, form, [this] {
        RunHandler([this] {
            if (dgBadFile->execute())
                edBadFile->setText(dgBadFile->fileName);
        });
    });
    QObject::connect(btReportFile, &QPushButton::clicked, form, [this] {
        RunHandler([this] {
            if (dgReportFile->execute())
                edReportFile->setText(dgReportFile->fileName);
        });
    });
}

// Can be run again after each change of language: items are found by their data or, for the last
// profile, by position, and the selection is not touched.
void RecordPage::showItemTexts()
{
    cbEncoding->setItemText(cbEncoding->findData(kAutomatic),
                            m_form->messageText(QStringLiteral("msgEncodingAutomatic")));
    cbProfile->setItemText(cbProfile->count() - 1,
                           m_form->messageText(QStringLiteral("msgProfileOther")));
    cbFormat->setItemText(cbFormat->findData(QStringLiteral("mrk")),
                          m_form->messageText(QStringLiteral("msgFormatMrk")));
    // Caption and pattern alternate between bars, as in "Perfiles|*.profile|Any file|*.*".
    auto filter = [this](const char *name, const char *pattern) {
        return m_form->messageText(QString::fromLatin1(name)) + QLatin1Char('|')
            + QLatin1String(pattern) + QStringLiteral("|Any file|*.*");
    };
    dgProfile->filter = filter("msgFilterProfiles", "*.profile");
    dgBadFile->filter = filter("msgFilterBadRecords", "*.bad");
    dgReportFile->filter = filter("msgFilterReports", "*.json");
    // The key is built from the name: "cds" asks for "msgProfileAboutcds". A new built-in profile
    // therefore needs its own entry in kItemTexts.
    for (const QString &name : builtInProfiles())
        cbProfile->setItemData(cbProfile->findData(name),
                               m_form->messageText(QStringLiteral("msgProfileAbout") + name),
                               Qt::ToolTipRole);
    // The list's own tip is a copy of the current item's. The index has not changed here, so no
    // signal would renew it.
    showProfileTip();
}

// An item without a tip of its own, such as the last one, shows its text instead.
void RecordPage::showProfileTip()
{
    // A built-in profile's tip says what it is for, a profile file's is its whole path.
    const QVariant tip = cbProfile->currentData(Qt::ToolTipRole);
    cbProfile->setToolTip(tip.isValid() ? tip.toString() : cbProfile->currentText());
}

// The last item is an action and not a profile. Every other item is remembered in m_lastProfile,
// to return to if the dialog is cancelled.
void RecordPage::profileChosen(int index)
{
    // The last item is "Otro…": a profile file of the user's own.
    if (index != cbProfile->count() - 1) {
        m_lastProfile = index;
        return;
    }
    // By now the list already stands on the last item. A file chosen moves it to that profile, and
    // a cancelled dialog moves it back to m_lastProfile, so the action does not stay selected.
    dgProfile->initialDir = profileFolder();
    if (dgProfile->execute())
        selectProfile(dgProfile->fileName);
    else
        cbProfile->setCurrentIndex(m_lastProfile);
}

// The folder in which the dialog opens: that of the profile file last chosen, else the user's
// profiles folder if it exists, else the folder of the shipped ones.
QString RecordPage::profileFolder() const
{
    // Read through m_lastProfile and not the current index, which is on the last item while the
    // dialog is being prepared.
    const QString current = cbProfile->itemData(m_lastProfile).toString();
    if (!current.isEmpty() && !builtInProfiles().contains(current))
        return QFileInfo(current).absolutePath();
    const QString user = UserProfilesFolder();
    if (!user.isEmpty() && QFileInfo(user).isDir())
        return user;
    return ShippedProfilesFolder();
}

// Takes a built-in name or a file's path; an empty text means "none". The path is compared as text
// and is not checked to exist, so a stored profile whose file has gone is still listed and
// selected.
void RecordPage::selectProfile(const QString &profile)
{
    const QString wanted = profile.isEmpty() ? QStringLiteral("none") : profile;
    int index = cbProfile->findData(wanted);
    if (index < 0) {
        // A profile file shows its name, which a narrow list keeps in sight; its folder is in
        // the tip.
        index = cbProfile->count() - 1;
        // The new item takes the place of the last one and pushes it down: with 6 items it goes in
        // at index 5 and the action moves to 6. The items before it keep their indexes, so
        // m_lastProfile stays valid.
        cbProfile->insertItem(index, QFileInfo(wanted).fileName(), wanted);
        cbProfile->setItemData(index, QDir::toNativeSeparators(wanted), Qt::ToolTipRole);
    }
    cbProfile->setCurrentIndex(index);
    m_lastProfile = index;
}

// The inverse of setChoices(): a field added to RecordChoices has to be handled in both, and in
// store() and restore() if it is to be remembered.
RecordChoices RecordPage::choices() const
{
    RecordChoices c;
    c.recordMode = chkRecords->isChecked();
    c.profile = cbProfile->currentData().toString();
    // Outside the list, no mapping is an empty profile; selectProfile() turns the empty text back
    // into "none".
    if (c.profile == QLatin1String("none"))
        c.profile.clear();
    c.encoding = cbEncoding->currentData().toString();
    c.indicatorsInText = chkIndicators->isChecked();
    c.organization = edOrganization->text().trimmed();
    c.badFile = edBadFile->text();
    c.reportFile = edReportFile->text();
    c.format = cbFormat->currentData().toString();
    return c;
}

void RecordPage::setChoices(const RecordChoices &c)
{
    chkRecords->setChecked(c.recordMode);
    selectProfile(c.profile);
    const int encoding = cbEncoding->findData(c.encoding.isEmpty() ? kAutomatic : c.encoding);
    // findData() gives -1 for a name not in the list, and the first item, the automatic one, is
    // then taken. An unknown format likewise falls back to ISO 2709 below.
    cbEncoding->setCurrentIndex(std::max(0, encoding));
    chkIndicators->setChecked(c.indicatorsInText);
    edOrganization->setText(c.organization);
    edBadFile->setText(c.badFile);
    edReportFile->setText(c.reportFile);
    cbFormat->setCurrentIndex(std::max(0, cbFormat->findData(c.format)));
}

void RecordPage::restore()
{
    // Starts from what the controls hold, so a value whose reading fails keeps its present
    // setting. The controls are set once, after all the reads.
    RecordChoices c = choices();
    // Each value on its own: one stored with a wrong type does not keep the others out.
    const std::function<void()> reads[] = {
        [&] { c.recordMode = readFlag("RecordMode", c.recordMode); },
        [&] { c.profile = readText("Profile"); },
        [&] { c.encoding = readText("Encoding"); },
        [&] { c.indicatorsInText = readFlag("IndicatorsInText", c.indicatorsInText); },
        [&] { c.organization = readText("Organization"); },
        [&] { c.badFile = readText("BadFile"); },
        [&] { c.reportFile = readText("ReportFile"); },
        [&] {
            // An empty text is no format, so the present one is kept. For the other texts empty
            // has a meaning: no profile, automatic encoding, or a default file name.
            const QString format = readText("Format");
            c.format = format.isEmpty() ? c.format : format;
        },
    };
    for (const auto &read : reads)
        RunHandler(read);
    setChoices(c);
}

// The value names have to match those in restore(). Flags are written as the integers 1 and 0,
// because readFlag() ignores any other type.
void RecordPage::store() const
{
    const RecordChoices c = choices();
    auto text = [](const char *name, const QString &value) {
        RegIsis->WriteRegValue(AppKey, QString::fromLatin1(name), true, TRegValue::text(value));
    };
    auto flag = [](const char *name, bool value) {
        RegIsis->WriteRegValue(AppKey, QString::fromLatin1(name), true,
                               TRegValue::integer(value ? 1 : 0));
    };
    flag("RecordMode", c.recordMode);
    text("Profile", c.profile);
    text("Encoding", c.encoding);
    flag("IndicatorsInText", c.indicatorsInText);
    text("Organization", c.organization);
    text("BadFile", c.badFile);
    text("ReportFile", c.reportFile);
    text("Format", c.format);
}

// The default names are shown as placeholders and not set as text. The fields stay empty until the
// user fills them, so the defaults keep following the input and output, and choices() returns
// empty names for them.
void RecordPage::filesChanged(const QString &inputPath, const QString &outputPath)
{
    edBadFile->setPlaceholderText(defaultBadFile(outputPath, inputPath));
    edReportFile->setPlaceholderText(defaultReportFile(outputPath, inputPath));
}

// Set as plain text, so that "<" or "&" in a record is shown as it stands and not read as markup.
void RecordPage::showResult(const QString &summary, const QString &recordLines)
{
    mmSummary->setPlainText(summary);
    mmRecordView->setPlainText(recordLines);
}

void RecordPage::showResultPage()
{
    m_notebook->setCurrentWidget(m_resultPage);
}

void RecordPage::showRecordsPage()
{
    m_notebook->setCurrentWidget(m_recordsPage);
}

void RecordPage::chooseRecordMode()
{
    chkRecords->setChecked(true);
    showRecordsPage();
}

// A file not listed yet is added to the list by selectProfile(). The path is made absolute so that
// the stored choice does not depend on the working folder.
void RecordPage::useProfileFile(const QString &path)
{
    selectProfile(QFileInfo(path).absoluteFilePath());
    chkRecords->setChecked(true);
}

// Prepares the dialog before it is shown; withFormatExtension() completes the name chosen in it.
// Outside the record mode the dialog is left as it was.
void RecordPage::prepareOutputDialog(TOpenDialog *dialog, const QString &typedName) const
{
    if (!chkRecords->isChecked())
        return;
    const QString extension = chosenFormatExtension();
    // The extension brings its own dot, so the pattern adds just the asterisk. Both values go in
    // with one arg() call, so a percent sign in the caption is not taken for a place to fill.
    dialog->filter = QStringLiteral("%1|*%2|Any file|*.*").arg(cbFormat->currentText(), extension);
    dialog->filterIndex = 1;
    if (typedName.isEmpty())
        return;
    // A name without an extension, or ending in a record format's, gets the format's; any
    // other extension is the user's own and stays.
    const QFileInfo typed(typedName);
    QString name = typedName;
    if (recordFormatOfFileName(typedName.toStdString())) {
        // The 1 is for the dot: a suffix of three letters takes four characters off the end, and
        // the new extension then brings its own dot.
        name.chop(typed.suffix().size() + 1);
        name += extension;
    } else if (typed.suffix().isEmpty()) {
        name = nameWithExtension(name, extension);
    }
    dialog->fileName = name;
}

// Unlike prepareOutputDialog(), this adds an extension but does not replace one: a name ending in
// another format's extension is returned unchanged, and formatTheOutputNames() can tell of the
// difference.
QString RecordPage::withFormatExtension(const QString &chosenName) const
{
    if (!chkRecords->isChecked() || chosenName.isEmpty()
        || !QFileInfo(chosenName).suffix().isEmpty())
        return chosenName;
    return nameWithExtension(chosenName, chosenFormatExtension());
}

// Item data that names no format gives the extension of RecordFormat::Marc, so there is a result
// in every case.
QString RecordPage::chosenFormatExtension() const
{
    const std::optional<RecordFormat> format =
        recordFormatFromName(cbFormat->currentData().toString().toStdString());
    return QString::fromStdString(recordFormatExtension(format.value_or(RecordFormat::Marc)));
}

// Gives the caption of the format that the output's extension stands for when it differs from the
// chosen one. The result is empty when they agree or when the extension belongs to no record
// format.
QString RecordPage::formatTheOutputNames(const QString &outputPath) const
{
    const std::optional<RecordFormat> named = recordFormatOfFileName(outputPath.toStdString());
    // Names are compared and not captions, as the caption of "mrk" changes with the language. With
    // "marc" chosen and an output named as "marcxml", the result is "MARC 21 XML".
    if (!named || recordFormatName(*named) == cbFormat->currentData().toString().toStdString())
        return QString();
    return cbFormat->itemText(cbFormat->findData(QString::fromStdString(recordFormatName(*named))));
}

// The caption in the current language, for showing to the user; the format's fixed name is in the
// item data.
QString RecordPage::chosenFormatName() const
{
    return cbFormat->currentText();
}
