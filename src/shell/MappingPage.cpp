/*
 * Shows how the ISIS tags of an input file map to MARC 21, and lets the user change that by hand
 * and save it as a profile. A survey of the input fills the left columns; the chosen profile, or a
 * proposal made from the survey, fills the last three through followProfile and showTargets. The
 * targets shown stay in m_shown as a baseline: cells that differ from it are the edits, and these
 * laid over m_baseText give the text that is checked and saved. m_filling marks the page's own
 * writes to the table, and showStatus words the resulting state.
 */
#include "shell/MappingPage.h"

#include "languages/LanguageFiles.h"
#include "platform/Dialogs.h"
#include "platform/Form.h"
#include "records/TextEncoding.h"
#include "records/mapping/Profile.h"
#include "records/proposal/ProfileProposal.h"
#include "shell/RecordPage.h"
#include "shell/SurveyRunController.h"
#include "shell/VeldraBar.h"
#include "shell/VeldraMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QSaveFile>
#include <QTableWidget>

#include <algorithm>
#include <utility>

namespace {

// The page's words that are no caption of a control: hidden labels of the main window, so
// that the language files carry them.
const struct
{
    const char *name;
    // UTF-8. The places %1, %2 and so on are filled by number, so a translation may move them but
    // must keep them.
    const char *text;
} kTexts[] = {
    {"msgMapColumnName", "Nombre"},
    {"msgMapColumnRecords", "Reg."},
    {"msgMapRecordsTip", "Los registros que tienen el campo"},
    {"msgMapColumnRepeats", "Repet."},
    {"msgMapColumnSample", "Muestra"},
    {"msgMapColumnIndicators", "Indic."},
    {"msgMapColumnSubfields", "Subcampos"},
    {"msgMapRepeatsTip", "Las veces que el campo está, como mucho, en un registro"},
    {"msgMapEditTip",
     "Se cambia a mano: la etiqueta MARC (o drop), los dos indicadores (1 _, main "
     "nonfiling) y los subcampos (^a=t ^b=-)"},
    {"msgMapLocalTip", "Sin regla en el perfil: va a un campo local"},
    {"msgMapInput", "Entrada: %1"},
    {"msgMapNoInput", "Elija la entrada en «Archivos»; sus campos se leen al abrir esta página."},
    {"msgMapNotRead", "Pulse «Leer la entrada» para ver sus campos."},
    {"msgMapCancelled", "Lectura de la entrada cancelada."},
    {"msgMapSummary", "%1 registros, %2 campos. Perfil %3: %4 a MARC 21, %5 locales, %6 fuera."},
    {"msgMapSummaryKept",
     "%1 registros, %2 campos. Sin perfil: cada campo conserva su etiqueta ISIS."},
    {"msgMapOtherInput", "La entrada de «Archivos» es otra: pulse «Leer la entrada»."},
    {"msgMapProposal", "propuesto"},
    {"msgMapDropChanges",
     "La tabla tiene cambios sin guardar. ¿Dejarlos y mostrar el perfil %1, elegido en "
     "«Registros»?"},
    {"msgMapNotFollowing",
     "La tabla no sigue el perfil elegido en «Registros» (%1): «Guardar perfil…» la guarda y "
     "la elige."},
    {"msgMapGuessed", "En amarillo, las que la propuesta adivina: revíselas."},
    {"msgMapProfileUnusable", "El perfil no sirve: %1"},
    {"msgMapTableUnusable", "Los cambios no forman un perfil: %1"},
    {"msgMapSaved", "Perfil guardado en %1 y elegido en «Registros»."},
    {"msgMapReplaceProfile", "El perfil %1 ya existe. ¿Reemplazarlo?"},
    {"msgMapCannotSave", "No se puede guardar el perfil %1: %2"},
    {"msgMapNothingToSave", "La tabla está vacía: lea la entrada primero."},
};

// The width the page's controls take, from its left margin to its right.
constexpr int kPageWidth = 466;

// Gives the widget back with its own type, so that creating, captioning and placing nest in one
// expression.
template<class T>
T *placed(T *widget, int left, int top, int width, int height)
{
    widget->setGeometry(left, top, width, height);
    return widget;
}

template<class T>
T *captioned(T *widget, const QString &caption)
{
    widget->setText(caption);
    return widget;
}

QString fromUtf8(const std::string &text)
{
    // The length is passed, so that a NUL inside the text does not end it.
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// One line of a text, counted as the profile reader counts them.
QString lineOf(const std::string &text, int number)
{
    const QStringList lines =
        fromUtf8(text).split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    // Numbers start at 1; one outside the text gives an empty string.
    return number >= 1 && number <= lines.size() ? lines[number - 1].trimmed() : QString();
}

// An input the survey reads as record mode does: any file but a folder (a FIFO too).
bool readable(const QFileInfo &input)
{
    return input.exists() && !input.isDir();
}

QTableWidgetItem *readOnlyItem(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    // ItemIsEditable is left out, so the edit triggers of the table do nothing on these cells.
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

QTableWidgetItem *numberItem(std::uint64_t n)
{
    // Plain digits without group separators: showTargets and edits read the tag back from this
    // text with toInt.
    QTableWidgetItem *item = readOnlyItem(QString::number(n));
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

} // namespace

// Needs form->tnISO, form->recordPage and form->edFileI in place, since it inserts a page, reads
// the chosen profile and listens to all three. The signals are connected after the controls exist
// because their handlers lead to showStatus, which writes to the labels and buttons.
MappingPage::MappingPage(TfmVELDRA *form) : QObject(form), m_form(form)
{
    for (const auto &t : kTexts)
        form->addMessageText(QString::fromLatin1(t.name), QString::fromUtf8(t.text));
    TTabbedNotebook *notebook = form->tnISO;
    // Right after the page named "Registros", or last when there is none.
    int after = notebook->count();
    for (int i = 0; i < notebook->count(); ++i)
        if (notebook->widget(i)->objectName() == QLatin1String("Registros"))
            after = i + 1;
    m_page = notebook->insertPage(after, QStringLiteral("Correspondencias"));

    // The two labels show what the page holds, no caption: the language files leave them out.
    lbMapInput = placed(new TLabel(m_page), 8, 4, kPageWidth, 16);
    lbMapInput->setObjectName(QStringLiteral("lbMapInput"));
    tbFields = placed(new QTableWidget(0, ColumnCount, m_page), 8, 22, kPageWidth, 196);
    tbFields->setObjectName(QStringLiteral("tbFields"));
    // Every column in sight beside the scroll bar; the sample, cut shortest, has its whole
    // text in its tip.
    const int widths[ColumnCount] = {32, 76, 44, 42, 52, 50, 86, 62};
    // The widths add up to 444 of the table's 466, which leaves 22 for the frame and the scroll
    // bar.
    for (int c = 0; c < ColumnCount; ++c)
        tbFields->setColumnWidth(c, widths[c]);
    tbFields->horizontalHeader()->setStretchLastSection(true);
    tbFields->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tbFields->verticalHeader()->hide();
    tbFields->verticalHeader()->setDefaultSectionSize(tbFields->fontMetrics().height() + 4);
    tbFields->horizontalHeader()->setHighlightSections(false);
    tbFields->setSelectionMode(QAbstractItemView::SingleSelection);
    tbFields->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                              | QAbstractItemView::AnyKeyPressed);
    tbFields->setWordWrap(false);
    lbMapStatus = placed(new TLabel(m_page), 8, 220, kPageWidth, 30);
    lbMapStatus->setObjectName(QStringLiteral("lbMapStatus"));
    lbMapStatus->setWordWrap(true);
    lbMapStatus->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    btSurvey = placed(captioned(form->add(new TButton(m_page), QStringLiteral("btSurvey")),
                                QStringLiteral("Leer la entrada")),
                      8, 254, 105, 25);
    btPropose = placed(captioned(form->add(new TButton(m_page), QStringLiteral("btPropose")),
                                 QStringLiteral("Proponer")),
                       120, 254, 89, 25);
    btSaveProfile =
        placed(captioned(form->add(new TButton(m_page), QStringLiteral("btSaveProfile")),
                         QStringLiteral("Guardar perfil…")),
               364, 254, 110, 25);
    dgSaveProfile = form->add(new TOpenDialog(form), QStringLiteral("dgSaveProfile"));
    dgSaveProfile->forSaving = true;
    QWidget::setTabOrder(tbFields, btSurvey);
    QWidget::setTabOrder(btSurvey, btPropose);
    QWidget::setTabOrder(btPropose, btSaveProfile);

    m_run = new SurveyRunController(this);
    connect(m_run, &SurveyRunController::finished, this,
            [this](const InputSurvey &s) { RunHandler([&] { surveyFinished(s); }); });
    // A cancelled run leaves no survey behind, so the page reads the input again when it is next
    // shown.
    connect(m_run, &WorkerRun::cancelled, this, [this] {
        RunHandler([this] {
            surveyStopped();
            clearSurvey(text("msgMapCancelled"));
        });
    });
    connect(m_run, &WorkerRun::failed, this,
            [this](const QString &error, const std::exception_ptr &failure) {
                // The window is enabled and the table emptied before the failure is raised again,
                // so that the page is in order when the error shows.
                surveyStopped();
                RunHandler([&] { clearSurvey(error); });
                // The error box words the failure by its kind, as for any handler that failed.
                RunHandler([&] { std::rethrow_exception(failure); });
            });
    connectHandler(btSurvey, &QPushButton::clicked, this, &MappingPage::survey);
    connectHandler(btPropose, &QPushButton::clicked, this, &MappingPage::propose);
    connectHandler(btSaveProfile, &QPushButton::clicked, this, &MappingPage::saveProfile);
    // itemChanged comes for the page's own writes too; cellChanged tells them apart by m_filling.
    connect(tbFields, &QTableWidget::itemChanged, this,
            [this](QTableWidgetItem *item) { RunHandler([=, this] { cellChanged(item); }); });
    connect(notebook, &QTabWidget::currentChanged, this,
            [this](int index) { RunHandler([=, this] { pageShown(index); }); });
    connect(form->recordPage->cbProfile, &QComboBox::currentIndexChanged, this,
            [this] { RunHandler([this] { profileChanged(); }); });
    // Naming another input reads nothing yet; it only lets the status say that the table belongs
    // to a different one.
    connect(form->edFileI, &QLineEdit::textChanged, this, [this] { showStatus(); });

    // There are no rows yet: following the profile here readies m_compiled for the first survey.
    showItemTexts();
    followChosenProfile();
}

QString MappingPage::text(const char *name) const
{
    return m_form->messageText(QString::fromLatin1(name));
}

// Fetches the texts anew through messageText, so that it can be called again once the labels hold
// another language.
void MappingPage::showItemTexts()
{
    // "ISIS" and "MARC" are names, the same in every language.
    const QStringList labels = {QStringLiteral("ISIS"),         text("msgMapColumnName"),
                                text("msgMapColumnRecords"),    text("msgMapColumnRepeats"),
                                text("msgMapColumnSample"),     QStringLiteral("MARC"),
                                text("msgMapColumnIndicators"), text("msgMapColumnSubfields")};
    // The labels come first: horizontalHeaderItem gives null for a column whose header item has
    // not been made.
    tbFields->setHorizontalHeaderLabels(labels);
    tbFields->horizontalHeaderItem(RecordsColumn)->setToolTip(text("msgMapRecordsTip"));
    tbFields->horizontalHeaderItem(RepeatsColumn)->setToolTip(text("msgMapRepeatsTip"));
    for (int c = MarcTagColumn; c <= SubfieldsColumn; ++c)
        tbFields->horizontalHeaderItem(c)->setToolTip(text("msgMapEditTip"));
    dgSaveProfile->filter = m_form->messageText(QStringLiteral("msgFilterProfiles"))
        + QStringLiteral("|*.profile|Any file|*.*");
    showStatus();
}

void MappingPage::setProgressWindow(TfmBar *bar)
{
    m_bar = bar;
    connect(m_run, &WorkerRun::progress, bar, &TfmBar::showPercent);
    connect(bar->btCancel, &QPushButton::clicked, this, [this] {
        // The button belongs to the progress window, not to the survey: a press while no survey
        // runs is ignored.
        if (!m_run->isRunning())
            return;
        // This is a request: the main window stays disabled until the run reports its end.
        // Disabling the button keeps the request from being made twice.
        m_run->cancel();
        m_bar->btCancel->setEnabled(false);
    });
}

bool MappingPage::isSurveying() const
{
    return m_run->isRunning();
}

// A proposal counts as unsaved even with no cell touched, as nothing but this table holds it.
bool MappingPage::hasUnsavedWork() const
{
    return m_proposed || !edits().empty();
}

QString MappingPage::chosenProfileName() const
{
    const QString chosen = m_form->recordPage->choices().profile;
    // An empty choice goes by the name "none", as in followChosenProfile; a path is cut to its
    // file name.
    return chosen.isEmpty() ? QStringLiteral("none") : QFileInfo(chosen).fileName();
}

void MappingPage::profileChanged()
{
    // A proposal or cells changed by hand are not dropped unasked: the page asks when it is
    // shown next.
    if (!hasUnsavedWork()) {
        followChosenProfile();
        return;
    }
    // The change stays pending, and clearing m_changeAsked lets the page ask once for this new
    // choice even if it asked about an earlier one.
    m_profileChanged = true;
    m_changeAsked = false;
    showStatus();
}

// Runs for a change to any tab. A pending profile change is settled before the input is looked at,
// because a survey started here fills the table from the profile followed by then.
void MappingPage::pageShown(int index)
{
    if (m_form->tnISO->widget(index) != m_page)
        return;
    // The exchange marks the question as asked whatever the answer. After No the pending flag
    // stays up, so the status goes on saying that the table does not follow the choice, but
    // showing the page again does not repeat the question.
    if (m_profileChanged && !std::exchange(m_changeAsked, true)
        && Dialogs::ConfirmYesNo(text("msgMapDropChanges").arg(chosenProfileName()), mrNo) == mrYes)
        followChosenProfile();
    // The input is read once; again when it is another file or was written since.
    const QString input = m_form->edFileI->text();
    const QFileInfo file(input);
    if (input.isEmpty() || !readable(file))
        return;
    // The time is compared as well as the path, so a file rewritten under the same name is read
    // again. After a failed or cancelled read m_survey is empty, which also leads to a new one.
    if (m_survey && input == m_surveyedPath && file.lastModified() == m_surveyedTime)
        return;
    survey();
}

// Starts the read; its result arrives in the handlers the constructor connected to finished,
// cancelled and failed. Each of them goes through surveyStopped, which undoes the disabling done
// here.
void MappingPage::survey()
{
    if (m_run->isRunning())
        return;
    const QString input = m_form->edFileI->text();
    if (input.isEmpty() || !readable(QFileInfo(input))) {
        Dialogs::ShowMessage(QStringLiteral("No existe archivo de entrada"));
        return;
    }
    const RecordChoices choices = m_form->recordPage->choices();
    SurveyOptions options;
    // With "auto" the encoding stays as SurveyOptions starts out.
    if (choices.encoding != QLatin1String("auto"))
        options.encoding = textEncodingFromName(choices.encoding.toStdString());
    options.subfieldDelimiter = m_form->gatherSettings().subfieldIn;
    // Noted before the read starts: a write to the file during the read gives it a later time than
    // this one, so pageShown reads it again.
    m_surveyedPath = input;
    m_surveyedTime = QFileInfo(input).lastModified();
    // The window takes no input until the survey ends; the progress window shows and stops it.
    m_form->setEnabled(false);
    if (m_bar) {
        m_bar->showPercent(0);
        m_bar->showCancel(true);
        m_bar->show();
        m_bar->raise();
    }
    m_run->start({fileSystemPath(input)}, std::move(options));
}

// The counterpart of the steps in survey; an end of a run that skipped it would leave the main
// window disabled.
void MappingPage::surveyStopped()
{
    if (m_bar) {
        m_bar->showCancel(false);
        m_bar->hide();
    }
    m_form->setEnabled(true);
}

void MappingPage::surveyFinished(const InputSurvey &survey)
{
    surveyStopped();
    // A proposal was for the input before: the table follows the chosen profile again.
    if (m_proposed)
        followChosenProfile();
    showSurvey(survey);
    // A waiting proposal is made only now, because propose works from the m_survey that showSurvey
    // has just stored. The exchange clears the request, so that the next read does not propose
    // again.
    if (std::exchange(m_proposeWhenRead, false))
        propose();
}

void MappingPage::clearSurvey(const QString &why)
{
    m_proposeWhenRead = false;
    // An empty survey removes the rows and their entries in m_shown. showSurvey also stores it, so
    // m_survey is reset afterwards: otherwise it would pass for an input that was read and had no
    // records.
    showSurvey(InputSurvey());
    m_survey.reset();
    m_surveyedPath.clear();
    // Set after showSurvey, which clears the note.
    m_surveyNote = why;
    showStatus();
}

// Fills the columns up to the sample. showTargets adds the three MARC columns for the rows made
// here, so it has to come last.
void MappingPage::showSurvey(const InputSurvey &survey)
{
    m_survey = survey;
    m_surveyNote.clear();
    // Setting items raises itemChanged; with the flag up cellChanged ignores it instead of taking
    // the cell for one edited by hand.
    m_filling = true;
    tbFields->clearContents();
    tbFields->setRowCount(int(survey.tags.size()));
    for (int row = 0; row < int(survey.tags.size()); ++row) {
        const TagSurvey &tag = survey.tags[std::size_t(row)];
        QTableWidgetItem *tagItem = numberItem(std::uint64_t(tag.tag));
        tbFields->setItem(row, TagColumn, tagItem);
        QTableWidgetItem *name = readOnlyItem(fromUtf8(tag.name));
        name->setToolTip(name->text());
        tbFields->setItem(row, NameColumn, name);
        tbFields->setItem(row, RecordsColumn, numberItem(tag.records));
        tbFields->setItem(row, RepeatsColumn, numberItem(tag.mostRepeats));
        QTableWidgetItem *sample = readOnlyItem(fromUtf8(tag.sample));
        sample->setToolTip(sample->text());
        tbFields->setItem(row, SampleColumn, sample);
    }
    m_filling = false;
    showTargets();
}

void MappingPage::followChosenProfile()
{
    const QString chosen = m_form->recordPage->choices().profile;
    const std::string name = chosen.isEmpty() ? std::string("none") : chosen.toStdString();
    const std::vector<std::string> builtIn = builtInProfileNames();
    // Built-in names are tried first: a choice is taken for a file path only when it equals none
    // of them.
    if (std::find(builtIn.begin(), builtIn.end(), name) != builtIn.end()) {
        followProfile(builtInProfileText(name), chosen.isEmpty() ? QStringLiteral("none") : chosen);
        return;
    }
    // A profile file: read as a run reads it, so that its errors are the ones a run says.
    try {
        // Called for its errors alone. The text is read again below because the table needs the
        // lines as written, comments included, for the tips and as the base of the edits.
        loadProfile(fileSystemPath(chosen));
    } catch (const ProfileError &e) {
        // The table does follow the choice, though it is unusable, so nothing stays pending. With
        // m_compiled empty showTargets gives blank cells that cannot be edited, and m_profileError
        // blocks saving.
        m_profileChanged = false;
        m_proposed = false;
        m_baseText.clear();
        m_baseSource = QFileInfo(chosen).fileName();
        m_compiled.reset();
        m_profileError = QString::fromUtf8(e.what());
        showTargets();
        return;
    }
    QFile file(chosen);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    followProfile(bytes.toStdString(), QFileInfo(chosen).fileName());
}

// Makes profileText the base of the table. Edits by hand and the mark of a proposal are lost, as
// showTargets writes the MARC cells anew.
void MappingPage::followProfile(const std::string &profileText, const QString &source)
{
    m_profileChanged = false;
    m_proposed = false;
    m_keepsTags = false;
    m_baseSource = source;
    m_baseText = profileText;
    m_profileError.clear();
    m_compiled.reset();
    try {
        Profile profile = parseProfile(m_baseText, source.toStdString());
        // Without mapping every tag is kept: the table's rules stand beside "* =".
        m_keepsTags = !profile.mapping;
        if (!profile.mapping) {
            // One rule that keeps the tags takes the place of the text, so that edits have a
            // mapping to join: when tag 24 is changed to 245, it gets a rule of its own and the
            // other tags stay as they are.
            m_baseText = "*  =\n";
            profile = parseProfile(m_baseText, source.toStdString());
        }
        m_compiled = std::make_unique<CompiledProfile>(std::move(profile));
    } catch (const ProfileError &e) {
        m_profileError = QString::fromUtf8(e.what());
    }
    showTargets();
}

void MappingPage::propose()
{
    // The proposal is for the input named now: read first when it was not.
    if (!m_survey || m_form->edFileI->text() != m_surveyedPath) {
        // Remembered for surveyFinished, which calls propose again when the read is done; a
        // cancelled or failed read drops it in clearSurvey.
        m_proposeWhenRead = true;
        survey();
        return;
    }
    const ProfileProposal proposal = proposeProfile(*m_survey);
    // Kept by ISIS tag, so that showTargets finds the evidence for a row; emplace keeps the first
    // rule of a tag.
    m_proposedRules.clear();
    for (const ProposedRule &rule : proposal.rules)
        m_proposedRules.emplace(rule.isisTag, rule);
    followProfile(proposal.text(), QFileInfo(proposedProfilePath()).fileName());
    // Set after followProfile, which clears it. The second showTargets then adds the evidence and
    // the colour of the guesses.
    m_proposed = true;
    showTargets();
}

// Writes the MARC columns from m_compiled and makes them the new baseline. m_shown gets one entry
// for each row, in row order, because edits and cellChanged look it up by row number. Without a
// usable profile the targets stay blank.
void MappingPage::showTargets()
{
    m_filling = true;
    m_shown.clear();
    m_tableError.clear();
    m_guesses = 0;
    for (int row = 0; row < tbFields->rowCount(); ++row) {
        const int tag = tbFields->item(row, TagColumn)->text().toInt();
        TagTarget target;
        if (m_compiled)
            target = targetOfTag(*m_compiled, tag);
        m_shown.push_back(target);
        // Comes before the flags, tips and colour: showTarget puts new items in the cells, and
        // what was set on the old ones would be lost.
        showTarget(row, target.target, target.local);
        // A tag no rule can name (above 999), or a profile that cannot be used, is not edited.
        const bool editable = m_compiled && tag <= 999;
        for (int c = MarcTagColumn; c <= SubfieldsColumn; ++c) {
            QTableWidgetItem *item = tbFields->item(row, c);
            item->setFlags(editable ? item->flags() | Qt::ItemIsEditable
                                    : item->flags() & ~Qt::ItemIsEditable);
            // The rule's line, with its comment: what a proposal found.
            item->setToolTip(target.line > 0    ? lineOf(m_baseText, target.line)
                                 : target.local ? text("msgMapLocalTip")
                                                : QString());
        }
        // What the proposal found and how sure it is; a guess stands out, to be reviewed.
        const auto proposed = m_proposed ? m_proposedRules.find(tag) : m_proposedRules.end();
        if (proposed == m_proposedRules.end())
            continue;
        const ProposedRule &rule = proposed->second;
        // A guess counts only when its rule is placed: of two guessed rules, one Placed and one
        // not, the first alone is coloured and added to m_guesses.
        const bool guessed = rule.sureness == ProposedRule::Sureness::Guessed
            && rule.placement == ProposedRule::Placement::Placed;
        for (int c = MarcTagColumn; c <= SubfieldsColumn; ++c) {
            QTableWidgetItem *item = tbFields->item(row, c);
            item->setToolTip(fromUtf8(rule.evidence + "; " + surenessText(rule.sureness)));
            if (guessed)
                item->setBackground(QColor(0xff, 0xf0, 0xb0));
        }
        m_guesses += guessed ? 1 : 0;
    }
    m_filling = false;
    showStatus();
}

void MappingPage::showTarget(int row, const RuleTarget &target, bool local)
{
    const QString cells[] = {fromUtf8(target.tag), fromUtf8(target.indicators),
                             fromUtf8(target.subfields)};
    // cells has the order of the columns, so tag, indicators and subfields must stay next to each
    // other in the column enumeration.
    for (int c = MarcTagColumn; c <= SubfieldsColumn; ++c) {
        auto *item = new QTableWidgetItem(cells[c - MarcTagColumn]);
        // A local field is where the profile leaves a tag it has no rule for: set apart.
        QFont font = item->font();
        font.setItalic(local);
        item->setFont(font);
        // The table owns the new item and deletes the one it replaces, so a pointer to a MARC cell
        // must not be kept across a call.
        tbFields->setItem(row, c, item);
    }
}

RuleTarget MappingPage::cellsOf(int row) const
{
    auto cell = [&](int column) {
        const QTableWidgetItem *item = tbFields->item(row, column);
        // simplified trims the ends and joins runs of blanks: " ^a=t   ^b=- " becomes "^a=t ^b=-",
        // so spacing alone makes no edit.
        return item ? item->text().simplified().toStdString() : std::string();
    };
    return {cell(MarcTagColumn), cell(IndicatorsColumn), cell(SubfieldsColumn)};
}

// Compares the cells with what was shown instead of recording changes, so a cell typed back to its
// old text is no longer an edit. An edit carries the rule's line as well as the targets before and
// after; m_shown and m_baseText must therefore come from the same profile.
std::vector<TargetEdit> MappingPage::edits() const
{
    std::vector<TargetEdit> out;
    for (int row = 0; row < tbFields->rowCount() && std::size_t(row) < m_shown.size(); ++row) {
        const RuleTarget now = cellsOf(row);
        const TagTarget &was = m_shown[std::size_t(row)];
        if (now != was.target)
            out.push_back(
                {tbFields->item(row, TagColumn)->text().toInt(), was.line, was.target, now});
    }
    return out;
}

// Leaves m_baseText as it was, so the text can be built afresh from all edits after another
// change.
std::string MappingPage::profileText() const
{
    return editedProfileText(m_baseText, edits());
}

void MappingPage::cellChanged(QTableWidgetItem *item)
{
    if (m_filling || item->column() < MarcTagColumn)
        return;
    // A cell changed by hand stands out from what the profile gave it.
    const std::size_t row = std::size_t(item->row());
    if (row < m_shown.size()) {
        // setFont raises itemChanged again; without the flag this handler would call itself.
        m_filling = true;
        QFont font = item->font();
        font.setBold(cellsOf(item->row()) != m_shown[row].target);
        item->setFont(font);
        m_filling = false;
    }
    checkTable();
}

// Parses and compiles the text that saving would write, for its errors alone. m_compiled and
// m_shown stay untouched, so a cell that breaks the profile keeps what was typed and the edits are
// still measured against the same baseline.
void MappingPage::checkTable()
{
    m_tableError.clear();
    try {
        CompiledProfile(
            parseProfile(profileText(), QFileInfo(proposedProfilePath()).fileName().toStdString()));
    } catch (const ProfileError &e) {
        m_tableError = QString::fromUtf8(e.what());
    }
    showStatus();
}

QString MappingPage::statusText() const
{
    return lbMapStatus->text();
}

// Words one state, the gravest first: an unusable profile, then unusable edits, then a choice that
// is not followed, and only after these the survey. With both a profile error and a stale input,
// the profile error is what shows.
void MappingPage::showStatus()
{
    const QString input = m_form->edFileI->text();
    // The input the table shows; another one named since is said below.
    // A long path keeps its start and its file's name in sight; the tip has all of it.
    const QString shown = QDir::toNativeSeparators(m_survey ? m_surveyedPath : input);
    // The label takes the width of its text: the page's width is what it may take.
    lbMapInput->setText(lbMapInput->fontMetrics().elidedText(text("msgMapInput").arg(shown),
                                                             Qt::ElideMiddle, kPageWidth));
    lbMapInput->setToolTip(shown);
    QString status;
    // Holds for the first three cases; the last branch takes it back.
    bool wrong = true;
    if (!m_profileError.isEmpty()) {
        status = text("msgMapProfileUnusable").arg(m_profileError);
    } else if (!m_tableError.isEmpty()) {
        status = text("msgMapTableUnusable").arg(m_tableError);
    } else if (m_profileChanged) {
        status = text("msgMapNotFollowing").arg(chosenProfileName());
    } else {
        wrong = false;
        if (m_survey && input != m_surveyedPath) {
            status = text("msgMapOtherInput");
        } else if (m_survey && m_keepsTags && edits().empty()) {
            // Only while nothing is edited: after the first edit there are rules to count, and the
            // summary with its counts takes over.
            status = text("msgMapSummaryKept").arg(m_survey->records).arg(tbFields->rowCount());
        } else if (m_survey) {
            // Counted from the cells as they are now, so edits move the numbers: a local field
            // changed by hand counts as mapped. Rows with 245, 650, drop and an untouched local
            // field give 2 mapped, 1 local and 1 left out.
            int mapped = 0, local = 0, left = 0;
            for (int row = 0; row < tbFields->rowCount(); ++row) {
                const RuleTarget now = cellsOf(row);
                const bool isLocal = std::size_t(row) < m_shown.size()
                    && m_shown[std::size_t(row)].local && now == m_shown[std::size_t(row)].target;
                if (now.tag == "drop" || now.tag.empty())
                    ++left;
                else if (isLocal)
                    ++local;
                else
                    ++mapped;
            }
            status = text("msgMapSummary")
                         .arg(m_survey->records)
                         .arg(tbFields->rowCount())
                         .arg(m_proposed ? text("msgMapProposal") : m_baseSource)
                         .arg(mapped)
                         .arg(local)
                         .arg(left);
            if (m_proposed && m_guesses > 0)
                status += QLatin1Char(' ') + text("msgMapGuessed");
        } else if (!m_surveyNote.isEmpty()) {
            status = m_surveyNote;
            // A cancel was the user's own wish and is not shown in red; the note of a failed read
            // is.
            wrong = m_surveyNote != text("msgMapCancelled");
        } else {
            status = input.isEmpty() ? text("msgMapNoInput") : text("msgMapNotRead");
        }
    }
    lbMapStatus->setText(status);
    // In red when something is wrong; a palette, as a style sheet would drop the window's font.
    QPalette palette = lbMapStatus->parentWidget()->palette();
    if (wrong)
        palette.setColor(QPalette::WindowText, QColor(0xb0, 0, 0));
    lbMapStatus->setPalette(palette);
    btPropose->setEnabled(true);
    // An error in the edits leaves the button enabled: saveProfile then shows what is wrong and
    // writes nothing.
    btSaveProfile->setEnabled(m_survey.has_value() && m_profileError.isEmpty());
}

QString MappingPage::proposedProfilePath() const
{
    // The surveyed file comes before one named since, as the table is about the former.
    // "libros.iso" gives "libros.profile"; a file called just ".iso" has no base name and gives
    // "perfil.profile".
    const QString input = m_surveyedPath.isEmpty() ? m_form->edFileI->text() : m_surveyedPath;
    QString name = QFileInfo(input).completeBaseName();
    if (name.isEmpty())
        name = QStringLiteral("perfil");
    return QDir(UserProfilesFolder()).filePath(name + QStringLiteral(".profile"));
}

void MappingPage::saveProfile()
{
    if (tbFields->rowCount() == 0) {
        Dialogs::ShowMessage(text("msgMapNothingToSave"));
        return;
    }
    if (!m_profileError.isEmpty() || !m_tableError.isEmpty()) {
        Dialogs::ShowMessage(statusText());
        return;
    }
    // Taken now, because following the saved file below replaces the cells and the base text it is
    // built from.
    const std::string profile = profileText();
    // The user's profiles folder is where "Registros" lists them: made when missing.
    const QString folder = UserProfilesFolder();
    if (!folder.isEmpty())
        QDir().mkpath(folder);
    dgSaveProfile->initialDir = folder;
    dgSaveProfile->fileName = proposedProfilePath();
    dgSaveProfile->filterIndex = 1;
    if (!dgSaveProfile->execute())
        return;
    QString path = dgSaveProfile->fileName;
    // "libros" and "libros." both become "libros.profile", while "libros.txt" stays. This goes
    // before the test for an existing file, so that the question is about the name really written.
    if (QFileInfo(path).suffix().isEmpty())
        path += path.endsWith(QLatin1Char('.')) ? QStringLiteral("profile")
                                                : QStringLiteral(".profile");
    const QString shown = QDir::toNativeSeparators(path);
    // Enter keeps the profile there is: replacing it needs Yes pressed.
    if (QFileInfo::exists(path)
        && Dialogs::ConfirmYesNo(text("msgMapReplaceProfile").arg(shown), mrNo) != mrYes)
        return;
    // QSaveFile writes to a temporary file and puts it in place at commit, so a failed write
    // leaves an earlier profile as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(profile.data(), qint64(profile.size())) != qint64(profile.size())
        || !file.commit()) {
        Dialogs::ShowMessage(text("msgMapCannotSave").arg(shown, file.errorString()));
        return;
    }
    // Chosen on "Registros", the file is what the table follows from now on.
    m_form->recordPage->useProfileFile(path);
    // Called outright, because profileChanged holds the switch back while there are edits or a
    // proposal. It makes the file just written the new baseline, after which nothing counts as
    // unsaved.
    followChosenProfile();
    m_surveyNote.clear();
    // Written straight to the label, after followChosenProfile has run showStatus; the next
    // showStatus replaces it.
    lbMapStatus->setText(text("msgMapSaved").arg(shown));
}
