// The page "Correspondencias": the MARC columns from the profile chosen on "Registros", the
// table as a profile's text once cells are changed by hand, saving it into the user's
// profiles folder, and a profile that cannot be used said on the page.

#include "shell/MappingPage.h"

#include "records/mapping/Profile.h"
#include "shell/RecordPage.h"
#include "shell/VeldraMain.h"

#include "ProgramTest.h"
#include "TestSupport.h"

#include <QDir>
#include <QTableWidget>

#include <gtest/gtest.h>

using Dialogs::Request;

namespace {

// What a survey of a small CDS-like export says: a title, authors, a field no cds rule
// names.
InputSurvey cdsLikeSurvey()
{
    InputSurvey survey;
    survey.records = 3;
    auto tag = [](int number, const char *name, std::uint64_t records, const char *sample) {
        TagSurvey t;
        t.tag = number;
        t.name = name;
        t.records = records;
        t.occurrences = records;
        t.mostRepeats = 1;
        t.sample = sample;
        return t;
    };
    survey.tags = {tag(24, "Title", 3, "<The> Controlled climate"),
                   tag(70, "Author", 2, "Franco, C.M."), tag(88, "Call number", 3, "QK 711")};
    return survey;
}

class MappingPageTest : public ProgramTest
{
protected:
    void SetUp() override
    {
        savedData = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", dir.path("data").c_str());
        // A profile the user saved before this start.
        QDir().mkpath(userProfile(""));
        writeBytes(userProfile("kept.profile").toStdString(), "name kept\n24  245\n");
        ProgramTest::SetUp();
    }
    void TearDown() override
    {
        ProgramTest::TearDown();
        qputenv("XDG_DATA_HOME", savedData);
        if (savedData.isEmpty())
            qunsetenv("XDG_DATA_HOME");
    }
    MappingPage &page() { return *fmVELDRA->mappingPage; }
    void chooseProfile(const QString &profile)
    {
        RecordChoices c = fmVELDRA->recordPage->choices();
        c.profile = profile;
        fmVELDRA->recordPage->setChoices(c);
    }
    int rowOf(int tag)
    {
        for (int row = 0; row < page().tbFields->rowCount(); ++row)
            if (page().tbFields->item(row, MappingPage::TagColumn)->text().toInt() == tag)
                return row;
        ADD_FAILURE() << "no row for " << tag;
        return 0;
    }
    QString cell(int tag, int column) { return page().tbFields->item(rowOf(tag), column)->text(); }
    // As a person types into the cell.
    void edit(int tag, int column, const QString &text)
    {
        page().tbFields->item(rowOf(tag), column)->setText(text);
    }
    QString userProfile(const char *name)
    {
        return QString::fromStdString(dir.path("data")) + "/veldra/profiles/" + name;
    }

    QByteArray savedData;
};

} // namespace

TEST_F(MappingPageTest, ThePageStandsAfterRegistrosAndItsMarcColumnsFollowTheProfile)
{
    EXPECT_EQ(fmVELDRA->tnISO->tabText(fmVELDRA->tnISO->indexOf(page().tbFields->parentWidget())),
              "Correspondencias");
    chooseProfile("cds");
    page().showSurvey(cdsLikeSurvey());
    ASSERT_EQ(page().tbFields->rowCount(), 3);
    EXPECT_EQ(cell(24, MappingPage::NameColumn), "Title");
    EXPECT_EQ(cell(70, MappingPage::RecordsColumn), "2");
    EXPECT_EQ(cell(24, MappingPage::MarcTagColumn), "245");
    EXPECT_EQ(cell(24, MappingPage::IndicatorsColumn), "main nonfiling");
    EXPECT_EQ(cell(70, MappingPage::MarcTagColumn), "100/700");
    // No cds rule: the local field record mode gives it.
    EXPECT_EQ(cell(88, MappingPage::MarcTagColumn), "988");
    // Another profile chosen on "Registros": the columns follow it.
    chooseProfile("lilacs");
    EXPECT_NE(cell(24, MappingPage::MarcTagColumn), "245");
    // Every control stands inside the page of the window's fixed size.
    for (QWidget *control :
         std::initializer_list<QWidget *> {page().tbFields, page().lbMapStatus, page().btSurvey,
                                           page().btPropose, page().btSaveProfile})
        EXPECT_TRUE(QRect(0, 0, 488, 284).contains(control->geometry()))
            << control->objectName().toStdString();
}

