// orvanne-reg: lists, reads, changes, exports and imports the family's registry tree, for
// machines that have no registry editor.

#include "RegFile.h"

#include "registry/RegistryStore.h"

#include <QFile>
#include <QtEndian>

#include <cstdio>

#include <unistd.h>

namespace {

// Runs one registry command per call. run takes the options out of the argument list, treats the
// first remaining word as the command, opens the machine store and branches on it. Keys pass
// through keyArgument, and through existingKey where they must already exist; parsedData turns a
// typed text into stored bytes and shownData turns them back. Errors travel as exceptions up to
// main, which prints them and picks the exit status: 1 for a missing key or value, otherwise 2.
const char *const kUsage = R"(Usage: orvanne-reg [--store PATH] COMMAND ...

  list KEY                    the sub-keys, then the values as NAME<TAB>TYPE<TAB>DATA
  get KEY NAME                the data alone; exit 1 when there is no such value
  set KEY NAME TYPE DATA      TYPE: REG_SZ, REG_EXPAND_SZ, REG_DWORD, REG_BINARY (hex
                              bytes), REG_MULTI_SZ (one text per line); creates the key
  delete KEY [NAME]           a value, or a key with everything below it
  export [KEY] [--windows]    the tree below KEY as a .reg file on standard output
                              (UTF-8; --windows: UTF-16LE with CRLF, as the editor writes)
  import FILE                 a .reg file ("-": standard input), all or nothing

KEY is a path below HKEY_LOCAL_MACHINE such as \SOFTWARE\Orvanne\Apps\VELDRA; a leading
HKEY_LOCAL_MACHINE or HKLM is accepted. --store names the store file; by default it is
$ORVANNE_REGISTRY, /var/lib/orvanne/registry.db or ~/.local/share/orvanne/registry.db.
)";

class Failure : public std::runtime_error
{
public:
    // The status becomes the exit code. The lookups pass 1, so a script can tell "not there" from
    // the default 2.
    Failure(const QString &message, int status = 2)
        : std::runtime_error(message.toStdString()), status(status)
    { }
    int status;
};

QString keyArgument(const QString &text)
{
    // An empty result marks a path under another root: "HKCU\X" ends here with status 2.
    const QString path = machineKeyPath(text);
    if (path.isEmpty())
        throw Failure(QStringLiteral("\"%1\" is not a key below HKEY_LOCAL_MACHINE").arg(text));
    return path;
}

RegistryStore::KeyId existingKey(RegistryStore &store, const QString &path)
{
    const auto key = store.openKey(RootKey::LocalMachine, path, false);
    if (!key)
        throw Failure(QStringLiteral("there is no key \"%1\"").arg(path), 1);
    return *key;
}

QString hexBytes(const QByteArray &data)
{
    return QString::fromLatin1(data.toHex(' '));
}

QString textOf(const QByteArray &data)
{
    // The text ends at the first zero byte, so "ab\0cd" shows as "ab". Data without a zero byte is
    // taken whole.
    const qsizetype end = data.indexOf('\0');
    return QString::fromUtf8(end < 0 ? data : data.left(end));
}

QStringList multiTexts(const QByteArray &data)
{
    QStringList texts = QString::fromUtf8(data).split(QChar(0));
    // Splitting "a\0b\0\0" gives "a", "b" and two empty texts for the terminators, which are
    // dropped here. An empty text between two others stays.
    while (!texts.isEmpty() && texts.back().isEmpty())
        texts.removeLast();
    return texts;
}

// The data as get prints it.
QString shownData(const RegistryValue &value)
{
    // Types without a case, REG_BINARY among them, leave the switch and are shown as hex.
    switch (value.type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
        return textOf(value.data);
    case REG_DWORD:
        // A REG_DWORD of another length falls through to hex. The number is read as signed: ff ff
        // ff ff shows as -1.
        if (value.data.size() == 4)
            return QString::number(qFromLittleEndian<qint32>(value.data.constData()));
        break;
    case REG_MULTI_SZ:
        return multiTexts(value.data).join(QLatin1Char('\n'));
    }
    return hexBytes(value.data);
}

