/*
 * Pins down how TRegIsis turns typed values into stored bytes and back, and what callers get when
 * that is impossible. Typed calls go through reg, while putRaw and raw reach the same store
 * directly, so a test can plant data reg would not write or see the exact bytes it wrote. Two
 * outcomes are kept apart throughout: a read that finds nothing leaves the caller's value alone,
 * and stored data that does not fit raises ERegistryException. In both cases no key stays open.
 */
#include "registry/IsisReg.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

class IsisRegTest : public ::testing::Test
{
protected:
    // The order of these members matters: the store needs the folder and reg needs the store. They
    // are built in this order and destroyed in reverse.
    TempDir dir;
    RegistryStore store {QString::fromStdString(dir.path("registry.db"))};
    TRegIsis reg {store};

    // Writes raw data, as another program of the family could.
    void putRaw(const QString &key, const QString &name, int type, const QByteArray &data)
    {
        // Passing true creates a missing key, so the result can be dereferenced as long as the
        // store itself opened.
        store.setValue(*store.openKey(RootKey::LocalMachine, key, true), name, type, data);
    }
    std::optional<RegistryValue> raw(const QString &key, const QString &name)
    {
        const auto id = store.openKey(RootKey::LocalMachine, key, false);
        return id ? store.value(*id, name) : std::nullopt;
    }
    // Only ERegistryException becomes text; an exception of another type passes through and fails
    // the test. The fixed text "no error" makes a missing exception show up as a plain mismatch.
    std::string errorOf(const std::function<void()> &action)
    {
        try {
            action();
        } catch (const ERegistryException &e) {
            return e.what();
        }
        return "no error";
    }
};

// The closing backslash makes no difference to which key is meant; paths with and without it are
// mixed below.
const QString kKey = QStringLiteral("\\SOFTWARE\\Orvanne\\Test\\");

} // namespace

TEST_F(IsisRegTest, EveryTypedValueRoundTripsInItsStoredForm)
{
    // Numbers are stored low byte first: 12345678 is hex BC614E and becomes 4E 61 BC followed by
    // five zeros. Texts are UTF-8 with a closing zero, so the seven letters of "Español" take nine
    // bytes, two of them for the ñ.
    const struct
    {
        TRegValue value;
        int storeType;
        QByteArray stored;
    } cases[] = {
        {TRegValue::integer(-2), REG_DWORD, QByteArray("\xFE\xFF\xFF\xFF", 4)},
        {TRegValue::real(1.5), REG_BINARY, QByteArray("\0\0\0\0\0\0\xF8\x3F", 8)},
        {TRegValue::currency(12345678), REG_BINARY, QByteArray("\x4E\x61\xBC\0\0\0\0\0", 8)},
        {TRegValue::date(46000.75), REG_BINARY,
         [] {
             // A date is stored as the bare eight bytes of its double, so the expected bytes are
             // copied from one.
             QByteArray b(8, '\0');
             const double d = 46000.75;
             std::memcpy(b.data(), &d, 8);
             return b;
         }()},
        {TRegValue::boolean(true), REG_DWORD, QByteArray("\1\0\0\0", 4)},
        {TRegValue::text("Español"), REG_SZ, QByteArray("Espa\xC3\xB1ol\0", 9)},
        {TRegValue::text(""), REG_SZ, QByteArray("\0", 1)},
    };
    for (const auto &c : cases) {
        reg.WriteRegValue(kKey, "v", true, c.value);
        const auto stored = raw(kKey, "v");
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->type, c.storeType) << c.value.type();
        EXPECT_EQ(stored->data, c.stored) << c.value.type();
        TRegValue back;
        // Reading back with the value's own type code must give an equal value, not merely equal
        // bytes.
        reg.ReadRegValue(kKey, "v", false, c.value.type(), back);
        EXPECT_EQ(back, c.value) << c.value.type();
        EXPECT_FALSE(reg.HasCurrentKey());
    }
}

