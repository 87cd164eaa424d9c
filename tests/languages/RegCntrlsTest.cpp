/*
 * Checks how a registry binding fills a combo or list box from one key and how it turns the chosen
 * item into DragValue. The fixture builds a temporary store with one populated key, and bind()
 * points a binding at it, which leaves the owner's list filled. ShowStyle picks what is listed;
 * with DragStyle it also picks the direction of a lookup, from a name to its value or from a
 * value's text back to a name. Selections are resolved by a direct call or through the combo's
 * signal.
 */
#include "languages/RegCntrls.h"
#include "platform/Controls.h"
#include "platform/Dialogs.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

class RegCntrlsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegistryStore::setMachinePath(QString::fromStdString(dir.path("registry.db")));
        RegistryStore &store = RegistryStore::machine();
        const auto key = *store.openKey(RootKey::LocalMachine, kKey, true);
        store.openKey(RootKey::LocalMachine, kKey + "\\Sub1", true);
        store.openKey(RootKey::LocalMachine, kKey + "\\Sub2", true);
        // Lengths are given because the terminating NUL belongs to the stored data: "hello" is
        // five letters plus one, 6. The order of these calls matters too, since the tests expect
        // names and values listed in it.
        store.setValue(key, "Text", REG_SZ, QByteArray("hello\0", 6));
        // Four 0xFF bytes are a DWORD of 0xFFFFFFFF, which is shown signed, as "-1".
        store.setValue(key, "Number", REG_DWORD, QByteArray("\xFF\xFF\xFF\xFF", 4));
        store.setValue(key, "Path", REG_EXPAND_SZ, QByteArray("%HOME%\0", 7));
        store.setValue(key, "Blob", REG_BINARY, QByteArray("\1\2", 2));
        store.setValue(key, "List", REG_MULTI_SZ, QByteArray("a\0\0", 3));
        store.setValue(key, "Again", REG_SZ, QByteArray("hello\0", 6));
        store.setValue(key, "Upper", REG_SZ, QByteArray("HELLO\0", 6));
        // Made after the store is chosen: a binding keeps the store it was made with.
        comboOwner = std::make_unique<TRegCombo>(nullptr);
    }
    QStringList items(const QComboBox &combo)
    {
        QStringList list;
        for (int i = 0; i < combo.count(); ++i)
            list << combo.itemText(i);
        return list;
    }
    // Sets the styles before the root and key because the list gets filled on the way, from the
    // ShowStyle in force then. A test that changes ShowStyle afterwards calls FillList itself.
    void bind(TRegCtrl &ctrl, TRegStyles show, TGetRegStyles drag, const QString &key = kKey)
    {
        ctrl.ShowStyle = show;
        ctrl.DragStyle = drag;
        ctrl.setRoot(rtLOCAL_MACHINE);
        ctrl.setKey(key);
    }

    static inline const QString kKey = QStringLiteral("\\SOFTWARE\\Orvanne\\Bound");
    TempDir dir;
    std::unique_ptr<TRegCombo> comboOwner;
    TRegCombo &combo() { return *comboOwner; }
};

} // namespace

TEST_F(RegCntrlsTest, ACreatedBindingHasItsStartingValues)
{
    TRegCtrl *ctrl = combo().RegCtrl();
    EXPECT_EQ(ctrl->ShowStyle, rsKeys);
    EXPECT_EQ(ctrl->DragStyle, grNames);
    EXPECT_EQ(ctrl->Root(), rtCLASSES_ROOT);
    EXPECT_TRUE(ctrl->Key().isEmpty());
    // A marker item: a fill would replace it, so finding it alone proves that none took place.
    combo().addItems({"kept"});
    combo().Loaded(); // no root handle yet: nothing opens
    EXPECT_EQ(items(combo()), QStringList {"kept"});
    ctrl->SetDefaults();
    EXPECT_EQ(ctrl->Root(), rtLOCAL_MACHINE);
    EXPECT_EQ(ctrl->Key(), "\\SOFTWARE\\Orvanne\\");
    EXPECT_EQ(items(combo()), QStringList {"kept"}); // stored without filling
}