TEST_F(MappingPageTest, TheUsersProfilesAreListedOnRegistros)
{
    TComboBox *list = fmVELDRA->recordPage->cbProfile;
    const int kept = list->findData(userProfile("kept.profile"));
    ASSERT_GE(kept, 0);
    EXPECT_EQ(list->itemText(kept), "kept.profile");
    EXPECT_LT(kept, list->count() - 1); // before "Otro…"
    chooseProfile(userProfile("kept.profile"));
    page().showSurvey(cdsLikeSurvey());
    EXPECT_EQ(cell(24, MappingPage::MarcTagColumn), "245");
    EXPECT_EQ(cell(70, MappingPage::MarcTagColumn), "970");
}

TEST_F(MappingPageTest, CellsChangedByHandMakeTheProfileText)
{
    QDir(userProfile("")).removeRecursively();
    chooseProfile("cds");
    page().showSurvey(cdsLikeSurvey());
    edit(24, MappingPage::MarcTagColumn, "246");
    edit(70, MappingPage::IndicatorsColumn, "0 _");
    edit(88, MappingPage::MarcTagColumn, "090");
    edit(88, MappingPage::SubfieldsColumn, "^a=a ^b=b");

    const std::string cds = builtInProfileText("cds");
    std::string expected = cds;
    auto replace = [&](const std::string &from, const std::string &to) {
        const std::size_t at = expected.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        expected.replace(at, from.size(), to);
    };
    replace("24      245         ind1=main", "24      246         ind1=main");
    replace("70      100/700     ind1=name", "70      100/700     ind1=0");
    expected += "88  090 ^a=a ^b=b\n";
    EXPECT_EQ(page().profileText(), expected);
    EXPECT_TRUE(page().tableIsUsable()) << page().statusText().toStdString();

    // Saved into the user's profiles folder, made as it was missing, and chosen on
    // "Registros" with record mode.
    boxes.answers.push_back({mrOk, userProfile("mine.profile")});
    page().btSaveProfile->click();
    ASSERT_FALSE(boxes.requests.empty());
    EXPECT_EQ(boxes.requests[0].kind, Request::Kind::OpenFile);
    EXPECT_EQ(QDir::cleanPath(boxes.requests[0].initialDir),
              QDir::cleanPath(userProfile("").chopped(1)));
    EXPECT_EQ(readBytes(userProfile("mine.profile").toStdString()), expected);
    EXPECT_EQ(fmVELDRA->recordPage->choices().profile, userProfile("mine.profile"));
    EXPECT_TRUE(fmVELDRA->recordPage->choices().recordMode);
    // The table follows the file now: nothing is changed by hand any more.
    EXPECT_EQ(cell(24, MappingPage::MarcTagColumn), "246");
    EXPECT_EQ(page().profileText(), expected);
}

TEST_F(MappingPageTest, ReplacingASavedProfileIsAskedAndNoKeepsIt)
{
    QDir().mkpath(userProfile(""));
    writeBytes(userProfile("mine.profile").toStdString(), "name mine\n");
    chooseProfile("cds");
    page().showSurvey(cdsLikeSurvey());
    boxes.answers.push_back({mrOk, userProfile("mine.profile")});
    boxes.answers.push_back({mrNo, {}});
    page().btSaveProfile->click();
    ASSERT_EQ(boxes.texts(Request::Kind::Confirmation).size(), 1u);
    EXPECT_NE(boxes.texts(Request::Kind::Confirmation)[0].indexOf("mine.profile"), -1);
    EXPECT_EQ(boxes.requests[1].defaultResult, mrNo);
    EXPECT_EQ(readBytes(userProfile("mine.profile").toStdString()), "name mine\n");
    EXPECT_EQ(fmVELDRA->recordPage->choices().profile, "cds");
}

TEST_F(MappingPageTest, AProfileWithAnErrorIsSaidWithItsFileLineAndWhat)
{
    const std::string bad = dir.path("bad.profile");
    writeBytes(bad, "name bad\n24  245 inx2=1\n");
    page().showSurvey(cdsLikeSurvey());
    chooseProfile(QString::fromStdString(bad));
    const QString status = page().statusText();
    EXPECT_NE(status.indexOf("bad.profile line 2"), -1) << status.toStdString();
    EXPECT_NE(status.indexOf("inx2=1"), -1) << status.toStdString();
    // Nothing to edit or save from a profile that cannot be read.
    EXPECT_EQ(cell(24, MappingPage::MarcTagColumn), "");
    EXPECT_FALSE(page().tbFields->item(rowOf(24), MappingPage::MarcTagColumn)->flags()
                 & Qt::ItemIsEditable);
    EXPECT_FALSE(page().btSaveProfile->isEnabled());
}