TEST_F(IsisRegTest, AValueIsLeftAsItWasWhenNothingCanBeRead)
{
    reg.WriteRegValue(kKey, "n", true, TRegValue::integer(7));
    // The start value is a text while the stored value is a number, so a read that did go through
    // could not pass unnoticed.
    const TRegValue start = TRegValue::text("unchanged");
    const struct
    {
        const char *what;
        QString key;
        QString name;
        bool canCreate;
        int code;
    } cases[] = {
        {"a missing key", "\\SOFTWARE\\Nowhere", "n", false, varInteger},
        {"a missing value", kKey, "other", false, varInteger},
        {"a code that is not read", kKey, "n", false, 2},
        {"the empty code", kKey, "n", false, varEmpty},
        {"a wide text code", kKey, "n", false, 8},
    };
    // In the last three cases the value exists and only the requested code is unsupported, which
    // counts as nothing to read and not as an error.
    for (const auto &c : cases) {
        TRegValue value = start;
        reg.ReadRegValue(c.key, c.name, c.canCreate, c.code, value);
        EXPECT_EQ(value, start) << c.what;
    }
    EXPECT_FALSE(reg.KeyPresent("\\SOFTWARE\\Nowhere"));

    // With creation the key is still made.
    TRegValue value = start;
    // The key is created before the code is looked at, so even code 2, which cannot be read,
    // leaves a new key behind.
    reg.ReadRegValue("\\SOFTWARE\\Made\\", "n", true, 2, value);
    EXPECT_EQ(value, start);
    EXPECT_TRUE(reg.KeyPresent("\\SOFTWARE\\Made"));
}

TEST_F(IsisRegTest, WritingAnotherCodeOnlyOpensTheKey)
{
    // A value without a storable type is dropped silently, yet its key is created on the way.
    reg.WriteRegValue("\\SOFTWARE\\Empty\\", "v", true, TRegValue());
    reg.WriteRegValue("\\SOFTWARE\\Empty\\", "w", true, TRegValue::ofOtherType(8));
    EXPECT_TRUE(reg.KeyPresent("\\SOFTWARE\\Empty"));
    EXPECT_FALSE(raw("\\SOFTWARE\\Empty", "v"));
    EXPECT_FALSE(raw("\\SOFTWARE\\Empty", "w"));
    // Without leave to create, a write to a missing key does nothing and raises no error.
    reg.WriteRegValue("\\SOFTWARE\\Absent\\", "v", false, TRegValue::integer(1));
    EXPECT_FALSE(reg.KeyPresent("\\SOFTWARE\\Absent"));
}

TEST_F(IsisRegTest, StoredTypesThatDoNotFitRaiseTheirErrorAndCloseTheKey)
{
    // The sizes are chosen around the 4 bytes of an integer and the 8 of a double. Data larger
    // than the target gives "Failed to get data" whatever its type: "long" has 9 bytes. Data that
    // fits but has the wrong type or length gives "Invalid data type": "three" has exactly 4 bytes
    // but is a text.
    putRaw(kKey, "three", REG_SZ, QByteArray("abc\0", 4));
    putRaw(kKey, "long", REG_SZ, QByteArray("abcdefgh\0", 9));
    putRaw(kKey, "four", REG_BINARY, QByteArray(4, 'x'));
    putRaw(kKey, "nine", REG_BINARY, QByteArray(9, 'x'));
    putRaw(kKey, "dword", REG_DWORD, QByteArray(4, '\0'));
    putRaw(kKey, "multi", REG_MULTI_SZ, QByteArray("a\0\0", 3));
    const struct
    {
        const char *name;
        int code;
        std::string error;
    } cases[] = {
        {"three", varInteger, "Invalid data type for 'three'"},
        {"long", varInteger, "Failed to get data for 'long'"},
        {"long", varBoolean, "Failed to get data for 'long'"},
        {"four", varDouble, "Invalid data type for 'four'"},
        {"nine", varDate, "Failed to get data for 'nine'"},
        {"dword", varCurrency, "Invalid data type for 'dword'"},
        {"four", varInteger, "Invalid data type for 'four'"},
        {"dword", varString, "Invalid data type for 'dword'"},
        {"multi", varString, "Invalid data type for 'multi'"},
    };
    for (const auto &c : cases) {
        TRegValue value = TRegValue::text("kept");
        // The exception must leave the caller's value untouched and the key closed, or the next
        // call would start with a key still open.
        EXPECT_EQ(errorOf([&] { reg.ReadRegValue(kKey, c.name, false, c.code, value); }), c.error);
        EXPECT_EQ(value, TRegValue::text("kept"));
        EXPECT_FALSE(reg.HasCurrentKey());
    }
}