TEST_F(RegCntrlsTest, FillsKeysNamesOrValues)
{
    TRegCtrl &ctrl = *combo().RegCtrl();
    bind(ctrl, rsKeys, grNames);
    EXPECT_EQ(items(combo()), QStringList({"Sub1", "Sub2"}));
    ctrl.ShowStyle = rsNames;
    ctrl.FillList();
    EXPECT_EQ(items(combo()),
              QStringList({"Text", "Number", "Path", "Blob", "List", "Again", "Upper"}));
    ctrl.ShowStyle = rsValues;
    ctrl.FillList();
    EXPECT_EQ(
        items(combo()),
        QStringList({"hello", "-1", "ExpandedString type. Can not show",
                     "Bynary type. Can not show", "Unknown type. Can not show", "hello", "HELLO"}));
    // A key that cannot be opened leaves the list as it was.
    ctrl.setKey("\\SOFTWARE\\Nowhere");
    EXPECT_EQ(items(combo()).size(), 7);
    ctrl.setRoot(rtUSERS);
    EXPECT_EQ(items(combo()).size(), 7);
}

// Of these combinations, just a listed name with grValues gives text, and then for the string and
// the number: "Number" at index 0 becomes "-1". An expandable string or a name that isn't there
// gives the empty text.
TEST_F(RegCntrlsTest, ResolvesASelectionByItsStyles)
{
    TRegCtrl &ctrl = *combo().RegCtrl();
    const struct
    {
        TRegStyles show;
        TGetRegStyles drag;
        QStringList items;
        int index;
        QString expected;
    } cases[] = {
        {rsNames, grValues, {"Text"}, 0, "hello"}, {rsNames, grValues, {"Number"}, 0, "-1"},
        {rsNames, grValues, {"Path"}, 0, ""},      {rsNames, grValues, {"Missing"}, 0, ""},
        {rsNames, grNames, {"Text"}, 0, ""},       {rsKeys, grValues, {"Sub1"}, 0, ""},
        {rsValues, grValues, {"hello"}, 0, ""},
    };
    for (const auto &c : cases) {
        ctrl.ShowStyle = c.show;
        ctrl.DragStyle = c.drag;
        ctrl.setRoot(rtLOCAL_MACHINE);
        ctrl.setKey(kKey);
        // A leftover value makes the empty results meaningful: ResolveSelection has to clear
        // DragValue, not just leave it alone.
        ctrl.DragValue = "stale";
        ctrl.ResolveSelection(c.items, c.index);
        EXPECT_EQ(ctrl.DragValue, c.expected) << c.items.join(",").toStdString();
    }
}

// Differs from a missing name in a key that does open, which gives the empty text in the test
// above. Here the key itself can't be opened, and the item's own text comes back.
TEST_F(RegCntrlsTest, AValueLookupThatCannotOpenItsKeyGivesTheItemItself)
{
    // No root set yet, a root the store does not hold, a key that is not there.
    TRegCtrl unset(&combo());
    TRegCtrl users(&combo());
    users.setRoot(rtUSERS);
    users.setKey(kKey);
    TRegCtrl nowhere(&combo());
    nowhere.setRoot(rtLOCAL_MACHINE);
    nowhere.setKey("\\SOFTWARE\\Nowhere");
    for (TRegCtrl *ctrl : {&unset, &users, &nowhere}) {
        ctrl->ShowStyle = rsNames;
        ctrl->DragStyle = grValues;
        ctrl->ResolveSelection({"Text"}, 0);
        EXPECT_EQ(ctrl->DragValue, "Text");
        ctrl->ShowStyle = rsValues; // the reverse lookup finds nothing instead
        ctrl->DragStyle = grNames;
        ctrl->ResolveSelection({"hello"}, 0);
        EXPECT_EQ(ctrl->DragValue, "");
    }
}