// One line of list: tabs, line breaks and backslashes escaped.
QString listed(QString text)
{
    // Backslashes go first; done later, this would double the ones the other replacements put in.
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.replace(QLatin1Char('\t'), QLatin1String("\\t"));
    text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    text.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    return text;
}

QByteArray parsedData(int type, const QString &data)
{
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
        return data.toUtf8() + '\0';
    case REG_DWORD: {
        bool ok = false;
        // Both forms land in 64 bits, so the range check can accept signed and unsigned spellings:
        // -1, 4294967295 and 0xffffffff all store ff ff ff ff. Hex digits beyond 32 bits already
        // fail in toUInt.
        qint64 number = data.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)
            ? qint64(data.mid(2).toUInt(&ok, 16))
            : data.toLongLong(&ok);
        if (!ok || number < INT32_MIN || number > UINT32_MAX)
            throw Failure(QStringLiteral("\"%1\" is not a 32-bit number").arg(data));
        QByteArray bytes(4, '\0');
        // The byte order is fixed whatever the machine: 258 is stored as 02 01 00 00, which
        // shownData relies on.
        qToLittleEndian(quint32(number), bytes.data());
        return bytes;
    }
    case REG_BINARY: {
        const QString digits = QString(data).remove(QLatin1Char(' ')).remove(QLatin1Char(','));
        // fromHex skips characters that are not hex digits, so the result is turned back into hex
        // and compared with the input. "0A,ff" becomes 0a ff; "0g" and the odd "abc" are refused.
        const QByteArray bytes = QByteArray::fromHex(digits.toLatin1());
        if (digits.size() % 2 != 0 || bytes.toHex() != digits.toLower().toLatin1())
            throw Failure(QStringLiteral("\"%1\" is not hexadecimal bytes").arg(data));
        return bytes;
    }
    case REG_MULTI_SZ: {
        QByteArray bytes;
        // Each line gets its own zero byte and one more ends the list: lines "a" and "b" become
        // "a\0b\0\0".
        for (const QString &line : data.split(QLatin1Char('\n')))
            bytes += line.toUtf8() + '\0';
        return bytes + '\0';
    }
    }
    throw Failure(QStringLiteral("REG_SZ, REG_EXPAND_SZ, REG_DWORD, REG_BINARY or REG_MULTI_SZ "
                                 "expected"));
}

void print(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
}

// Standard output may be a full disk or a closed pipe: what could not be printed is an error.
void flushPrinted()
{
    if (std::fflush(stdout) != 0)
        throw Failure(QStringLiteral("cannot write the standard output"));
}