TEST_F(IsisRegTest, TextReadsTakeExpandableTextsAndStopAtAZeroByte)
{
    // The variable in an expandable text is returned as written, not replaced by its content.
    putRaw(kKey, "path", REG_EXPAND_SZ, QByteArray("%HOME%\\x\0", 9));
    putRaw(kKey, "cut", REG_SZ, QByteArray("before\0after\0", 13));
    // Data without even a closing zero still reads as an empty text.
    putRaw(kKey, "nothing", REG_SZ, QByteArray());
    for (auto [name, text] :
         {std::pair {"path", "%HOME%\\x"}, {"cut", "before"}, {"nothing", ""}}) {
        TRegValue value;
        reg.ReadRegValue(kKey, name, false, varString, value);
        EXPECT_EQ(value, TRegValue::text(text)) << name;
    }
    // The text has three characters with a zero in the middle, and reading it back ends at that
    // zero.
    reg.WriteRegValue(kKey, "t", true, TRegValue::text(QString::fromUtf8("a\0b", 3)));
    TRegValue value;
    reg.ReadRegValue(kKey, "t", false, varString, value);
    EXPECT_EQ(value.toText(), "a");
}

TEST_F(IsisRegTest, AnyNonZeroNumberReadsAsTrueAndWritesBackAsOne)
{
    putRaw(kKey, "flag", REG_DWORD, QByteArray("\x07\0\0\0", 4));
    TRegValue value;
    reg.ReadRegValue(kKey, "flag", false, varBoolean, value);
    EXPECT_EQ(value, TRegValue::boolean(true));
    // The 7 is lost in the conversion to a boolean: true is written as 1, so reading and writing
    // back changes the stored number.
    reg.WriteRegValue(kKey, "flag", false, value);
    EXPECT_EQ(raw(kKey, "flag")->data, QByteArray("\1\0\0\0", 4));
}

TEST_F(IsisRegTest, ApplicationsAndTheirLanguage)
{
    EXPECT_FALSE(reg.AppRegistered("Veldra"));
    QString language = "before";
    // Asking for the language of an unknown application sets the caller's text to empty, unlike
    // ReadRegValue, which would leave it.
    reg.GetAppLanguage("Other", language);
    EXPECT_EQ(language, "");
    EXPECT_TRUE(reg.AppRegistered("Other")); // the read created the key, empty
    EXPECT_TRUE(
        store.values(*store.openKey(RootKey::LocalMachine, AppsKey + "Other", false)).empty());

    EXPECT_TRUE(reg.RegisterApp("Veldra"));
    // Key names ignore case, so "VELDRA" finds the key registered as "Veldra".
    EXPECT_TRUE(reg.AppRegistered("VELDRA"));
    reg.SetAppLanguage("Veldra", "Español");
    reg.GetAppLanguage("VELDRA", language);
    EXPECT_EQ(language, "Español");

    EXPECT_FALSE(reg.CreateSubKey(AppsKey, ""));
    EXPECT_TRUE(reg.CreateSubKey(AppsKey, "New"));
    EXPECT_TRUE(reg.KeyPresent(AppsKey + "new\\"));
    EXPECT_FALSE(reg.HasCurrentKey());
}

TEST_F(IsisRegTest, ARefusedStoreFindsNothingAndWritesNothing)
{
    RegistryStore refused(QString::fromStdString(dir.path("missing/registry.db")));
    TRegIsis none(refused);
    // RegisterApp returns true even though nothing is stored, so its result does not prove a
    // registration; AppRegistered does tell. CreateSubKey, in contrast, returns false here.
    EXPECT_TRUE(none.RegisterApp("Veldra"));
    EXPECT_FALSE(none.AppRegistered("Veldra"));
    none.SetAppLanguage("Veldra", "English");
    QString language = "x";
    none.GetAppLanguage("Veldra", language);
    EXPECT_EQ(language, "");
    TRegValue value = TRegValue::integer(3);
    none.ReadRegValue(kKey, "v", true, varInteger, value);
    EXPECT_EQ(value, TRegValue::integer(3));
    EXPECT_FALSE(none.CreateSubKey(AppsKey, "X"));
    // Not even the root path counts as present in a refused store.
    EXPECT_FALSE(none.KeyPresent("\\"));
}

TEST_F(IsisRegTest, TheRegistryObjectStartsAtTheCurrentUserWithFullAccess)
{
    TRegistry fresh(store);
    EXPECT_EQ(fresh.RootKey(), HKEY_CURRENT_USER);
    EXPECT_EQ(fresh.Access(), KEY_ALL_ACCESS);
    EXPECT_TRUE(fresh.LazyWrite());
    // The root is chosen before the key is opened, because changing it afterwards closes the key.
    fresh.setRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(fresh.OpenKey("\\SOFTWARE", true));
    fresh.setRootKey(HKEY_CURRENT_USER); // another root closes the key
    EXPECT_FALSE(fresh.HasCurrentKey());
}