TEST_F(RegCntrlsTest, TheReverseLookupFindsTheFirstEqualValueAndStopsOnOtherTypes)
{
    // Only text values, so the search can run to the end.
    RegistryStore &store = RegistryStore::machine();
    const auto texts = *store.openKey(RootKey::LocalMachine, "\\SOFTWARE\\Texts", true);
    store.setValue(texts, "first", REG_SZ, QByteArray("same\0", 5));
    store.setValue(texts, "second", REG_SZ, QByteArray("same\0", 5));
    store.setValue(texts, "upper", REG_SZ, QByteArray("SAME\0", 5));
    TRegCtrl &ctrl = *combo().RegCtrl();
    bind(ctrl, rsValues, grValues, "\\SOFTWARE\\Texts");
    ctrl.DragStyle = grNames;
    // Index 1 is the second "same", yet the answer is "first": the search goes by text from the
    // start of the key, so the position of a duplicate is lost.
    ctrl.ResolveSelection(items(combo()), 1);
    EXPECT_EQ(ctrl.DragValue, "first");
    ctrl.ResolveSelection(items(combo()), 2);
    EXPECT_EQ(ctrl.DragValue, "upper");
    ctrl.ResolveSelection({"Same"}, 0);
    EXPECT_EQ(ctrl.DragValue, "");
    ctrl.ResolveSelection(items(combo()), -1); // nothing selected: the empty text
    EXPECT_EQ(ctrl.DragValue, "");

    // A value of another type before any match raises the store's error; one without data
    // reads as the empty text and the search goes on.
    bind(ctrl, rsValues, grNames);
    // "Text" comes first and holds "hello", which doesn't match; the next value, "Number", is a
    // DWORD and ends the search with the exception.
    EXPECT_THROW(ctrl.ResolveSelection({"no such text"}, 0), ERegistryException);
    const auto empties = *store.openKey(RootKey::LocalMachine, "\\SOFTWARE\\Empties", true);
    store.setValue(empties, "noBytes", REG_BINARY, QByteArray());
    store.setValue(empties, "noList", REG_MULTI_SZ, QByteArray());
    store.setValue(empties, "wanted", REG_SZ, QByteArray("found\0", 6));
    bind(ctrl, rsValues, grNames, "\\SOFTWARE\\Empties");
    ctrl.ResolveSelection({"found"}, 0);
    EXPECT_EQ(ctrl.DragValue, "wanted");
    // Empty text equals what the first value without data reads as, so the search ends at
    // "noBytes" and doesn't reach "noList".
    ctrl.ResolveSelection({""}, 0);
    EXPECT_EQ(ctrl.DragValue, "noBytes");
}

TEST_F(RegCntrlsTest, AClickSetsDragValueBeforeItsEventAndAnErrorStopsTheEvent)
{
    TRegCtrl &ctrl = *combo().RegCtrl();
    bind(ctrl, rsNames, grValues);
    QString seen = "never";
    // Copies DragValue at the moment of the event, so the check below proves that it was resolved
    // before clicked was sent.
    QObject::connect(&combo(), &TRegCombo::clicked, [&] { seen = ctrl.DragValue; });
    combo().setCurrentIndex(0);
    // QComboBox sends activated for a user's choice, not for setCurrentIndex, so the test emits it
    // itself.
    emit combo().activated(0);
    EXPECT_EQ(seen, "hello");

    Dialogs::ScriptedResponder boxes;
    bind(ctrl, rsValues, grNames);
    seen = "never";
    combo().setCurrentIndex(1); // "-1": the search meets the DWORD first
    emit combo().activated(1);
    EXPECT_EQ(seen, "never");
    EXPECT_EQ(boxes.texts(Dialogs::Request::Kind::Error),
              std::vector<QString> {"Invalid data type for 'Number'"});
}

TEST_F(RegCntrlsTest, AListBoxIsFilledAndOtherOwnersAreNot)
{
    TListBox list(nullptr);
    TRegCtrl onList(&list);
    bind(onList, rsKeys, grNames);
    // Asserted, because item(1) would be null in a shorter list and the next line dereferences it.
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.item(1)->text(), "Sub2");

    TLabel label(nullptr);
    TRegCtrl onLabel(&label);
    bind(onLabel, rsKeys, grNames); // nothing to fill, nothing breaks
    EXPECT_TRUE(label.text().isEmpty());
}