int run(QStringList args)
{
    QString storePath;
    bool windows = false;
    // Options may stand before or after the command; what remains is the command and its
    // arguments.
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--store")) {
            if (i + 1 >= args.size())
                throw Failure(QStringLiteral("--store: a path is missing"));
            storePath = args[i + 1];
            args.remove(i, 2);
            // The next argument has moved into slot i, so the index steps back to meet the loop's
            // increment. At i = 0 it becomes -1 for a moment, which the signed type allows.
            --i;
        } else if (args[i] == QLatin1String("--windows")) {
            windows = true;
            args.remove(i--);
        } else if (args[i] == QLatin1String("-h") || args[i] == QLatin1String("--help")) {
            print(QString::fromUtf8(kUsage));
            flushPrinted();
            return 0;
        }
    }
    if (args.isEmpty())
        throw Failure(QStringLiteral("a command is missing"));
    const QString command = args.takeFirst();
    // Counts the arguments after the command name. Each branch calls it before indexing args,
    // which would otherwise run past the end.
    auto expect = [&](qsizetype least, qsizetype most) {
        if (args.size() < least || args.size() > most)
            throw Failure(QStringLiteral("%1: wrong number of arguments").arg(command));
    };

    if (!storePath.isEmpty())
        RegistryStore::setMachinePath(storePath);
    RegistryStore &store = RegistryStore::machine();
    if (store.isRefused())
        throw Failure(QStringLiteral("the store is refused: %1").arg(store.refusal()));

    if (command == QLatin1String("list")) {
        expect(1, 1);
        // Held to the end of the branch, so the key lookup, the sub-keys and the values are all
        // read under it.
        const RegistryStore::ReadSnapshot snapshot(store);
        const RegistryStore::KeyId key = existingKey(store, keyArgument(args[0]));
        for (const QString &child : store.subKeyNames(key))
            print(listed(child) + QStringLiteral("\\\n"));
        // One value at a time: a key may hold more than fits in memory at once.
        store.visitValues(key, [](const RegistryValue &value) {
            // shownData may return several lines; listed then escapes the breaks, so each value
            // stays on one line with two real tabs.
            print(listed(value.name) + QLatin1Char('\t') + regTypeName(value.type)
                  + QLatin1Char('\t') + listed(shownData(value)) + QLatin1Char('\n'));
        });
    } else if (command == QLatin1String("get")) {
        expect(2, 2);
        const RegistryStore::KeyId key = existingKey(store, keyArgument(args[0]));
        const auto value = store.value(key, args[1]);
        if (!value)
            throw Failure(QStringLiteral("there is no value \"%1\"").arg(args[1]), 1);
        print(shownData(*value) + QLatin1Char('\n'));
    } else if (command == QLatin1String("set")) {
        expect(4, 4);
        const int type = regTypeFromName(args[2]);
        if (type == REG_NONE)
            throw Failure(QStringLiteral("\"%1\" is not a type that can be set").arg(args[2]));
        // The arguments are evaluated before the call, so a bad key or bad data throws before
        // setValueAt can create anything.
        store.setValueAt(RootKey::LocalMachine, keyArgument(args[0]), args[1], type,
                         parsedData(type, args[3]));
    } else if (command == QLatin1String("delete")) {
        expect(1, 2);
        const RegistryStore::KeyId key = existingKey(store, keyArgument(args[0]));
        // The number of arguments decides, not their content: an empty NAME still means a value
        // and never deletes the whole key.
        if (args.size() == 2) {
            if (!store.deleteValue(key, args[1]))
                throw Failure(QStringLiteral("there is no value \"%1\"").arg(args[1]), 1);
        } else if (!store.deleteKey(key)) {
            throw Failure(QStringLiteral("the root cannot be deleted"));
        }
    } else if (command == QLatin1String("export")) {
        expect(0, 1);
        const QString key = args.isEmpty() ? QStringLiteral("\\") : keyArgument(args[0]);
        // Written as it is made: a large tree is never held whole.
        QFile out;
        if (!out.open(STDOUT_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered))
            throw Failure(
                QStringLiteral("cannot write the standard output: %1").arg(out.errorString()));
        exportRegFile(store, key, windows, out);
    } else if (command == QLatin1String("import")) {
        expect(1, 1);
        QFile file(args[0]);
        // "-" reads the already open standard input; a file of that name needs a path such as
        // "./-".
        const bool opened = args[0] == QLatin1String("-") ? file.open(stdin, QIODevice::ReadOnly)
                                                          : file.open(QIODevice::ReadOnly);
        if (!opened)
            throw Failure(
                QStringLiteral("cannot read \"%1\": %2").arg(args[0], file.errorString()));
        importRegFile(store, file);
    } else {
        throw Failure(QStringLiteral("unknown command \"%1\"").arg(command));
    }
    flushPrinted();
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    try {
        return run(args);
    } catch (const Failure &e) {
        // Failure is caught before its base std::exception, or its own status would be lost.
        std::fprintf(stderr, "orvanne-reg: %s\n", e.what());
        return e.status;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "orvanne-reg: %s\n", e.what());
        return 2;
    }
}