TEST_F(MappingPageTest, ACellThatMakesNoProfileIsSaidAndNotSaved)
{
    chooseProfile("cds");
    page().showSurvey(cdsLikeSurvey());
    // Two rules would write 245, which MARC 21 does not repeat.
    edit(70, MappingPage::MarcTagColumn, "245");
    EXPECT_FALSE(page().tableIsUsable());
    EXPECT_NE(page().statusText().indexOf("245"), -1) << page().statusText().toStdString();
    page().btSaveProfile->click();
    EXPECT_TRUE(boxes.texts(Request::Kind::OpenFile).empty());
    EXPECT_EQ(boxes.texts(Request::Kind::Message).size(), 1u);
    // Put right, the table is usable again.
    edit(70, MappingPage::MarcTagColumn, "100/700");
    EXPECT_TRUE(page().tableIsUsable()) << page().statusText().toStdString();
    edit(70, MappingPage::IndicatorsColumn, "1 2 3");
    EXPECT_NE(page().statusText().indexOf("field 70"), -1) << page().statusText().toStdString();
}

TEST_F(MappingPageTest, ProponerFillsTheMarcColumnsFromTheProposalAndMarksItsGuesses)
{
    chooseProfile("cds");
    const InputSurvey survey = cdsLikeSurvey();
    page().showSurvey(survey);
    page().btPropose->click();
    const ProfileProposal proposal = proposeProfile(survey);
    // Nothing changed by hand: the table is the proposal.
    EXPECT_EQ(page().profileText(), proposal.text());
    int guesses = 0;
    for (const ProposedRule &rule : proposal.rules) {
        const QTableWidgetItem *marc =
            page().tbFields->item(rowOf(rule.isisTag), MappingPage::MarcTagColumn);
        EXPECT_TRUE(marc->toolTip().endsWith(surenessText(rule.sureness)))
            << marc->toolTip().toStdString();
        const bool guessed = rule.sureness == ProposedRule::Sureness::Guessed
            && rule.placement == ProposedRule::Placement::Placed;
        EXPECT_EQ(marc->background().style() != Qt::NoBrush, guessed) << rule.isisTag;
        guesses += guessed;
    }
    EXPECT_EQ(page().statusText().contains("adivina"), guesses > 0)
        << page().statusText().toStdString();
}

TEST_F(MappingPageTest, AnotherProfileChosenAsksBeforeTheChangesByHandAreDropped)
{
    chooseProfile("cds");
    page().showSurvey(cdsLikeSurvey());
    edit(24, MappingPage::MarcTagColumn, "246");
    const std::string edited = page().profileText();
    chooseProfile("lilacs");
    // Nothing dropped yet: the page says it does not follow the choice.
    EXPECT_EQ(page().profileText(), edited);
    EXPECT_NE(page().statusText().indexOf("lilacs"), -1) << page().statusText().toStdString();

    // Shown, the page asks once; No keeps the changes.
    QWidget *mapping = page().tbFields->parentWidget();
    boxes.answers.push_back({mrNo, {}});
    fmVELDRA->tnISO->setCurrentWidget(mapping);
    EXPECT_EQ(boxes.texts(Request::Kind::Confirmation).size(), 1u);
    EXPECT_EQ(boxes.requests.back().defaultResult, mrNo);
    EXPECT_EQ(page().profileText(), edited);
    fmVELDRA->tnISO->setCurrentIndex(0);
    fmVELDRA->tnISO->setCurrentWidget(mapping);
    EXPECT_EQ(boxes.texts(Request::Kind::Confirmation).size(), 1u);

    // Chosen again, Yes shows the chosen profile.
    chooseProfile("marc");
    fmVELDRA->tnISO->setCurrentIndex(0);
    fmVELDRA->tnISO->setCurrentWidget(mapping);
    EXPECT_EQ(cell(24, MappingPage::MarcTagColumn), "024");
    EXPECT_EQ(boxes.texts(Request::Kind::Confirmation).size(), 2u);
}

TEST_F(MappingPageTest, TheInputLineKeepsTheFilesNameInSight)
{
    // A short text first: the label shrinks to it, and must not cut the next one to nothing.
    fmVELDRA->edFileI->setText("");
    const QString deep = "/srv/bibliotecas/fondo-antiguo/exportaciones-de-cada-mes/2026/"
                         "diciembre/copias-de-seguridad/catalogo-general.mst";
    fmVELDRA->edFileI->setText(deep);
    const QString shown = page().lbMapInput->text();
    EXPECT_TRUE(shown.startsWith("Entrada: /srv")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("catalogo-general.mst")) << shown.toStdString();
    EXPECT_LE(page().lbMapInput->geometry().right(), 488);
    EXPECT_EQ(page().lbMapInput->toolTip(), deep);
}
